/*
 * Hooks the shard notes into the core through a static table, which outlives the call.
 */
#include "core/cpu_flags.h"
#include "disc/data_shards.h"

void ds_notes_install() {
    static const PsxDataShardNotes k_notes = {ds_note_read, ds_note_write, ds_note_dma_write, ds_note_thread_switch};
    psx_ds_notes_install(&k_notes);
}
