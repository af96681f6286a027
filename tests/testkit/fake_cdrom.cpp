// Fake CD-ROM drive: scripted register reads, a scripted next event that
// raises line 2 when it elapses, a queue of DMA words, and the vsync-query answer.
#include "core/interrupts.h"
#include "disc/cdrom.h"
#include "disc/data_shards.h"
#include "tests/testkit/fakes.h"
#include "tests/testkit/fakes_internal.h"
#include "tests/testkit/spy.h"

FakeDisc& fake_disc() {
    static FakeDisc s_fake;
    return s_fake;
}

static const FakeResetRegistration s_reset([] { fake_disc() = FakeDisc{}; });

// The core reaches this fake only through its device port: the anchor keeps it
// in every test that lists it, and each reset installs the port again.
extern "C" const int vandrel_fake_cdrom_anchor = 1;
static const FakeResetRegistration s_port([] { cdrom_port_install(); });

uint32_t cdrom_read(uint32_t address) {
    spy_record("cdrom_read", address);
    return fake_disc().cdrom_read_value;
}
void cdrom_write(uint32_t address, uint32_t value) { spy_record("cdrom_write", address, value); }
uint32_t cdrom_cycles_to_irq(uint32_t mask) {
    return fake_event_distance(fake_disc().cdrom_cycles_to_irq, mask, PSX_IRQ_CDROM);
}
void cdrom_advance(uint32_t n) {
    spy_record("cdrom_advance", n);
    if (fake_event_elapse(fake_disc().cdrom_cycles_to_irq, n)) psx_irq_raise(PSX_IRQ_CDROM, 0);
}
uint32_t cdrom_dma_sector_word_count() {
    spy_record("cdrom_dma_sector_word_count");
    return fake_disc().dma_sector_word_count;
}
int cdrom_dma_ready() { return !fake_disc().dma_words.empty(); }
uint32_t cdrom_dma_read() {
    spy_record("cdrom_dma_read");
    return fake_pop(fake_disc().dma_words);
}
void cdrom_notify_game_started() { spy_record("cdrom_notify_game_started"); }
int32_t cdrom_get_setloc_lba() { return fake_disc().setloc_lba; }
int cdrom_load_in_progress() { return fake_disc().load_in_progress; }
CdromDebugSnapshot* cdrom_debug_snapshot(CdromDebugSnapshot* record) {
    spy_record("cdrom_debug_snapshot", fake_ptr(record));
    if (record) *record = fake_disc().snapshot;
    return record;
}

int psx_vsync_query_hle_try(CPUState* ctx, uint32_t address) {
    spy_record("psx_vsync_query_hle_try", fake_ptr(ctx), address);
    return fake_disc().vsync_query_hle;
}
