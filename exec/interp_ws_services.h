// The widescreen services that interpreted code asks at configured guest
// instruction sites and where the automatic detectors find a cull test or a
// backdrop computation (the GPU's widescreen adaptation answers them), and the
// settings the interpreter and those services share. The GPU fills the
// services when it is wired (gpu_ws_services_install); until then no site is
// configured, the margins are 0 and every value is the guest's own.
#pragma once
#include <cstdint>

struct CPUState;

struct PsxWsServices {
    int32_t (*activation_margin)() = nullptr;
    int (*angle_site)(uint32_t pc, uint32_t word, int32_t* out) = nullptr;
    int (*aspect_cone_site)(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t guest_result, uint32_t* out) = nullptr;
    int (*auto_cull_on)() = nullptr;
    int (*backdrop_preload)() = nullptr;
    void (*backdrop_ring_note)(uint32_t pc, uint32_t kind, uint32_t site_value, uint32_t operand, uint32_t result, uint16_t r23, uint16_t sp174_hi, uint8_t byte_at_r16, uint32_t r20, uint32_t r16) = nullptr;
    uint32_t (*backdrop_value)(uint32_t value, int right_side, uint32_t site_value) = nullptr;
    int32_t (*backdrop_x)(int32_t x) = nullptr;
    uint32_t (*cull_bltz)(int32_t value) = nullptr;
    int (*cull_bltz_at)(const uint32_t* words, uint32_t count, uint32_t index) = nullptr;
    int (*cull_keep_site)(uint32_t pc, uint32_t word, uint32_t guest_result, uint32_t* out) = nullptr;
    uint32_t (*cull_slti)(int32_t value, uint16_t imm) = nullptr;
    uint32_t (*cull_slti_lower)(int32_t value, uint16_t imm) = nullptr;
    uint32_t (*cull_sltiu)(uint32_t value, uint16_t imm) = nullptr;
    uint32_t (*cull_vxrange)(uint32_t value, uint16_t imm) = nullptr;
    int32_t (*depth_bound)(int32_t bound) = nullptr;
    int (*func_has_screen_cull)(const uint32_t* words, uint32_t count) = nullptr;
    int (*is_backdrop_site)(uint32_t pc) = nullptr;
    int (*is_cull_bias_site)(uint32_t pc) = nullptr;
    int (*is_cull_depth_site)(uint32_t pc) = nullptr;
    int (*is_cull_negsub_site)(uint32_t pc) = nullptr;
    int (*is_cull_plane_nx_site)(uint32_t pc) = nullptr;
    int (*is_cull_range_site)(uint32_t pc) = nullptr;
    int (*is_cull_slti_lower_site)(uint32_t pc) = nullptr;
    int (*is_cull_slti_site)(uint32_t pc) = nullptr;
    int (*is_cull_vxrange_site)(uint32_t pc) = nullptr;
    int (*is_cull_w_imm)(uint16_t imm) = nullptr;
    int (*is_cull_xclip_load_site)(uint32_t pc) = nullptr;
    int (*is_signed_x_bound_site)(uint32_t pc, uint32_t word) = nullptr;
    int32_t (*plane_nx)(int32_t value) = nullptr;
    int32_t (*player_x_bound)(int32_t value) = nullptr;
    int32_t (*x_margin)() = nullptr;
    int32_t (*xclip_bound)(int32_t value) = nullptr;
};

// Never null members.
extern PsxWsServices g_psx_ws;
// Takes the non-null members of services; null restores every stand-in.
void psx_ws_services_install(const PsxWsServices* services);

// Nonzero while the widescreen configuration gives interpreted code anything to
// hook (sites, automatic cull or backdrop detection); at 0 the interpreter asks
// nothing and every instruction keeps its standard result.
extern int g_ws_interp_hooks;
// Set by the backdrop detector of interpreted code when it found a site (the
// services clear it when they read it), with the RAM window of its vertex table.
extern int g_ws_bd_from_interp;
extern uint32_t g_ws_backdrop_lo;
extern uint32_t g_ws_backdrop_hi;
