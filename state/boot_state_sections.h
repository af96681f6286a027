// The sections of the machine snapshot, in the order the writer emits them.
// One table serves the writer, the reader and the state digests, so a section
// is described in one place: its id, its current size, how its bytes are
// produced and how they are taken back.
#pragma once
#include <cstdint>

#include "state/boot_state.h"

struct CPUState;

// What a section works on besides the machine's own modules.
struct BootStateIo {
    CPUState* cpu;  // the CPU section's registers (null where no CPU section is used)
    int raw;        // the snapshot is uncompressed (VRAM may then come from the mirror)
};

struct BootStateSectionOps {
    uint32_t id;
    // Bytes the section holds now.
    uint32_t (*size)();
    // Fills exactly size() bytes; 0 on failure.
    int (*write)(const BootStateIo& io, uint8_t* out);
    // Whether read would take the n bytes; changes nothing. A load checks
    // every section before it applies the first.
    int (*check)(const uint8_t* in, uint32_t n);
    // Checks the n bytes whole and then applies them: 1 applied, 0 refused
    // with nothing changed.
    int (*read)(const BootStateIo& io, const uint8_t* in, uint32_t n);
    const char* name;  // for the line that names a refused section
};

extern const BootStateSectionOps k_boot_state_sections[BOOT_STATE_SECTION_COUNT];

// The entry of a section id; null for an id this build does not know.
const BootStateSectionOps* boot_state_section(uint32_t id);
