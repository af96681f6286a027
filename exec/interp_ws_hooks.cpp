/*
 * Replaces the results of single guest instructions with widescreen ones. The interpreter passes
 * pc, the instruction word and its operands; the code picks a handler by opcode, asks the services
 * in g_psx_ws in a fixed order, and falls back to the standard result when none claims the site.
 * Where no site is configured, the automatic detectors judge the code words around pc. Their
 * verdicts are kept in three direct-mapped caches, whose entries hold only while pc, the code
 * generation and the word at pc stay the same.
 */
#include "exec/interp_ws_hooks.h"

#include "core/cpu_state.h"
#include "exec/interp_ws_scan.h"
#include "exec/interp_ws_services.h"

namespace {

enum : uint32_t {
    OP_SPECIAL = 0, OP_ADDI = 8, OP_ADDIU = 9, OP_SLTI = 0x0A, OP_SLTIU = 0x0B, OP_LUI = 0x0F,
    FN_ADDU = 0x21, FN_SUB = 0x22, FN_SUBU = 0x23, FN_OR = 0x25, FN_SLT = 0x2A, FN_SLTU = 0x2B,
    SCRATCH_BACKDROP_WORD = 0x1F800174u,
};

struct CullEntry {
    WsCacheKey key;
    uint8_t result;
};
struct BltzEntry {
    WsCacheKey key;
    uint32_t flag;
};
struct BackdropEntry {
    WsCacheKey key;
    uint8_t kind;
    uint16_t value;
};

// Slots are chosen by the low bits of the word address, so addresses 32 KiB apart share one and
// evict each other. The full key in the entry tells them apart.
CullEntry s_cull_cache[PSX_WS_CACHE_SIZE];
BltzEntry s_bltz_cache[PSX_WS_CACHE_SIZE];
BackdropEntry s_backdrop_cache[PSX_WS_CACHE_SIZE];

}  // namespace

// Needed when the detectors' answers may change while the guest code does not, because the keys
// cover only the code.
void interp_ws_hooks_reset() {
    for (CullEntry& e : s_cull_cache) e = CullEntry{};
    for (BltzEntry& e : s_bltz_cache) e = BltzEntry{};
    for (BackdropEntry& e : s_backdrop_cache) e = BackdropEntry{};
}

