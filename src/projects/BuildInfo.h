#pragma once
// Build information: the build number shown in the main window's caption
// and the program's file version.

#include "projects/BuildInfoGenerated.h"

#define FILE_VERSION FENNOXER_FILE_VERSION

inline constexpr const char* PROJECT_NAME = FENNOXER_PROJECT_NAME;
inline constexpr const char* EXE_FILENAME = FENNOXER_EXE_FILENAME;
inline constexpr const char* DATE_CREATED = "12.12.2026";
inline constexpr const char* AUTHORS_NAME = "";
inline constexpr const char* CONTACT_INFO = "";
inline constexpr const char* COMPILE_DATE = __DATE__;
inline constexpr const char* COMPILE_TIME = __TIME__;
inline constexpr const char* BUILD_NUMBER = FENNOXER_BUILD_NUMBER;
inline constexpr const char* UNIQUE_IDKEY = "FTPFennoxer-" FENNOXER_BUILD_NUMBER;
