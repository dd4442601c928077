#pragma once
// Self-extracting programs: a stub program ("sfx32pro.bin" beside the
// executable), a header block with the extractor's settings, and the
// finished ZIP archive behind them. The archive's offsets are moved by the
// length of stub and header, so that the result is itself a valid ZIP file
// that every ZIP reader opens.
//
// Header block layout (all numbers little-endian):
//   "FNXSFX" magic, 1 byte layout version (1), 1 byte overwrite mode
//   (0 ask, 1 always, 2 never), 4 bytes option flags, 4 bytes length of the
//   texts that follow, then five texts, each a 4-byte byte count and UTF-8
//   bytes: caption, default folder, command line, information title,
//   information text.

#include <QByteArray>
#include <QString>

struct SfxHeader {
    enum Overwrite : quint8 { AskUser = 0, Always = 1, Never = 2 };
    enum Option : quint32 {
        UserCanDisableCommandLine = 1,
        UserCanChooseFiles = 2,
        UserCanChangeOverwrite = 4,
        AutoExtract = 8,
    };

    QString Caption;
    QString DefaultPath;
    QString CommandLine;
    QString InfoTitle;
    QString InfoText;
    Overwrite OverwriteMode = AskUser;
    quint32 Options = 0;
};

// The stub's file name, and its place beside the executable.
extern const QString kSfxStubName; // "sfx32pro.bin"
QString SfxStubPath();

// The header block for the settings.
QByteArray BuildSfxHeader(const SfxHeader& header);
// Reads a header block that starts at `offset` of `data`; false when there is none.
bool ParseSfxHeader(const QByteArray& data, qsizetype offset, SfxHeader& header, qsizetype* length = nullptr);

// Makes the program `exePath` from the stub, the header block and the
// archive. The target is written under a temporary name and replaces an
// existing file only when complete. False with a German reason otherwise.
bool MakeSfx(const QString& stubPath, const QString& archivePath, const QByteArray& header, const QString& exePath,
             QString& error);
