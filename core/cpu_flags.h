// Flags that generated code and the memory bus test on every guest access or
// block. They live here, at the bottom, so that the inline routines of generated
// code, the bus and every layer above see one definition. The modules that set
// them say what each means (the load/store shadow, data shards, precise slices,
// the dispatcher).
#pragma once
#include <cstdint>

// Load/store shadow (exec/ls_shadow.h).
extern int32_t g_ls_mode;             // 0 off, 1 record, 2 replay
extern int32_t g_ls_suppress_record;  // while positive the bus records nothing
extern int32_t g_ls_replay_active;    // a replay runs: no device moves, slow charging paths

// Data shards (disc/data_shards.h): nonzero while a capture is armed; the
// memory accessors report word and halfword loads and stores only then, and
// the thread scheduler every thread switch. The data shards fill the notes
// when they are wired (ds_notes_install); until then they do nothing.
extern int g_ds_recording;
struct PsxDataShardNotes {
    void (*read)(uint32_t address, uint32_t size) = nullptr;
    void (*write)(uint32_t address, uint32_t size) = nullptr;
    void (*dma_write)() = nullptr;
    void (*thread_switch)() = nullptr;
};
extern PsxDataShardNotes g_psx_ds_notes;  // never null members
// Takes the non-null members of notes; null restores every stand-in.
void psx_ds_notes_install(const PsxDataShardNotes* notes);

// PSX_LOAD_DELAY (on unless the value begins with "0"): -1 unread, 0 off, 1 on
// (core/memory_timed.h reads it).
extern int g_psx_load_delay;

// 0 exactly when a word or halfword load from RAM may take the inline path: no
// load/store log or replay mode, no data-shard recording and the load-delay
// model read and on. Whoever writes g_ls_mode, g_ds_recording or
// g_psx_load_delay calls psx_load_unusual_update afterwards, so that the
// inline load tests one word instead of three.
extern int32_t g_psx_load_unusual;

// 0 exactly when no switch of the whole bus sends a RAM store down its full
// path: no load/store log or replay, no data-shard recording, no watch of
// every page. One bit per owner; psx_load_unusual_update keeps the first two,
// the RAM watch (core/ram_watch.h) the third, so that the store fast path
// tests one word for them.
enum : uint32_t {
    PSX_STORE_UNUSUAL_LS = 1u << 0,
    PSX_STORE_UNUSUAL_DS = 1u << 1,
    PSX_STORE_UNUSUAL_WATCH_ALL = 1u << 2,
};
extern uint32_t g_psx_store_unusual;

inline void psx_load_unusual_update() {
    g_psx_load_unusual = (g_ls_mode | g_ds_recording | (g_psx_load_delay ^ 1)) != 0 ? 1 : 0;
    g_psx_store_unusual = (g_psx_store_unusual & ~(PSX_STORE_UNUSUAL_LS | PSX_STORE_UNUSUAL_DS)) |
                          (g_ls_mode != 0 ? PSX_STORE_UNUSUAL_LS : 0u) | (g_ds_recording != 0 ? PSX_STORE_UNUSUAL_DS : 0u);
}

// What generated functions read and write besides the clock.
extern uint32_t g_psx_last_fn_entry;  // last generated entry (diagnostics)
extern int32_t g_psx_precise_slice;   // nonzero: every game block goes to the precise-slice executor
extern int32_t g_psx_cps_mode;        // 1: generated code returns to the dispatcher (set by generated sources)
