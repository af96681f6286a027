// Pieces of the runner shared between its files.
#pragma once
#include <cstdint>
#include <string>

#include "exec/ps1_exe_parser.h"

struct CPUState;
struct PsxBiosBackend;

// The registered back-end whose image the file is (size and CRC-32), or null
// with a message.
const PsxBiosBackend* guestrun_match_bios(const char* path, std::string* error);
// Reads and checks a game executable for the side-load; 0 with a message.
int guestrun_read_exe(const char* path, Vandrel::PS1Executable* exe, std::string* error);
// Brings the machine up in the program's start-up order, with the executable
// (or null) side-loaded before reset, and leaves ctx at the reset state.
void guestrun_boot(CPUState* ctx, const char* bios_path, const PsxBiosBackend* backend,
                   const Vandrel::PS1Executable* exe);
