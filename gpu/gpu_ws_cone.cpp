// World-space culls widened horizontally: at aspect-cone sites the keep/cull
// decision is re-made with a view cone widened by the margin (with hysteresis
// for objects already visible and limits on how full the game's object queues
// may get); at angle sites a loaded half-angle is widened.
#include <cstdint>

#include "core/cpu_state.h"
#include "core/memory.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_config.h"
#include "gpu/gpu_ws_sites.h"
#include "gpu/ws_aspect_cone_math.h"

namespace {

// Overrides a game's horizontal cull decisions when the view has a positive margin; a result of 0
// keeps an object and 1 rejects it. psx_ws_aspect_cone_site matches an instruction and reads its
// registers, then psx_ws_aspect_cone_result tests successively wider cones, with a table of slots
// remembering each object's last outcome per site. Objects kept by the outer bands may also have
// to pass a queue limit. The angle sites are a separate path that shares the margin and widens a
// number instead of deciding a cull. The setters replace their tables and then refresh the
// interpreter's hooks.
constexpr uint32_t k_phys_mask = 0x1FFFFFFFu;
// The slot count must stay a power of two because the probe index is masked with k_slots - 1. The
// age is in frames.
constexpr uint32_t k_slots = 512, k_probes = 8, k_slot_max_age = 120;

// Per-site and global counters, in the debug record's order.
enum ConeCounter : uint32_t {
    // These values index both the per-site counters and k_global_counter, and the debug getter
    // copies them by position, so a new entry needs the same place in each. CONE_COUNTERS stays
    // last as the array size.
    CONE_CALLS,
    CONE_IDENTITY,
    CONE_VANILLA_KEEP,
    CONE_VISIBLE_KEEP,
    CONE_GUARD_KEEP,
    CONE_HYSTERESIS_KEEP,
    CONE_OUTSIDE_REJECT,
    CONE_QUEUE_REJECT,
    CONE_COUNTERS
};

// One configured cull instruction: its masked address, the instruction word expected there, and
// the numbers of the registers that hold the object and its coordinates.
struct ConeSite {
    uint32_t address;
    uint32_t expected;
    int32_t cos_threshold;
    uint8_t object_reg, x_reg, z_reg, y_reg;
    uint8_t queue_guard;
    uint64_t counters[CONE_COUNTERS];
};

// Remembers whether an object was last kept at a site. The same object has separate slots for
// separate sites.
struct ConeSlot {
    uint32_t site;
    uint32_t object;  // 0 = empty
    uint32_t frame;
    uint8_t inside;
};

struct AngleSite {
    uint32_t address;
    uint32_t expected;
};

}  // namespace

static ConeSite ws_aspect_cone_sites[WS_SITES_MAX];
static int32_t ws_aspect_cone_n = 0;
static uint32_t ws_aspect_cone_forward_addr = 0;
static int32_t ws_aspect_cone_object_type_offset = 0;
static int32_t ws_aspect_cone_hysteresis_pixels = 0;
static int32_t ws_aspect_cone_queue_reserve = 0;
// The queue arrays are parallel: index q names the same queue in the addresses, capacities, type
// masks and high-water marks.
static uint32_t ws_aspect_cone_queue_count_addrs[3];
static int32_t ws_aspect_cone_queue_capacities[3];
static uint32_t ws_aspect_cone_queue_type_masks[3];
static ConeSlot ws_aspect_cone_state[k_slots];
// Set once a widened test has run, so that going back to no margin clears the slots a single time
// rather than on each call.
static int32_t ws_aspect_cone_wide_latched = 0;

static uint64_t ws_aspect_cone_calls, ws_aspect_cone_43_identity, ws_aspect_cone_vanilla_keep,
    ws_aspect_cone_visible_keep, ws_aspect_cone_guard_keep, ws_aspect_cone_hysteresis_keep,
    ws_aspect_cone_outside_reject, ws_aspect_cone_queue_reject;
static uint32_t ws_aspect_cone_queue_highwater[3];

