/*
 * Turns CPU registers and short windows of guest memory into JSON text. diag_ram_peeks takes its
 * addresses from registers or fixed places, and peek_member prints what diag_guest_peek could copy
 * for each. The bytes come straight from the RAM and scratchpad pointers of the machine probe, so
 * no bus read is made.
 */
#include "diag/guest_peeks.h"

#include <cstring>

#include "core/cpu_state.h"
#include "diag/machine_probe.h"

static constexpr uint32_t k_ram_bytes = 2u * 1024 * 1024;
static constexpr uint32_t k_scratch_bytes = 1024;

void diag_cpu_object(DiagText* t, const CPUState* cpu) {
    static const CPUState k_zero{};
    const CPUState& c = cpu ? *cpu : k_zero;
    uint32_t sr = c.cop0[PSX_COP0_SR];
    diag_text_printf(t,
                     "{\"pc\":\"0x%08X\",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"sr\":\"0x%08X\",\"cause\":\"0x%08X\","
                     "\"epc\":\"0x%08X\",\"iec\":%u,\"im2\":%u,\"gpr\":[",
                     c.pc, c.hi, c.lo, sr, c.cop0[PSX_COP0_CAUSE], c.cop0[PSX_COP0_EPC], sr & 1u, (sr >> 10) & 1u);
    for (int i = 0; i < 32; ++i) diag_text_printf(t, "%s\"0x%08X\"", i ? "," : "", c.gpr[i]);
    diag_text_put(t, "]}");
}

uint32_t diag_guest_peek(uint32_t addr, uint32_t len, uint8_t* out) {
    // The subtraction is unsigned: an address below the scratchpad wraps to a huge offset, so one
    // compare checks both ends. 0x9F800010 gives offset 0x10.
    uint32_t scratch_off = (addr & 0x1FFFFFFFu) - 0x1F800000u;
    if (scratch_off < k_scratch_bytes) {
        const uint8_t* sp = diag_scratchpad();
        if (!sp) return 0;
        if (len > k_scratch_bytes - scratch_off) len = k_scratch_bytes - scratch_off;
        std::memcpy(out, sp + scratch_off, len);
        return len;
    }
    // Passes the first 8 MiB of each 512 MiB segment, which the mask below folds onto the 2 MiB:
    // 0x80200010 reads offset 0x10.
    if ((addr & 0x1F800000u) != 0) return 0;
    const uint8_t* ram = diag_ram();
    if (!ram) return 0;
    uint32_t off = addr & (k_ram_bytes - 1);
    // Cut at the end, not wrapped to the start: 64 bytes asked at 0x801FFFF0 yield 16.
    if (len > k_ram_bytes - off) len = k_ram_bytes - off;
    std::memcpy(out, ram + off, len);
    return len;
}

int diag_jal_target(uint32_t ra, uint32_t* target) {
    *target = 0;
    if (ra < 8) return 0;
    uint8_t b[4];
    // On MIPS ra points past the call and its delay slot, hence two words back.
    if (diag_guest_peek(ra - 8, 4, b) != 4) return 0;
    uint32_t word = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                    static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    // Opcode 2 is J, 3 is JAL. Word 0x0C059400 at 0x80010000 has opcode 3 and gives target
    // 0x80165000.
    uint32_t op = word >> 26;
    if (op != 2 && op != 3) return 0;
    *target = ((word << 2) & 0x0FFFFFFCu) | ((ra - 8) & 0xF0000000u);
    return 1;
}

static void peek_member(DiagText* t, const char* name, uint32_t addr, uint32_t len, int first) {
    // Holds the largest window, the whole scratchpad. A longer len must not be passed, since the
    // peek clamps to the guest memory's end and not to this buffer.
    uint8_t bytes[k_scratch_bytes];
    uint32_t got = len ? diag_guest_peek(addr, len, bytes) : 0;
    diag_text_printf(t, "%s\"%s\":{\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", first ? "" : ",", name, addr,
                     static_cast<int>(got));
    diag_text_hex(t, bytes, got);
    diag_text_put(t, "\"}");
}

void diag_ram_peeks(DiagText* t, const CPUState* cpu, int with_scratchpad) {
    uint32_t ra = cpu ? cpu->gpr[31] & ~3u : 0;
    uint32_t s0 = cpu ? cpu->gpr[16] & ~3u : 0;
    uint32_t target = 0;
    int has_target = diag_jal_target(ra, &target);
    diag_text_put(t, "{");
    // Starts 32 bytes before ra to show the call as well as the code after it; a small ra is used
    // unshifted so the address can't wrap below zero.
    peek_member(t, "ra", ra >= 32 ? ra - 32 : ra, 64, 1);
    peek_member(t, "s0", s0 > 15 ? s0 - 16 : s0, 48, 0);
    // Without a target the length 0 keeps the member in place with an empty hex string.
    peek_member(t, "jal_target", has_target ? target : 0, has_target ? 64 : 0, 0);
    peek_member(t, "overlay_80165000", 0x80165000u, 64, 0);
    if (with_scratchpad) peek_member(t, "scratchpad", 0x1F800000u, k_scratch_bytes, 0);
    diag_text_put(t, "}");
}
