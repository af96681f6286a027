// Widescreen adjustments at configured guest instruction sites, asked by the
// interpreter (through its services, exec/interp_ws_services.h, which
// gpu_ws_services_install fills) and the GTE.
#pragma once
#include <cstdint>

struct CPUState;

void gpu_ws_services_install();

int psx_ws_angle_site(uint32_t pc, uint32_t word, int32_t* out);
int psx_ws_is_cull_bias_site(uint32_t pc);
int psx_ws_is_cull_slti_site(uint32_t pc);
int psx_ws_is_cull_slti_lower_site(uint32_t pc);
int psx_ws_is_cull_negsub_site(uint32_t pc);
int psx_ws_is_cull_vxrange_site(uint32_t pc);
int psx_ws_is_cull_depth_site(uint32_t pc);
int psx_ws_is_cull_range_site(uint32_t pc);
int psx_ws_is_cull_plane_nx_site(uint32_t pc);
int psx_ws_is_cull_xclip_load_site(uint32_t pc);
int psx_ws_is_backdrop_site(uint32_t pc);
int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word);
int psx_ws_is_cull_w_imm(uint16_t imm);
int psx_ws_auto_cull_on();
int psx_ws_func_has_screen_cull(const uint32_t* words, uint32_t count);
int psx_ws_cull_bltz_at(const uint32_t* words, uint32_t count, uint32_t index);
int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, uint32_t guest_result, uint32_t* out);
int psx_ws_aspect_cone_site(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t guest_result, uint32_t* out);
int32_t psx_ws_activation_margin();
int32_t psx_ws_x_margin();
uint32_t psx_ws_cull_slti(int32_t value, uint16_t imm);
uint32_t psx_ws_cull_slti_lower(int32_t value, uint16_t imm);
uint32_t psx_ws_cull_bltz(int32_t value);
uint32_t psx_ws_cull_sltiu(uint32_t value, uint16_t imm);
uint32_t psx_ws_cull_vxrange(uint32_t value, uint16_t imm);
int32_t psx_ws_depth_bound(int32_t bound);
int32_t psx_ws_plane_nx(int32_t value);
int32_t psx_ws_xclip_bound(int32_t value);
int32_t psx_ws_player_x_bound(int32_t value);
// Keep decision of compiled overlay code: the flag while widened, else the guest's.
int32_t psx_ws_cull_keep_result(int32_t guest, int flag);
// The aspect cone's keep (0) or cull (1) for an object at (x, z, y) from the camera.
int32_t psx_ws_aspect_cone_result(uint32_t pc, int32_t guest, uint32_t object, int32_t x, int32_t z, int32_t y);
// The widened form of a Q12 half-angle, counted like an angle site.
int32_t psx_ws_angle_widen(uint32_t angle);
// x (its low 16 bits, signed) mapped into widened space.
int32_t psx_ws_backdrop_x(int32_t x);
int psx_ws_backdrop_preload();
uint32_t psx_ws_backdrop_value(uint32_t value, int right_side, uint32_t site_value);
void psx_ws_backdrop_ring_note(uint32_t pc, uint32_t kind, uint32_t site_value, uint32_t operand,
                               uint32_t result, uint16_t r23, uint16_t sp174_hi, uint8_t byte_at_r16,
                               uint32_t r20, uint32_t r16);