static AngleSite ws_angle_sites[WS_SITES_MAX];
static int32_t ws_angle_n = 0;
static uint64_t ws_angle_calls, ws_angle_43_identity;
static uint32_t ws_angle_max_vanilla, ws_angle_max_widened;

namespace {

uint64_t* const k_global_counter[CONE_COUNTERS] = {
    &ws_aspect_cone_calls,        &ws_aspect_cone_43_identity,     &ws_aspect_cone_vanilla_keep,
    &ws_aspect_cone_visible_keep, &ws_aspect_cone_guard_keep,      &ws_aspect_cone_hysteresis_keep,
    &ws_aspect_cone_outside_reject, &ws_aspect_cone_queue_reject,
};

void tally(ConeSite& s, ConeCounter c) {
    s.counters[c]++;
    (*k_global_counter[c])++;
}

// Matches on the address alone; the expected instruction word is checked in
// psx_ws_aspect_cone_site.
ConeSite* find_cone_site(uint32_t pc) {
    pc &= k_phys_mask;
    for (int32_t i = 0; i < ws_aspect_cone_n; i++)
        if (ws_aspect_cone_sites[i].address == pc) return &ws_aspect_cone_sites[i];
    return nullptr;
}

void forget_visibility() {
    for (ConeSlot& s : ws_aspect_cone_state) s = ConeSlot{};
    ws_aspect_cone_wide_latched = 0;
}

}  // namespace

void ws_cone_reset() {
    forget_visibility();
    // A count of 0 is enough to retire the sites, since the lookups stop at the count; the entries
    // themselves are left in place.
    ws_aspect_cone_n = 0;
    ws_aspect_cone_forward_addr = 0;
    ws_aspect_cone_object_type_offset = ws_aspect_cone_hysteresis_pixels = ws_aspect_cone_queue_reserve = 0;
    for (int q = 0; q < 3; q++) {
        ws_aspect_cone_queue_count_addrs[q] = ws_aspect_cone_queue_type_masks[q] = 0;
        ws_aspect_cone_queue_capacities[q] = 0;
        ws_aspect_cone_queue_highwater[q] = 0;
    }
    for (uint64_t* c : k_global_counter) *c = 0;
    ws_angle_n = 0;
    ws_angle_calls = ws_angle_43_identity = 0;
    ws_angle_max_vanilla = ws_angle_max_widened = 0;
}

