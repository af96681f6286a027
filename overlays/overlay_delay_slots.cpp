// Native code can only resume at instruction boundaries it knows: reject code
// with branch-likely forms, coprocessor branches, unknown REGIMM forms, and
// branches whose delay slot lies outside the compiled ranges or is itself a
// branch.
#include "core/le_bytes.h"
#include "core/memory.h"
#include "overlays/overlay_abi.h"


static bool regimm_branch(uint32_t rt) { return rt == 0 || rt == 1 || rt == 16 || rt == 17; }
static bool cop_branch(uint32_t w) {
    uint32_t op = w >> 26;
    // Major opcodes 0x10 to 0x13 are the four coprocessors, and 8 in the rs field selects their
    // condition branches.
    return op >= 0x10 && op <= 0x13 && ((w >> 21) & 31) == 8;
}
static bool branch_likely(uint32_t w) { return (w >> 26) >= 0x14 && (w >> 26) <= 0x17; }

static bool is_branch_or_jump(uint32_t w) {
    uint32_t op = w >> 26;
    // Under opcode 0 only JR (8) and JALR (9) transfer control with a delay slot.
    if (op == 0) return (w & 63) == 8 || (w & 63) == 9;
    if (op == 1) return regimm_branch((w >> 16) & 31);
    // J, JAL, BEQ, BNE, BLEZ and BGTZ.
    return op >= 2 && op <= 7;
}

static bool inside_ranges(uint32_t phys, const uint32_t* starts, const uint32_t* lengths, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t lo = starts[i] & 0x1FFFFFFF;
        // The whole word must fit: with a start of 0x1000 and a length of 8, 0x1004 passes and
        // 0x1008 does not.
        if (phys >= lo && phys - lo + 4 <= lengths[i]) return true;
    }
    return false;
}

int ranges_delay_slots_hashed(const uint32_t* starts, const uint32_t* lengths, uint32_t count) {
    if (!starts || !lengths || count < 1 || count > OVERLAY_MAX_RANGES) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t lo = starts[i] & 0x1FFFFFFF;
        // Every range is checked before the first read, so the scan below stays aligned and inside
        // RAM. Subtracting from the RAM size avoids the overflow that start plus length could
        // have.
        if ((lo & 3) || (lengths[i] & 3) || lengths[i] < 4 || lo >= PSX_RAM_SIZE || lengths[i] > PSX_RAM_SIZE - lo) return 0;
    }
    const uint8_t* ram = memory_get_ram_ptr();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t lo = starts[i] & 0x1FFFFFFF;
        for (uint32_t a = lo; a < lo + lengths[i]; a += 4) {
            const uint32_t w = le_get_u32(ram + a);
            const uint32_t op = w >> 26;
            if (branch_likely(w) || cop_branch(w)) return 0;
            if (op == 1 && !regimm_branch((w >> 16) & 31)) return 0;
            if (!is_branch_or_jump(w)) continue;
            const uint32_t slot = a + 4;
            // The slot may lie in another range than its branch. Being in one of them means the
            // checksum covers it, and it also bounds the read below.
            if (!inside_ranges(slot, starts, lengths, count)) return 0;
            const uint32_t d = le_get_u32(ram + slot);
            const uint32_t dop = d >> 26;
            // Stricter than is_branch_or_jump: every opcode 1 word is refused in a slot, whatever
            // its rt field says.
            if ((dop == 0 && ((d & 63) == 8 || (d & 63) == 9)) || (dop >= 1 && dop <= 7) || cop_branch(d) ||
                branch_likely(d))
                return 0;
        }
    }
    return 1;
}
