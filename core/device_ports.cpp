#include "core/device_ports.h"

#include "core/hook_slot.h"

namespace {

uint32_t read_zero(uint32_t) { return 0; }
void write_none(uint32_t, uint32_t) {}
// The largest 32-bit value: in a search for the nearest event, a missing device never shortens the
// wait.
uint32_t no_event(uint32_t) { return 0xFFFFFFFFu; }
void no_advance(uint32_t) {}
// Serves for both DMA ready queries, so an empty port is never ready in either direction.
int never() { return 0; }
void take_none(uint32_t) {}
uint32_t take_no_block(const uint32_t*, uint32_t) { return 0; }
uint32_t zero() { return 0; }
void nothing() {}
int32_t seq_zero() { return 0; }
void handoff_none(uint32_t, uint32_t) {}
int writes_none(uint32_t, uint32_t, uint32_t) { return 0; }
// -1 because 0 is itself a valid sector number.
int32_t no_lba() { return -1; }
// Returns null and leaves the caller's record unfilled, so the result must be tested before the
// record is read.
CdromDebugSnapshot* no_snapshot(CdromDebugSnapshot*) { return nullptr; }
void pair_none(uint32_t, uint32_t) {}
void vertices_none(int) {}
void frames_none(const int16_t*, int32_t) {}

// Initialisers go by position and must follow the member order in the header. Neighbours with the
// same signature, such as the two ready queries, could be swapped without a compile error.
const PsxDevicePort k_empty_port = {read_zero, write_none, no_event, no_advance, never,
                                    never,     take_none,  take_no_block, zero};
const PsxSioOps k_empty_sio = {no_advance, never, handoff_none, seq_zero, never, nothing, writes_none};
const PsxCdromOps k_empty_cdrom = {zero, no_lba, no_snapshot, nothing};
const PsxGpuOps k_empty_gpu = {take_none, pair_none, nothing, nothing, nothing, nothing,      nothing,
                               take_none, take_none, nothing, never,   never,   vertices_none};
const PsxMdecOps k_empty_mdec = {take_none, pair_none, take_none, pair_none};
const PsxSpuOps k_empty_spu = {zero, frames_none, nothing};

}  // namespace

PsxDevicePort g_psx_device_ports[PSX_DEV_COUNT] = {k_empty_port, k_empty_port, k_empty_port, k_empty_port,
                                                   k_empty_port};
PsxSioOps g_psx_sio_ops = k_empty_sio;
PsxCdromOps g_psx_cdrom_ops = k_empty_cdrom;
PsxGpuOps g_psx_gpu_ops = k_empty_gpu;
PsxMdecOps g_psx_mdec_ops = k_empty_mdec;
PsxSpuOps g_psx_spu_ops = k_empty_spu;

void psx_device_port_set(PsxDeviceId id, const PsxDevicePort* port) {
    // An id outside the table is ignored, which keeps the index below within bounds.
    if (id < 0 || id >= PSX_DEV_COUNT) return;
    PsxDevicePort& p = g_psx_device_ports[id];
    // Comes before the null test so that a null port still clears the old one.
    p = k_empty_port;
    if (!port) return;
    psx_hook_take(p.read, port->read);
    psx_hook_take(p.write, port->write);
    psx_hook_take(p.cycles_to_event, port->cycles_to_event);
    psx_hook_take(p.advance, port->advance);
    psx_hook_take(p.dma_in_ready, port->dma_in_ready);
    psx_hook_take(p.dma_out_ready, port->dma_out_ready);
    psx_hook_take(p.dma_in, port->dma_in);
    psx_hook_take(p.dma_in_block, port->dma_in_block);
    psx_hook_take(p.dma_out, port->dma_out);
}

void psx_sio_ops_set(const PsxSioOps* ops) {
    PsxSioOps& o = g_psx_sio_ops;
    o = k_empty_sio;
    if (!ops) return;
    psx_hook_take(o.tick, ops->tick);
    psx_hook_take(o.card_should_hold_imask_bit7, ops->card_should_hold_imask_bit7);
    psx_hook_take(o.card_handoff_on_imask, ops->card_handoff_on_imask);
    psx_hook_take(o.seq, ops->seq);
    psx_hook_take(o.card_protocol_active, ops->card_protocol_active);
    psx_hook_take(o.card_unstick_pump, ops->card_unstick_pump);
    psx_hook_take(o.card_data_writes_check, ops->card_data_writes_check);
    o.seq_word = ops->seq_word;
}

void psx_cdrom_ops_set(const PsxCdromOps* ops) {
    PsxCdromOps& o = g_psx_cdrom_ops;
    o = k_empty_cdrom;
    if (!ops) return;
    psx_hook_take(o.dma_sector_word_count, ops->dma_sector_word_count);
    psx_hook_take(o.setloc_lba, ops->setloc_lba);
    psx_hook_take(o.debug_snapshot, ops->debug_snapshot);
    psx_hook_take(o.game_started, ops->game_started);
}

void psx_gpu_ops_set(const PsxGpuOps* ops) {
    PsxGpuOps& o = g_psx_gpu_ops;
    o = k_empty_gpu;
    if (!ops) return;
    // Members are taken one by one, not by copying the struct, because a copy would also carry
    // over null pointers that callers do not expect.
    psx_hook_take(o.set_gp0_source, ops->set_gp0_source);
    psx_hook_take(o.set_gp0_linked_list_node, ops->set_gp0_linked_list_node);
    psx_hook_take(o.vblank_tick, ops->vblank_tick);
    psx_hook_take(o.vblank_flush_present, ops->vblank_flush_present);
    psx_hook_take(o.vblank_clear_deferred_present, ops->vblank_clear_deferred_present);
    psx_hook_take(o.ws_begin_linked_list, ops->ws_begin_linked_list);
    psx_hook_take(o.ws_end_linked_list, ops->ws_end_linked_list);
    psx_hook_take(o.ws_prepass_linked_list, ops->ws_prepass_linked_list);
    psx_hook_take(o.ws_restore_linked_list_rank, ops->ws_restore_linked_list_rank);
    psx_hook_take(o.pgxp_rederive_enable, ops->pgxp_rederive_enable);
    psx_hook_take(o.ws_present_native_43, ops->ws_present_native_43);
    psx_hook_take(o.ws_precise_nclip_enabled, ops->ws_precise_nclip_enabled);
    psx_hook_take(o.ws_note_gte_project, ops->ws_note_gte_project);
}

void psx_mdec_ops_set(const PsxMdecOps* ops) {
    PsxMdecOps& o = g_psx_mdec_ops;
    o = k_empty_mdec;
    if (!ops) return;
    // Start and end are taken separately; a module that gives only one gets the empty function for
    // the other.
    psx_hook_take(o.dma_in_start, ops->dma_in_start);
    psx_hook_take(o.dma_in_end, ops->dma_in_end);
    psx_hook_take(o.dma_out_start, ops->dma_out_start);
    psx_hook_take(o.dma_out_end, ops->dma_out_end);
}

void psx_spu_ops_set(const PsxSpuOps* ops) {
    g_psx_spu_ops = k_empty_spu;
    if (!ops) return;
    psx_hook_take(g_psx_spu_ops.ctrl_read, ops->ctrl_read);
    psx_hook_take(g_psx_spu_ops.cd_audio_push, ops->cd_audio_push);
    psx_hook_take(g_psx_spu_ops.cd_audio_reset, ops->cd_audio_reset);
    // Like seq_word in the SIO table, copied as it stands; the reset above clears the earlier
    // module's value when ops is null.
    g_psx_spu_ops.ctrl_word = ops->ctrl_word;
}