namespace {

// The slot remembering this object at this site: found, or taken over from an
// empty, stale or (all eight probes live) the oldest live slot.
ConeSlot& visibility_slot(uint32_t site, uint32_t object, uint32_t f) {
    const uint32_t h = ((object >> 2) * 0x9E3779B1u) ^ ((site >> 2) * 0x85EBCA77u);
    ConeSlot* victim = nullptr;
    for (uint32_t k = 0; k < k_probes; k++) {
        // Probing wraps at the table's end: a start at 510 visits 510, 511, 0 and on to 5.
        ConeSlot& s = ws_aspect_cone_state[(h + k) & (k_slots - 1)];
        if (s.site == site && s.object == object) {
            // Each hit renews the age, so an object tested regularly does not go stale.
            s.frame = f;
            return s;
        }
        // The subtraction is unsigned, so a slot stamped later than the current frame also counts
        // as stale, for instance after the frame counter has gone back.
        if (s.object == 0 || f - s.frame > k_slot_max_age) {
            // A new slot starts as not inside, so the hysteresis band cannot keep an object that
            // has not been kept before.
            s = ConeSlot{site, object, f, 0};
            return s;
        }
        if (victim == nullptr || s.frame < victim->frame) victim = &s;
    }
    *victim = ConeSlot{site, object, f, 0};
    return *victim;
}

int32_t keep(ConeSite& s, ConeSlot& slot, ConeCounter band) {
    tally(s, band);
    slot.inside = 1;
    return 0;
}

int32_t reject(ConeSite& s, ConeSlot& slot, ConeCounter why) {
    tally(s, why);
    slot.inside = 0;
    return 1;
}

// An object kept only by a band goes to its queue; a queue too full culls it.
int32_t queue_check(ConeSite& s, ConeSlot& slot, uint32_t object, ConeCounter band) {
    // Without an object address there is no type byte to read, so the band does not keep it.
    if (object == 0) return reject(s, slot, CONE_QUEUE_REJECT);
    const uint32_t type = psx_read_byte(object + static_cast<uint32_t>(ws_aspect_cone_object_type_offset));
    // The type masks have 32 bits; a larger type belongs to no queue and is kept without a limit.
    if (type > 31) return keep(s, slot, band);
    for (int q = 0; q < 3; q++) {
        // The first queue whose mask has the type decides, and later queues are not looked at.
        if (!(ws_aspect_cone_queue_type_masks[q] & (1u << type))) continue;
        const uint32_t cap = static_cast<uint32_t>(ws_aspect_cone_queue_capacities[q]);
        const uint32_t reserve = static_cast<uint32_t>(ws_aspect_cone_queue_reserve);
        // A queue with no capacity or no count address sets no limit.
        if (cap == 0 || ws_aspect_cone_queue_count_addrs[q] == 0) return keep(s, slot, band);
        const uint32_t n = psx_read_half(ws_aspect_cone_queue_count_addrs[q]);
        // With a capacity of 40 and a reserve of 8, objects are rejected from a count of 32 up.
        // Testing reserve >= cap first keeps the unsigned subtraction from wrapping.
        if (reserve >= cap || n >= cap - reserve) return reject(s, slot, CONE_QUEUE_REJECT);
        return keep(s, slot, band);
    }
    return keep(s, slot, band);
}

int32_t widen_counted(int32_t a, int32_t m) {
    ws_angle_calls++;
    if (m <= 0) {
        ws_angle_43_identity++;
        return a;
    }
    const int32_t w = psx_ws_widen_angle_q12(a, m);
    // The maxima cover widened calls alone and compare as unsigned, so a negative angle ranks
    // above the positive ones.
    if (static_cast<uint32_t>(a) > ws_angle_max_vanilla) ws_angle_max_vanilla = static_cast<uint32_t>(a);
    if (static_cast<uint32_t>(w) > ws_angle_max_widened) ws_angle_max_widened = static_cast<uint32_t>(w);
    return w;
}

}  // namespace

int32_t ws_cone_site_total() { return ws_aspect_cone_n + ws_angle_n; }

void gpu_ws_set_aspect_cone(const uint32_t* addresses, const uint32_t* expected, const int32_t* cos_thresholds,
                            const int32_t* object_regs, const int32_t* x_regs, const int32_t* z_regs,
                            const int32_t* y_regs, const int32_t* queue_guard, int count, uint32_t forward_addr,
                            int object_type_offset, int hysteresis_pixels, int queue_reserve,
                            const uint32_t queue_count_addrs[3], const int32_t queue_capacities[3],
                            const uint32_t queue_type_masks[3]) {
    // A missing list or a negative count empties the site table, but the settings below are still
    // stored.
    if (addresses == nullptr || expected == nullptr || count < 0) count = 0;
    ws_aspect_cone_n = count > WS_SITES_MAX ? WS_SITES_MAX : count;
    for (ConeSite& s : ws_aspect_cone_sites) s = ConeSite{};
    // Register numbers are cut to 0..31. A missing list selects register 0, which reads as zero on
    // MIPS.
    auto reg = [](const int32_t* regs, int i) { return static_cast<uint8_t>(regs ? (regs[i] & 0x1F) : 0); };
    for (int i = 0; i < ws_aspect_cone_n; i++) {
        ConeSite& s = ws_aspect_cone_sites[i];
        s.address = addresses[i] & k_phys_mask;
        s.expected = expected[i];
        s.cos_threshold = cos_thresholds ? cos_thresholds[i] : 0;
        s.object_reg = reg(object_regs, i);
        s.x_reg = reg(x_regs, i);
        s.z_reg = reg(z_regs, i);
        s.y_reg = reg(y_regs, i);
        // The queue limit is on by default when no list is given.
        s.queue_guard = queue_guard ? (queue_guard[i] != 0) : 1;
    }
    ws_aspect_cone_forward_addr = forward_addr;
    ws_aspect_cone_object_type_offset = object_type_offset;
    ws_aspect_cone_hysteresis_pixels = hysteresis_pixels;
    ws_aspect_cone_queue_reserve = queue_reserve;
    for (int q = 0; q < 3; q++) {
        ws_aspect_cone_queue_count_addrs[q] = queue_count_addrs ? queue_count_addrs[q] : 0;
        ws_aspect_cone_queue_capacities[q] = queue_capacities ? queue_capacities[q] : 0;
        ws_aspect_cone_queue_type_masks[q] = queue_type_masks ? queue_type_masks[q] : 0;
        ws_aspect_cone_queue_highwater[q] = 0;
    }
    // Remembered outcomes belong to the old sites and cone settings, so they are dropped with
    // them.
    forget_visibility();
    for (uint64_t* c : k_global_counter) *c = 0;
    ws_refresh_interp_hooks();
}

