// Pieces of the runner shared between its files.
#pragma once
#include <cstdint>
#include <string>

#include "exec/ps1_exe_parser.h"

struct CPUState;
struct PsxBiosBackend;

// The registered back-end whose image the file is (size and CRC-32), or null
// with a message. The file's bytes are left in the machine's ROM, where the
// boot takes them from.
const PsxBiosBackend* guestrun_match_bios(const char* path, std::string* error);
// Reads and checks a game executable for the side-load; 0 with a message.
int guestrun_read_exe(const char* path, Vandrel::PS1Executable* exe, std::string* error);
// Checks that a disc image can be mounted (0 with a message when not) and reads
// the executable SYSTEM.CNF boots, as the start-up does for the game's entry
// and text image; *found is false (with a note on stderr) when the disc names
// none that can be used: the BIOS then finds nothing to start either.
int guestrun_read_disc(const char* path, Vandrel::PS1Executable* exe, bool* found, std::string* error);
// Brings the machine up with the program's start-up, with the disc image (or
// null) in the drive, and leaves ctx at the reset state. bios is what
// guestrun_match_bios returned for bios_path, last. game is the game's
// executable (or null): side-loaded before reset when side_load is set, else
// the one the BIOS is to boot from the disc. vblank_callback is the host frame;
// state_dir the save-state folder (null: the start-up's own).
void guestrun_boot(CPUState* ctx, const char* bios_path, const PsxBiosBackend* bios,
                   const Vandrel::PS1Executable* game, bool side_load, const char* disc_path,
                   void (*vblank_callback)(), const char* state_dir = nullptr);
