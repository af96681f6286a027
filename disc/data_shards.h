// Data shards: whole calls of guest functions recorded once (the memory bytes
// they read before writing, the bytes they wrote, the caller-saved registers
// and the cycles they took) and replayed when a later call with the same key
// and arguments finds its inputs unchanged. Shards are kept in memory and as
// PDS1 files in a per-game folder. Everything runs on the guest's thread.
#pragma once
#include <cstdint>

#include "core/cpu_flags.h"

struct CPUState;

// The bus and the thread scheduler reach the notes through the core's slots
// (core/cpu_flags.h), which ds_notes_install fills.
void ds_notes_install();
void ds_note_read(uint32_t address, uint32_t size);
void ds_note_write(uint32_t address, uint32_t size);
void ds_note_dma_write();
void ds_note_mmio();
void ds_note_thread_switch();

// Names the shard folder "<base>/<game>/datashards" and creates it.
void ds_init(const char* base, const char* game);
void ds_set_enabled(int on);
// Back to the start-up state: switched off, no folder, no shards in memory, no
// capture in progress, every counter zero. The files on disc are kept.
void ds_reset();

// At a function's entry, with a0-a3, sp and ra as the callee receives them:
// 1 when the call was replayed (ctx->pc is then the return address and the
// body must be skipped), 0 when it runs (a capture may have been armed).
int psx_datashard_enter(CPUState* ctx, uint32_t key);
// At the function's return, with sp and ra as at entry.
void psx_datashard_ret(CPUState* ctx);

// The counters as JSON members without braces; returns what snprintf returns.
int ds_stats_json(char* buf, int size);

// Host replacement of the vsync-query routine; nonzero when it ran the call.
int psx_vsync_query_hle_try(CPUState* ctx, uint32_t address);
