// Native stand-in for the game's vertical-blank query routine (called with
// a0 = -1): the same guest-visible results and cycle charges, without reading
// GPUSTAT or the timer-1 counter. At registered return addresses, while the
// drive is loading, it may also move the clock to the next device event.
#pragma once
#include <cstdint>

struct CPUState;

// The routine's entry and the four guest variables it uses. Entry 0 = off.
// A routine installs psx_vsync_query_hle_try as the game dispatcher's stand-in,
// so the dispatcher tries it before every generated function; entry 0 removes it.
void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                                   uint32_t timer1_cache);
// 1 when the call of the routine at `address` was performed here (ctx->pc is
// then the return address), 0 when the compiled routine must run.
int psx_vsync_query_hle_try(CPUState* ctx, uint32_t address);
// As try, with the addresses given and without the entry match.
int psx_vsync_query_hle_enter(CPUState* ctx, uint32_t func, uint32_t counter, uint32_t gpustat_ptr,
                              uint32_t timer1_ptr, uint32_t timer1_cache);

// Switches; each stores and returns 0 or 1.
int psx_vsync_query_hle_set_enabled(int on);
int psx_vsync_query_hle_set_horizon_enabled(int on);
int psx_vsync_query_hle_set_extra_horizon_enabled(int on);
int psx_vsync_query_hle_set_horizon_any(int on);

// Return addresses (the caller's ra) where the clock may jump. 0, repeats and
// sites beyond the 48 a list holds are ignored.
void psx_vsync_query_hle_add_event_horizon_site(uint32_t ra);
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t ra);

// The switches and counters as JSON members without braces; returns what
// snprintf returns.
int psx_vsync_query_hle_stats_json(char* buf, int size);
// Clock jumps and cycles jumped over both site lists; either pointer may be null.
void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles);