namespace {

inline uint32_t f_rs(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t f_rt(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t f_rd(uint32_t w) { return (w >> 11) & 31; }
inline uint16_t f_imm(uint32_t w) { return (uint16_t)(w & 0xFFFF); }
inline int32_t f_simm(uint32_t w) { return (int16_t)(w & 0xFFFF); }

// The branch counts only if the surrounding code holds a screen cull and cull_bltz_at accepts the
// word at pc's own index in the window. Outside RAM the window is empty and the answer is 0.
uint32_t bltz_flag(uint32_t pc) {
    uint32_t words[PSX_WS_CULL_WINDOW_WORDS], start = 0, index = 0;
    uint32_t n = ws_scan_window(pc, PSX_WS_CULL_WINDOW_WORDS, words, &start, &index);
    if (!n || !g_psx_ws.func_has_screen_cull(words, n)) return 0;
    return g_psx_ws.cull_bltz_at(words, n, index) ? 1u : 0u;
}

// The backdrop kind at pc (0 none), with its value.
uint32_t backdrop_kind(uint32_t pc, uint16_t* value) {
    WsCacheKey key = ws_cache_key_now(pc);
    BackdropEntry& e = s_backdrop_cache[ws_cache_index(pc)];
    // A verdict of 0 is cached as well, so an ordinary ADDIU is scanned once and not at each
    // execution. The key is stored along with the new kind and value, which must always belong
    // together.
    if (!ws_cache_key_eq(e.key, key)) {
        uint32_t words[PSX_WS_BACKDROP_WINDOW_WORDS], start = 0, index = 0;
        uint32_t n = ws_scan_window(pc, PSX_WS_BACKDROP_WINDOW_WORDS, words, &start, &index);
        uint16_t v = 0;
        e.kind = (uint8_t)(n ? psx_ws_backdrop_kind_at(words, n, start, pc, &v) : 0);
        e.value = v;
        e.key = key;
    }
    *value = e.value;
    return e.kind;
}

int slti_hook(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* out) {
    int32_t s = (int32_t)ctx->gpr[f_rs(word)];
    uint16_t imm = f_imm(word);
    // The guest's own result is worked out first because the cone and keep services receive it as
    // input.
    uint32_t r = s < f_simm(word);
    if (g_psx_ws.aspect_cone_site(ctx, pc, word, r, out) || g_psx_ws.cull_keep_site(pc, word, r, out)) return 1;
    // The order of the tests settles which service answers for a pc listed in more than one set.
    // The automatic test comes last, with the window scan behind the cheaper checks.
    if (g_psx_ws.is_cull_depth_site(pc)) {
        *out = s < g_psx_ws.depth_bound(f_simm(word));
    } else if (g_psx_ws.is_cull_slti_lower_site(pc)) {
        *out = g_psx_ws.cull_slti_lower(s, imm);
    } else if (g_psx_ws.is_cull_slti_site(pc) ||
               (g_psx_ws.auto_cull_on() && g_psx_ws.is_cull_w_imm(imm) && ws_cull_site(pc))) {
        *out = g_psx_ws.cull_slti(s, imm);
    } else {
        return 0;
    }
    return 1;
}

int sltiu_hook(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* out) {
    uint32_t s = ctx->gpr[f_rs(word)];
    uint16_t imm = f_imm(word);
    // As in the MIPS instruction, the immediate is sign-extended and then compared unsigned:
    // 0xFFFF becomes 0xFFFFFFFF.
    uint32_t bound = (uint32_t)f_simm(word);
    if (g_psx_ws.cull_keep_site(pc, word, s < bound, out)) return 1;
    if (g_psx_ws.is_cull_depth_site(pc)) {
        *out = s < (uint32_t)g_psx_ws.depth_bound(f_simm(word));
    } else if (g_psx_ws.is_cull_vxrange_site(pc)) {
        *out = g_psx_ws.cull_vxrange(s, imm);
    } else if (g_psx_ws.is_cull_range_site(pc)) {
        *out = s < bound + 2u * (uint32_t)g_psx_ws.activation_margin();
    } else if (g_psx_ws.auto_cull_on() && g_psx_ws.is_cull_w_imm(imm) && ws_cull_site(pc)) {
        *out = g_psx_ws.cull_sltiu(s, imm);
    } else {
        return 0;
    }
    return 1;
}

int addi_hook(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* out) {
    int32_t v = 0;
    if (g_psx_ws.angle_site(pc, word, &v)) {
        *out = (uint32_t)v;
        return 1;
    }
    // An angle site replaces the whole result, while a bias site keeps the guest's sum and adds
    // one margin to it.
    if (!g_psx_ws.is_cull_bias_site(pc)) return 0;
    *out = ctx->gpr[f_rs(word)] + (uint32_t)f_simm(word) + (uint32_t)g_psx_ws.activation_margin();
    return 1;
}

int special_hook(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* out) {
    uint32_t s = ctx->gpr[f_rs(word)], t = ctx->gpr[f_rt(word)];
    switch (word & 63) {
    case FN_SLT: {
        uint32_t r = (int32_t)s < (int32_t)t;
        return g_psx_ws.aspect_cone_site(ctx, pc, word, r, out) || g_psx_ws.cull_keep_site(pc, word, r, out);
    }
    case FN_SLTU:
        return g_psx_ws.cull_keep_site(pc, word, s < t, out);
    case FN_SUB:
    case FN_SUBU:
        // Only a negation, with register 0 on the left, is widened: t = 160 and a margin of 40
        // give -200 in place of -160.
        if (f_rs(word) != 0 || !g_psx_ws.is_cull_negsub_site(pc)) return 0;
        *out = 0u - ((uint32_t)g_psx_ws.x_margin() + t);
        return 1;
    default:
        return 0;
    }
}

}  // namespace

// The verdict says nothing about whether automatic culling is on; slti_hook and sltiu_hook ask
// auto_cull_on before they call this, so switching it needs no rescan.
int ws_cull_site(uint32_t pc) {
    WsCacheKey key = ws_cache_key_now(pc);
    CullEntry& e = s_cull_cache[ws_cache_index(pc)];
    if (!ws_cache_key_eq(e.key, key)) {
        uint32_t words[PSX_WS_CULL_WINDOW_WORDS], start = 0, index = 0;
        uint32_t n = ws_scan_window(pc, PSX_WS_CULL_WINDOW_WORDS, words, &start, &index);
        e.result = (uint8_t)(n && g_psx_ws.func_has_screen_cull(words, n) ? 1 : 0);
        e.key = key;
    }
    return e.result;
}

int interp_ws_alu(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* out) {
    switch (word >> 26) {
    case OP_SPECIAL:
        return special_hook(ctx, pc, word, out);
    case OP_ADDI:
    case OP_ADDIU:
        return addi_hook(ctx, pc, word, out);
    case OP_SLTI:
        return slti_hook(ctx, pc, word, out);
    case OP_SLTIU:
        return sltiu_hook(ctx, pc, word, out);
    case OP_LUI:
        // The service gets the full register value LUI would load, so an immediate of 0x0140
        // arrives as 0x01400000.
        if (!g_psx_ws.is_signed_x_bound_site(pc, word)) return 0;
        *out = (uint32_t)g_psx_ws.player_x_bound((int32_t)((uint32_t)f_imm(word) << 16));
        return 1;
    default:
        return 0;
    }
}

uint32_t interp_ws_lw(uint32_t pc, uint32_t loaded) {
    if (g_psx_ws.is_cull_plane_nx_site(pc)) return (uint32_t)g_psx_ws.plane_nx((int32_t)loaded);
    if (g_psx_ws.is_cull_xclip_load_site(pc)) return (uint32_t)g_psx_ws.xclip_bound((int32_t)loaded);
    return loaded;
}

uint32_t interp_ws_sh(uint32_t pc, uint32_t value) {
    if (!g_psx_ws.is_backdrop_site(pc)) return value;
    // The service works on the signed halfword, so 0xFFF0 goes in as -16, and its answer is cut
    // back to 16 bits.
    return (uint16_t)g_psx_ws.backdrop_x((int16_t)value);
}

int interp_ws_bltz_taken(CPUState* ctx, uint32_t pc, uint32_t word) {
    int32_t s = (int32_t)ctx->gpr[f_rs(word)];
    if (g_psx_ws.auto_cull_on()) {
        WsCacheKey key = ws_cache_key_now(pc);
        BltzEntry& e = s_bltz_cache[ws_cache_index(pc)];
        if (!ws_cache_key_eq(e.key, key)) {
            e.flag = bltz_flag(pc);
            e.key = key;
        }
        // A flagged branch follows the service's verdict on the register; any other keeps the
        // plain sign test below.
        if (e.flag) return g_psx_ws.cull_bltz(s) ? 1 : 0;
    }
    return s < 0;
}

int interp_ws_backdrop_hook(CPUState* ctx, uint32_t pc, uint32_t word) {
    uint32_t o = word >> 26, f = word & 63;
    bool alu_rr = o == OP_SPECIAL && (f == FN_ADDU || f == FN_OR);
    // The opcode test comes first, so that other instructions cost no service call and no cache
    // lookup.
    if (!alu_rr && o != OP_ADDI && o != OP_ADDIU) return 0;
    if (!g_psx_ws.backdrop_preload()) return 0;
    uint16_t m = 0;
    uint32_t k = backdrop_kind(pc, &m);
    if (!k) return 0;
    uint32_t operand, dest;
    if (alu_rr) {
        // A move site has register 0 as one source, so the other one holds the position. For ADDI
        // and ADDIU the operand is the finished sum; either way it is what the guest would have
        // written.
        operand = f_rt(word) ? ctx->gpr[f_rt(word)] : ctx->gpr[f_rs(word)];
        dest = f_rd(word);
    } else {
        operand = ctx->gpr[f_rs(word)] + (uint32_t)f_simm(word);
        dest = f_rt(word);
    }
    // Raised before backdrop_value is called, so a service that reads it there already sees this
    // site.
    g_ws_bd_from_interp = 1;
    uint32_t result = g_psx_ws.backdrop_value(operand, k == 2, m);
    ctx->gpr[dest] = result;
    // The destination may be register 0, which must read as zero again.
    ctx->gpr[0] = 0;

    // These registers are read after the write above, so a destination among them shows its new
    // value.
    uint32_t r16 = ctx->gpr[16], r20 = ctx->gpr[20];
    int16_t r23 = (int16_t)ctx->gpr[23];
    // The upper half of this word is the halfword at scratchpad offset 0x176, the offset whose
    // load the detector looks for.
    uint16_t sp_hi = (uint16_t)(ctx->mem_read_word(SCRATCH_BACKDROP_WORD) >> 16);
    uint8_t byte = (uint8_t)(ctx->mem_read_word(r16 & ~3u) >> ((r16 & 3u) * 8));
    g_psx_ws.backdrop_ring_note(pc, k, m, operand, result, (uint16_t)r23, sp_hi, byte, r20, r16);
    // r23 indexes a table of words at r20, and the range check keeps a stray value from setting
    // the window. With r20 = 0x80100000, r23 = 1 and a table word of 0x200, the window ends at
    // 0x80100600. Otherwise the previous window stays.
    if (r23 >= 1 && r23 <= 256) {
        uint32_t len = ctx->mem_read_word(r20 + 4u * (uint32_t)r23);
        g_ws_backdrop_lo = r20;
        g_ws_backdrop_hi = r20 + len + 1024u;
    }
    return 1;
}
