/*
 * Gives the shared flags their start values and lets the data shards swap in callbacks, with
 * do-nothing functions as defaults so that callers need no null test.
 */
#include "core/cpu_flags.h"

#include "core/hook_slot.h"

int32_t g_ls_mode = 0;
int32_t g_ls_suppress_record = 0;
int32_t g_ls_replay_active = 0;
int g_ds_recording = 0;
int32_t g_psx_load_unusual = 1;  // the load-delay model is not read yet
uint32_t g_psx_store_unusual = 0;

static void no_access(uint32_t, uint32_t) {}
static void no_event() {}
static const PsxDataShardNotes k_no_notes = {no_access, no_access, no_event, no_event};
PsxDataShardNotes g_psx_ds_notes = k_no_notes;

void psx_ds_notes_install(const PsxDataShardNotes* notes) {
    g_psx_ds_notes = k_no_notes;
    if (!notes) return;
    psx_hook_take(g_psx_ds_notes.read, notes->read);
    psx_hook_take(g_psx_ds_notes.write, notes->write);
    psx_hook_take(g_psx_ds_notes.dma_write, notes->dma_write);
    psx_hook_take(g_psx_ds_notes.thread_switch, notes->thread_switch);
}
uint32_t g_psx_last_fn_entry = 0;
int32_t g_psx_precise_slice = 0;
int32_t g_psx_cps_mode = 0;