int psx_ws_aspect_cone_site(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t guest_result, uint32_t* out) {
    const uint32_t addr = pc & k_phys_mask;
    for (int32_t i = 0; i < ws_aspect_cone_n; i++) {
        const ConeSite& s = ws_aspect_cone_sites[i];
        // A word of 0 skips the instruction check and matches by address alone.
        if (s.address != addr || (word != 0 && s.expected != word)) continue;
        // With a null out this is a pure query: no register is read and no counter moves.
        // Otherwise the coordinates are taken as signed 16-bit values, so 0xFFF0 becomes -16.
        if (out) {
            const uint32_t* r = ctx->gpr;
            *out = static_cast<uint32_t>(psx_ws_aspect_cone_result(pc, static_cast<int32_t>(guest_result),
                                                                   r[s.object_reg], static_cast<int16_t>(r[s.x_reg]),
                                                                   static_cast<int16_t>(r[s.z_reg]),
                                                                   static_cast<int16_t>(r[s.y_reg])));
        }
        return 1;
    }
    return 0;
}

int32_t psx_ws_aspect_cone_result(uint32_t pc, int32_t guest, uint32_t object, int32_t x, int32_t z, int32_t y) {
    ConeSite* site = find_cone_site(pc);
    if (site == nullptr) return guest;
    ConeSite& s = *site;
    tally(s, CONE_CALLS);
    const int32_t m = psx_ws_x_margin();
    if (m <= 0) {
        tally(s, CONE_IDENTITY);
        // Outcomes from a widened view must not feed the hysteresis band when the margin returns.
        if (ws_aspect_cone_wide_latched) forget_visibility();
        return guest;
    }
    ws_aspect_cone_wide_latched = 1;
    // The high-water marks are sampled here, before the decision, and so cover calls made with a
    // positive margin.
    for (int q = 0; q < 3; q++) {
        if (ws_aspect_cone_queue_count_addrs[q] == 0) continue;
        const uint32_t n = psx_read_half(ws_aspect_cone_queue_count_addrs[q]);
        if (n > ws_aspect_cone_queue_highwater[q]) ws_aspect_cone_queue_highwater[q] = n;
    }
    // The slot is fetched before the guest's own answer is used, so an object the game keeps is
    // marked inside too and can later stay through the hysteresis band.
    ConeSlot& slot = visibility_slot(s.address, object, static_cast<uint32_t>(ws_frame_now()));
    if (guest == 0) return keep(s, slot, CONE_VANILLA_KEEP);

    const uint32_t fwd = ws_aspect_cone_forward_addr;
    const int32_t fa = static_cast<int16_t>(psx_read_half(fwd));
    const int32_t fb = static_cast<int16_t>(psx_read_half(fwd + 2));
    const int32_t fc = static_cast<int16_t>(psx_read_half(fwd + 4));
    const int32_t t = s.cos_threshold;
    // The inner cone leaves out the guard pixels: a margin of 53 with a guard of 16 gives 37, and
    // a guard as large as the margin gives 0.
    const int32_t inner = ws_cull_guard_pixels >= m ? 0 : m - ws_cull_guard_pixels;
    auto inside = [&](int32_t margin) { return psx_ws_aspect_cone_contains(x, z, y, fa, fb, fc, t, margin) != 0; };

    // Objects within the inner cone skip the queue limit; the two bands outside it are subject to
    // it when the site's guard is on.
    if (inside(inner)) return keep(s, slot, CONE_VISIBLE_KEEP);
    if (inside(m)) return s.queue_guard ? queue_check(s, slot, object, CONE_GUARD_KEEP) : keep(s, slot, CONE_GUARD_KEEP);
    // The widest cone is tried just for objects kept last time, so one moving along the edge does
    // not flicker. With a margin of 53 and 8 hysteresis pixels it reaches 61.
    if (!slot.inside || !inside(m + ws_aspect_cone_hysteresis_pixels)) return reject(s, slot, CONE_OUTSIDE_REJECT);
    return s.queue_guard ? queue_check(s, slot, object, CONE_HYSTERESIS_KEEP) : keep(s, slot, CONE_HYSTERESIS_KEEP);
}

