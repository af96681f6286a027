// GPU ports and per-VBlank work as the processor side and devices use them.
#pragma once
#include <cstdint>

uint32_t gpu_read_gpustat();
uint32_t gpu_read_gpuread();
void gpu_write_gp0(uint32_t word);
void gpu_write_gp1(uint32_t word);
// Guest address the next GP0 word comes from (0x1F801810 for CPU stores).
void gpu_set_gp0_source(uint32_t address);

// Power-on reset (after the renderer backend has been selected) and the GP1(00)
// reset; clear_vram nonzero also clears VRAM.
void gpu_init();
// Fills the machine core's device port with the GPU (gpu_init does).
void gpu_port_install();
void gpu_reset_state(int clear_vram);
// Packet length of a GP0 command byte in words: -1 poly-line, 0 no such command.
int32_t gp0_command_word_count(uint8_t command);
// The 1024 x 512 VRAM array the GPU owns.
uint16_t* gpu_get_vram();
uint16_t* gpu_get_vram_ptr();
uint32_t gpu_get_vram_bytes();

// One emulated frame: field flag, frame statistics, VBlank hooks, IRQ 0, then
// the host's present callback (or a present owed to the next safe point).
void gpu_vblank_tick();
void gpu_set_vblank_callback(void (*fn)());
// Runs first at every VBlank, before the interrupt (the mod runtime's VBlank
// plug-ins); null puts back the one that does nothing.
void gpu_set_vblank_mod_hook(void (*fn)());
// Runs owed presents; called where no interrupt is being delivered.
void gpu_vblank_flush_present();
void gpu_vblank_clear_deferred_present();
void gpu_vblank_release_present_flush_guard();
int gpu_vblank_arm_deferred_present();
int gpu_vblank_present_pending();

// Ordering-table rank kept with each GP0 packet (0xFFFF = none).
void gpu_ws_begin_linked_list();
void gpu_ws_end_linked_list();
void gpu_ws_restore_linked_list_rank(uint32_t rank);
void gpu_set_gp0_linked_list_node(uint32_t node, uint32_t count);
void gpu_ws_prepass_linked_list(uint32_t head);

// Vertical split screen: both halves of the display drawn in recent frames.
int gpu_last_frame_vertical_split_screen();
void gpu_vertical_split_debug(int* split, int* left_age, int* right_age);

// The GPU's machine-snapshot section (registers and in-flight transfers).
uint32_t gpu_snapshot_bytes();
void gpu_snapshot_write(uint8_t* dst);
// 1 on success; 0 with nothing changed for a wrong size or an inconsistent section.
int gpu_snapshot_read(const uint8_t* src, uint32_t size);
// Whether read would take the section; changes nothing.
int gpu_snapshot_check(const uint8_t* src, uint32_t size);

// Widescreen presentation questions the GTE asks.
void psx_ws_note_gte_project(int vertices);
int gpu_ws_present_native_43();
int gpu_ws_precise_nclip_enabled();
void gpu_pgxp_rederive_enable();
