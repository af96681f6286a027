// What the host knows of the machine beyond its devices, saved with it in the
// snapshot's marks section: whether the game's own code has started, and the
// mods whose executable writes its RAM holds. Files from before the section
// load without it; the loader then guesses as it always did.
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint32_t {
    MACHINE_MARKS_GAME_STARTED = 1u,
    MACHINE_MARKS_HEADER_BYTES = 8u,    // flags, length of the mods' ids
    MACHINE_MARKS_MODS_MAX = 4096u,     // ids text, bytes
};

// The mod runtime above the snapshot: which packages' writes the machine's RAM
// holds, as ids separated by ",", and the list a loaded snapshot brought. The
// start-up's wiring fills it; until then no mod is named and none is taken.
struct MachineMarksPort {
    // Writes the ids into out (at most cap bytes, no terminator); returns the bytes written.
    size_t (*mods_carried)(char* out, size_t cap);
    void (*mods_restored)(const char* ids, size_t len);
};
// A null member puts back the one that does nothing.
void machine_marks_set_port(const MachineMarksPort& port);

// The section's operations (the snapshot's section table takes them).
struct BootStateIo;
uint32_t machine_marks_size();
int machine_marks_write(const BootStateIo& io, uint8_t* out);
// Refuses flags it does not know, a length that is not the rest of the
// section, more than MACHINE_MARKS_MODS_MAX bytes of ids and ids with control
// characters; takes nothing then. What it reads waits for the load's end.
int machine_marks_check(const uint8_t* in, uint32_t n);
int machine_marks_read(const BootStateIo& io, const uint8_t* in, uint32_t n);
// Whether a marks section says the game had started: 1 or 0; -1 when the
// check refuses the section.
int machine_marks_game_started(const uint8_t* in, uint32_t n);

// A save state was loaded: the machine is started or not as the saved one
// was, and carries the mods it carried. A snapshot from before the section
// says neither: the start is looked for again and no mod is named.
void machine_marks_after_load();