int gpu_ws_get_aspect_cone_site_debug(uint32_t pc, AspectConeSiteDebug* out) {
    const ConeSite* s = find_cone_site(pc);
    if (s == nullptr || out == nullptr) return 0;
    // Copied by position in ConeCounter order. The address gets its top bit back, so a stored
    // 0x00012340 is reported as 0x80012340.
    const uint64_t* c = s->counters;
    *out = AspectConeSiteDebug{s->address | 0x80000000u, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]};
    return 1;
}

// Replaces the table and restarts the angle statistics; null lists or a negative count leave no
// sites.
void gpu_ws_set_angle_sites(const uint32_t* addresses, const uint32_t* expected, int count) {
    if (addresses == nullptr || expected == nullptr || count < 0) count = 0;
    ws_angle_n = count > WS_SITES_MAX ? WS_SITES_MAX : count;
    for (int32_t i = 0; i < ws_angle_n; i++) ws_angle_sites[i] = AngleSite{addresses[i] & k_phys_mask, expected[i]};
    ws_angle_calls = ws_angle_43_identity = 0;
    ws_angle_max_vanilla = ws_angle_max_widened = 0;
    ws_refresh_interp_hooks();
}

int psx_ws_angle_site(uint32_t pc, uint32_t word, int32_t* out) {
    pc &= k_phys_mask;
    for (int32_t i = 0; i < ws_angle_n; i++) {
        // Unlike the cone sites, a word of 0 is no wildcard here: address and word must both
        // match.
        if (ws_angle_sites[i].address != pc || ws_angle_sites[i].expected != word) continue;
        // The angle is the signed low half of the instruction word itself: a word ending in 0x0155
        // gives 341.
        if (out) *out = widen_counted(static_cast<int16_t>(word), psx_ws_x_margin());
        return 1;
    }
    return 0;
}

// Takes the angle as a full 32-bit value from the caller, with no site lookup, and counts in the
// same statistics.
int32_t psx_ws_angle_widen(uint32_t angle) { return widen_counted(static_cast<int32_t>(angle), psx_ws_x_margin()); }

void ws_cone_debug_fill(GpuWsDebugInfo* out) {
    out->cone_calls = ws_aspect_cone_calls;
    out->cone_43_identity = ws_aspect_cone_43_identity;
    out->cone_vanilla_keep = ws_aspect_cone_vanilla_keep;
    out->cone_visible_keep = ws_aspect_cone_visible_keep;
    out->cone_guard_keep = ws_aspect_cone_guard_keep;
    out->cone_hysteresis_keep = ws_aspect_cone_hysteresis_keep;
    out->cone_outside_reject = ws_aspect_cone_outside_reject;
    out->cone_queue_reject = ws_aspect_cone_queue_reject;
    for (int q = 0; q < 3; q++) out->cone_queue_highwater[q] = ws_aspect_cone_queue_highwater[q];
    out->angle_calls = ws_angle_calls;
    out->angle_43_identity = ws_angle_43_identity;
    out->angle_max_vanilla = static_cast<int32_t>(ws_angle_max_vanilla);
    out->angle_max_widened = static_cast<int32_t>(ws_angle_max_widened);
}
