// The GPU's side of the machine core's device port: GPUREAD/GP0 at 0x1F801810,
// GPUSTAT/GP1 at 0x1F801814, DMA channel 2, and what the core asks besides.
#include "core/device_ports.h"
#include "gpu/gpu.h"

namespace {

// Connects the GPU to the machine core by handing over two tables, one for port and DMA access and
// one for list, VBlank and widescreen operations. The status address selects GPUSTAT or GP1, and
// any other address reaches GPUREAD or GP0.
constexpr uint32_t k_status_port = 0x1F801814u;

uint32_t port_read(uint32_t address) { return address == k_status_port ? gpu_read_gpustat() : gpu_read_gpuread(); }

void port_write(uint32_t address, uint32_t value) {
    if (address == k_status_port)
        gpu_write_gp1(value);
    else
        gpu_write_gp0(value);
}

}  // namespace

void gpu_port_install() {
    // Static, so the table outlives this call. DMA words enter through the same functions as port
    // accesses and thus share the GP0 state machine.
    static const PsxDevicePort k_port = {
        .read = port_read, .write = port_write, .dma_in = gpu_write_gp0, .dma_out = gpu_read_gpuread};
    // Filled by position: the order must match the fields of PsxGpuOps, and swapping two entries
    // of the same signature would still compile.
    static const PsxGpuOps k_ops = {gpu_set_gp0_source,
                                    gpu_set_gp0_linked_list_node,
                                    gpu_vblank_tick,
                                    gpu_vblank_flush_present,
                                    gpu_vblank_clear_deferred_present,
                                    gpu_ws_begin_linked_list,
                                    gpu_ws_end_linked_list,
                                    gpu_ws_prepass_linked_list,
                                    gpu_ws_restore_linked_list_rank,
                                    gpu_pgxp_rederive_enable,
                                    gpu_ws_present_native_43,
                                    gpu_ws_precise_nclip_enabled,
                                    psx_ws_note_gte_project};
    psx_device_port_set(PSX_DEV_GPU, &k_port);
    psx_gpu_ops_set(&k_ops);
}
