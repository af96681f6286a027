// Fake data-shard notes: only recorded.
#include "disc/data_shards.h"
#include "tests/testkit/fakes_internal.h"
#include "tests/testkit/spy.h"

static const FakeResetRegistration s_reset([] {
    g_ds_recording = 0;
    psx_load_unusual_update();
});

// The bus reaches this fake only through the core's slots.
extern "C" const int vandrel_fake_data_shards_anchor = 1;
static const FakeResetRegistration s_wire([] { ds_notes_install(); });

void ds_note_read(uint32_t address, uint32_t size) { spy_record("ds_note_read", address, size); }
void ds_note_write(uint32_t address, uint32_t size) { spy_record("ds_note_write", address, size); }
void ds_note_dma_write() { spy_record("ds_note_dma_write"); }
void ds_note_thread_switch() { spy_record("ds_note_thread_switch"); }
void ds_init(const char*, const char*) { spy_record("ds_init"); }
