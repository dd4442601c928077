#pragma once
// The program's start block: everything main() does.

int FennoxerMain(int argc, char** argv);
