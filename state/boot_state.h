// The machine snapshot: one self-describing little-endian stream holding the
// whole console (CPU, RAM, devices, VRAM, sound RAM, caches). A 36-byte header
// binds it to the BIOS, the game's entry point and this build's generated
// code; sections follow, each optionally zlib-compressed.
//
// Loading is all-or-nothing: the stream is framed and inflated, and every
// section's bytes are checked, before anything is touched.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct CPUState;

enum : uint32_t {
    BOOT_STATE_MAGIC = 0x50535842u,  // "BXSP"
    BOOT_STATE_VERSION = 5u,
    BOOT_STATE_VERSION_MIN = 5u,
    BOOT_STATE_VERSION_MAX = 5u,
    BOOT_STATE_CODEGEN_HASH = 0xA4319B6Fu,
    BOOT_STATE_CODEGEN_VERSION = 10u,
    BOOT_STATE_SECTION_COUNT = 17u,
    BOOT_STATE_HEADER_BYTES = 36u,
    BOOT_STATE_SECTION_HEADER_BYTES = 16u,
    BOOT_STATE_MAX_BYTES = 64u * 1024u * 1024u,
    BOOT_STATE_COMPRESS_MIN = 256u,
    BOOT_STATE_CPU_WORDS = 131u,
};
constexpr int32_t k_boot_state_abi_tag = 21;

enum BootStateSectionId : uint32_t {
    BS_CPU = 1,
    BS_RAM = 2,
    BS_SCRATCHPAD = 3,
    BS_IRQ = 4,
    BS_TIMERS = 5,
    BS_CLOCK = 6,
    BS_GPU = 7,
    BS_VRAM = 8,
    BS_SPU = 9,
    BS_SPU_RAM = 10,
    BS_CDROM = 11,
    BS_DMA = 12,
    BS_SIO = 13,
    BS_DIRTY_BITMAP = 14,
    BS_MDEC = 15,
    BS_ICACHE = 16,
    BS_MACHINE_MARKS = 17,  // optional: files from before it load without it
};

// Where sections go: a file (fwrite per piece) or a growing heap buffer.
struct SnapshotWriter {
    FILE* file;         // null: memory sink
    uint8_t* data;      // memory sink's buffer (malloc'd)
    size_t size;        // bytes written so far
    size_t capacity;    // buffer capacity
    int raw;            // nonzero: never compress
};

// Appends bytes to the sink; 0 on a short write or a failed growth.
int snapshot_writer_put(SnapshotWriter* w, const void* bytes, size_t len);

int boot_state_save_to(SnapshotWriter* w, CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc);
// Writes a compressed snapshot to path (atomically: a failure leaves any old file as it was).
int boot_state_save(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, const char* path);
// New malloc'd buffer handed to the caller (free it); null and 0 on failure.
int boot_state_save_buffer(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** out_data,
                           size_t* out_len);
int boot_state_save_buffer_raw(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** out_data,
                               size_t* out_len);

// Header check only; every failed rule is listed in reason ("," separated).
int boot_state_check_buffer(const uint8_t* data, size_t len, uint32_t expected_bios, uint32_t expected_entry,
                            char* reason, size_t reason_size);
int boot_state_load_buffer(const uint8_t* data, size_t len, uint32_t expected_bios, uint32_t expected_entry,
                           CPUState* cpu);
// A state as the load has staged it, before any of it is applied: the
// registers its CPU section loads, the RAM its RAM section loads, the page
// bitmap of written pages as its bitmap section leaves it, and whether its
// marks say the game had started (-1 when it has no marks).
struct BootStateStaged {
    const CPUState* registers;
    const uint8_t* ram;       // PSX_RAM_SIZE bytes
    const uint32_t* written;  // PSX_PAGE_BITMAP_WORDS words
    int game_started;
};
// What a caller asks of a state beyond its own rules. Its rule on the staged
// state is checked with the others, before anything is applied; a state it
// refuses (why says so) changes nothing. before_apply runs once every rule
// holds, just before the first section goes in. Either member may be null.
struct BootStateLoadGate {
    int (*accept)(const BootStateStaged& state, char* why, size_t why_size);
    void (*before_apply)();
};
// The load with a gate; reason (may be null) names what refused the state.
int boot_state_load_buffer_gated(const uint8_t* data, size_t len, uint32_t expected_bios, uint32_t expected_entry,
                                 CPUState* cpu, const BootStateLoadGate* gate, char* reason, size_t reason_size);
int boot_state_load(const char* path, uint32_t expected_bios, uint32_t expected_entry, CPUState* cpu);
// Whether the last load that succeeded applied the section (ids below 32).
int boot_state_last_load_had(uint32_t section_id);

// One-shot capture at game start.
void boot_state_set_capture(const char* path, uint32_t bios_checksum, uint32_t entry_pc);
void boot_state_trigger_capture(CPUState* cpu);

uint32_t boot_state_last_vram_dirty_rows();
int boot_state_last_vram_incremental();
void boot_state_vram_mirror_reset();
