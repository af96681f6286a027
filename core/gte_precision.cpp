// Precision and widescreen adjustments of the GTE: X narrowing of projections
// for wide displays (with suppression and dome expansion), the
// geometry-correction grid, the precise NCLIP sign, the precision timeline and
// the replay sandbox.
#include "core/gte_precision.h"

#include <cstdlib>
#include <cstring>
#include <numeric>

#include "core/device_ports.h"
#include "core/gte.h"
#include "core/gte_state.h"
#include "core/pgxp.h"

// Widescreen scaling.
static int32_t s_ws_xnum = 1, s_ws_xden = 1;
static int s_ws_suppress = 0;
static int32_t s_ws_far_threshold = 900;
// The minimum starts at the largest int so that the first sample replaces it.
static int32_t s_ws_sz_min = 0x7FFFFFFF, s_ws_sz_max = 0;
static uint32_t s_ws_sz_n = 0, s_ws_sz_far = 0;
static int s_ws_dome_on = 0;
static int32_t s_ws_dome_num = 1, s_ws_dome_den = 1;
enum { k_dome_sites_max = 32, k_dome_probe_entries = 48 };
// Stored without the MIPS segment bits, the form at_dome_site compares against.
static uint32_t s_ws_dome_call_sites[k_dome_sites_max];
static int s_ws_dome_call_sites_n = 0;
// Guest r31 when the last projection command ran: the return address of the
// routine that projects, so (ra - 8) is the call site the dome lists name.
static uint32_t s_gte_caller_ra = 0;
static int s_dome_probe_on = 0;
static int32_t s_dome_probe_thr = 4000;
struct DomeProbeEntry {
    uint32_t site, count, max_sz;
};
// A count of 0 marks a free slot.
static DomeProbeEntry s_dome_probe[k_dome_probe_entries];

// Geometry-correction grid: one cell per integer screen position.
struct GeomCell {
    // The position holds 16 fraction bits. A cell counts as recorded only while its generation
    // equals s_geom_generation; ambiguous means that two different positions fell on this pixel.
    int32_t x, y;
    uint32_t generation, ambiguous;
};
// About 4.2 million cells of 16 bytes, 64 MiB in all, which is why the grid is allocated only when
// first enabled.
enum : uint32_t { k_geom_side = 2048, k_geom_cells = k_geom_side * k_geom_side };
static int s_geom_enabled = 0;
static GeomCell* s_geom_cache = nullptr;
// Starts at 1 because calloc leaves every cell at generation 0, which must read as unrecorded.
static uint32_t s_geom_generation = 1;
static uint32_t s_geom_lookups = 0, s_geom_hits = 0, s_geom_miss_unrec = 0, s_geom_miss_ambig = 0;

// Precise NCLIP.
static int32_t s_nclip_last_native = 0;
static uint8_t s_nclip_last_precise_valid = 0;
static uint8_t s_nclip_last_precise_sign = 0;
static uint64_t s_nclip_precise_hits = 0, s_nclip_fallbacks = 0, s_nclip_disagreements = 0;

// Timeline and sandbox.
static int s_speculative_depth = 0;
// Remembers an invalidation that arrived during speculation, for the grid to catch up on at the
// outermost end.
static int s_speculative_timeline_invalidated = 0;
static int s_gte_replay_sandbox = 0;
static uint32_t s_gte_replay_saved_caller_ra = 0;

// ---- widescreen controls ----

void gte_set_display_aspect(int num, int den) {
    if (num <= 0 || den <= 0) {
        s_ws_xnum = s_ws_xden = 1;
        return;
    }
    // The factor is 4:3 divided by the display aspect. For 16:9, a = 36 and b = 48 reduce to 3/4;
    // for 4:3 both are 12 and reduce to 1/1, which switches the scaling off.
    const int64_t a = 4 * int64_t(den), b = 3 * int64_t(num);
    const int64_t g = std::gcd(a, b);
    s_ws_xnum = int32_t(a / g);
    s_ws_xden = int32_t(b / g);
}

int gte_ws_set_suppress(int on) { return s_ws_suppress = (on != 0); }
void gte_ws_set_far_threshold(int32_t t) { s_ws_far_threshold = t; }
int32_t gte_ws_get_far_threshold() { return s_ws_far_threshold; }

void gte_ws_get_sz_stats(int32_t* min, int32_t* max, uint32_t* n, uint32_t* far) {
    // Without samples the minimum would still be its huge start value, so 0 is reported instead.
    if (min) *min = s_ws_sz_n ? s_ws_sz_min : 0;
    if (max) *max = s_ws_sz_max;
    if (n) *n = s_ws_sz_n;
    if (far) *far = s_ws_sz_far;
    s_ws_sz_min = 0x7FFFFFFF;
    s_ws_sz_max = 0;
    s_ws_sz_n = s_ws_sz_far = 0;
}

void gte_ws_set_dome_expand(int on, int32_t num, int32_t den) {
    s_ws_dome_on = (on != 0);
    // The factor is the inverse of the narrowing: 16:9 gives 48/36. Only displays wider than 4:3
    // qualify; otherwise the pair becomes 1/1, which dome_step takes as nothing to do. The
    // unsigned product avoids signed overflow, and a result that wraps negative fails the d4 > 0
    // test.
    const int32_t d4 = int32_t(uint32_t(den) * 4u);
    const int64_t n3 = 3 * int64_t(num);
    if (d4 > 0 && d4 < n3) {
        s_ws_dome_num = int32_t(n3);
        s_ws_dome_den = d4;
    } else {
        s_ws_dome_num = s_ws_dome_den = 1;
    }
}

void gte_ws_configure_dome_sites(const uint32_t* sites, int count) {
    if (count < 0 || !sites) count = 0;
    if (count > k_dome_sites_max) count = k_dome_sites_max;
    // Dropping the top three bits makes the cached, uncached and low views of an address equal:
    // 0x80012340 and 0xA0012340 both become 0x00012340. Entries beyond the 32nd are ignored.
    for (int i = 0; i < count; i++) s_ws_dome_call_sites[i] = sites[i] & 0x1FFFFFFFu;
    s_ws_dome_call_sites_n = count;
}

// Switching on clears the table, while switching off keeps it so that it can still be dumped. A
// threshold of 0 or less leaves the previous one in force.
void gte_dome_probe(int on, int32_t threshold) {
    s_dome_probe_on = on ? 1 : 0;
    if (threshold > 0) s_dome_probe_thr = threshold;
    if (on) std::memset(s_dome_probe, 0, sizeof s_dome_probe);
}

// Fills the arrays in step and returns the number of entries written. Any array may be null, and
// the table itself is not cleared. The sites are raw return addresses, 8 above the call addresses
// that the dome list is matched with.
int gte_dome_probe_dump(uint32_t* sites, uint32_t* counts, uint32_t* maxima, int capacity) {
    if (capacity < 1) return 0;
    int n = 0;
    for (const DomeProbeEntry& e : s_dome_probe) {
        if (n >= capacity) break;
        if (!e.count) continue;
        if (sites) sites[n] = e.site;
        if (counts) counts[n] = e.count;
        if (maxima) maxima[n] = e.max_sz;
        n++;
    }
    return n;
}

// ---- widescreen decision per projected vertex ----

static inline int64_t scale(int64_t p, int32_t num, int32_t den) { return p * num / den; }

static void sz_stats_take(uint16_t sz3) {
    if (sz3 < s_ws_sz_min) s_ws_sz_min = sz3;
    if (sz3 > s_ws_sz_max) s_ws_sz_max = sz3;
    s_ws_sz_n++;
}

static int64_t dome_step(int64_t p, uint16_t sz3) {
    // Nothing is scaled or counted when the factor is 1/1 or the picture is presented as native
    // 4:3.
    if (s_ws_dome_num == s_ws_dome_den || g_psx_gpu_ops.ws_present_native_43()) return p;
    if (!s_gte_replay_sandbox) sz_stats_take(sz3);
    // Only depths at or beyond the threshold are widened, so near geometry passing through here
    // keeps its X.
    if (sz3 >= s_ws_far_threshold) {
        p = scale(p, s_ws_dome_num, s_ws_dome_den);
        if (!s_gte_replay_sandbox) s_ws_sz_far++;
    }
    return p;
}

static bool at_dome_site() {
    if (s_ws_dome_call_sites_n <= 0) return false;
    // On MIPS a call returns past its delay slot, so the call itself sits 8 bytes earlier: a
    // return address of 0x80010008 stands for a call at 0x80010000, masked to 0x00010000.
    const uint32_t site = (s_gte_caller_ra - 8) & 0x1FFFFFFFu;
    for (int i = 0; i < s_ws_dome_call_sites_n; i++)
        if (s_ws_dome_call_sites[i] == site) return true;
    return false;
}

static void dome_probe_note(uint16_t sz3) {
    if (!s_dome_probe_on || sz3 < s_dome_probe_thr) return;
    DomeProbeEntry* pick = nullptr;
    for (DomeProbeEntry& e : s_dome_probe)
        if (e.count && e.site == s_gte_caller_ra) {
            pick = &e;
            break;
        }
    // A free slot is taken only after the whole table was searched for the site, so that a site
    // never occupies two slots. Once the table is full, new sites are dropped.
    if (!pick)
        for (DomeProbeEntry& e : s_dome_probe)
            if (!e.count) {
                pick = &e;
                break;
            }
    if (!pick) return;
    pick->count++;
    pick->site = s_gte_caller_ra;
    if (sz3 > pick->max_sz) pick->max_sz = sz3;
}

namespace Vandrel::GTE {

void gte_set_caller_ra(uint32_t ra) { s_gte_caller_ra = ra; }

// Returns X narrowed, unchanged or widened. The first branch is the ordinary narrowing; native 4:3
// presentation, a 1/1 aspect and listed dome sites bypass it and can only reach the dome step.
int64_t gte_ws_scale_projection(int64_t p, uint16_t sz3) {
    const bool ratio_active = s_ws_xnum != s_ws_xden;
    if (ratio_active && !g_psx_gpu_ops.ws_present_native_43() && !at_dome_site()) {
        if (!s_ws_suppress) {
            // With 3/4 an offset of 100.0 from the centre becomes 75.0. The 64-bit product is
            // divided last, so precision is lost only in the final truncation towards zero.
            p = scale(p, s_ws_xnum, s_ws_xden);
        } else {
            if (!s_gte_replay_sandbox) sz_stats_take(sz3);
            // Suppression spares only the far vertices: anything nearer than the threshold is
            // still narrowed.
            if (sz3 < s_ws_far_threshold) {
                p = scale(p, s_ws_xnum, s_ws_xden);
            } else {
                if (!s_gte_replay_sandbox) s_ws_sz_far++;
                if (s_ws_dome_on) p = dome_step(p, sz3);
            }
        }
    } else if (s_ws_dome_on) {
        p = dome_step(p, sz3);
    }
    if (!s_gte_replay_sandbox) dome_probe_note(sz3);
    return p;
}

static inline int32_t clamp_precise(int64_t v) {
    // Limits 16.16 positions to about -4096..4096 pixels, which keeps them inside int32_t.
    return int32_t(v < -0x10000000LL ? -0x10000000LL : v > 0x0FFFFFFFLL ? 0x0FFFFFFFLL : v);
}

static void geom_record(int64_t x, int64_t y, uint32_t sxy) {
    if (s_speculative_depth || !s_geom_enabled || !s_geom_cache) return;
    const int32_t sx = int16_t(sxy), sy = int16_t(sxy >> 16);
    // The outermost values -1024 and 1023 are left out because that is where SX and SY saturate,
    // so such a vertex may really lie far outside the grid.
    if (sx < -1023 || sx > 1022 || sy < -1023 || sy > 1022) return;
    // The offset of 1024 makes both indices non-negative. Screen position (0, 0) is cell 1024 *
    // 2048 + 1024 = 2098176.
    GeomCell& cell = s_geom_cache[uint32_t(sy + 1024) * k_geom_side + uint32_t(sx + 1024)];
    const int32_t px = int32_t(uint32_t(uint64_t(x))), py = int32_t(uint32_t(uint64_t(y)));
    // The first vertex of a generation claims the cell. A later one with the same position changes
    // nothing; one with a different fraction marks the cell ambiguous until the generation moves
    // on, since a lookup by pixel could not tell them apart.
    if (cell.generation != s_geom_generation) {
        cell.x = px;
        cell.y = py;
        cell.ambiguous = 0;
        cell.generation = s_geom_generation;
    } else if (cell.x != px || cell.y != py) {
        cell.ambiguous = 1;
    }
}

void gte_note_projected_vertex(int64_t x, int64_t y, uint16_t sz3, uint32_t sxy) {
    if (s_gte_replay_sandbox) return;
    pgxp_gte_push_sxy(clamp_precise(x), clamp_precise(y), sz3, sxy);
    geom_record(x, y, sxy);
}

void gte_nclip_note(int32_t mac0, uint32_t sxy0, uint32_t sxy1, uint32_t sxy2) {
    s_nclip_last_native = mac0;
    // Cleared ahead of every early return, so a sign left by an earlier triangle cannot answer for
    // this one.
    s_nclip_last_precise_valid = 0;
    if (!g_psx_gpu_ops.ws_precise_nclip_enabled() || s_speculative_depth || s_gte_replay_sandbox) return;
    int32_t x[3], y[3];
    const uint32_t w[3] = {sxy0, sxy1, sxy2};
    // All three vertices need a precise position matching their packed word. A single miss counts
    // one fallback and leaves the branch to the integer sign.
    for (int i = 0; i < 3; i++)
        if (!pgxp_get_gte_sxy_checked(i, w[i], 1, &x[i], &y[i])) {
            s_nclip_fallbacks++;
            return;
        }
    s_nclip_precise_hits++;
    // Expands to the same expression as the integer NCLIP, only on 16.16 positions, so the signs
    // are directly comparable.
    const int64_t c = (int64_t(x[1]) - x[0]) * (int64_t(y[2]) - y[0]) - (int64_t(y[1]) - y[0]) * (int64_t(x[2]) - x[0]);
    s_nclip_last_precise_sign = c < 0 ? 0xFF : c > 0 ? 1 : 0;
    s_nclip_last_precise_valid = 1;
    // An integer area of 0 with a nonzero precise area counts as a disagreement too; thin
    // triangles can round to exactly that.
    if ((c < 0 && mac0 >= 0) || (c > 0 && mac0 <= 0)) s_nclip_disagreements++;
}

}  // namespace Vandrel::GTE

// ---- geometry-correction grid ----

static void geom_advance_generation() {
    // Raising the generation empties the whole grid without touching its cells. When the counter
    // wraps, the cells must really be cleared, or positions from long ago could match a reused
    // number; 0 is skipped because it marks an unrecorded cell.
    if (++s_geom_generation == 0) {
        if (s_geom_cache) std::memset(s_geom_cache, 0, sizeof(GeomCell) * k_geom_cells);
        s_geom_generation = 1;
    }
}

void gte_geometry_correction_set(int on) {
    s_geom_lookups = s_geom_hits = s_geom_miss_unrec = s_geom_miss_ambig = 0;
    if (on) {
        s_geom_enabled = 1;
        // The grid is allocated once and kept when correction is switched off. If the allocation
        // fails, the feature stays disabled.
        if (!s_geom_cache) s_geom_cache = static_cast<GeomCell*>(std::calloc(k_geom_cells, sizeof(GeomCell)));
        if (!s_geom_cache) s_geom_enabled = 0;
    } else {
        s_geom_enabled = 0;
    }
    // Advanced on either change, so positions recorded before the switch cannot be returned after
    // it.
    geom_advance_generation();
    g_psx_gpu_ops.pgxp_rederive_enable();
}

int gte_geometry_correction_enabled() { return s_geom_enabled; }

void gte_geometry_correction_stats(uint32_t* lookups, uint32_t* hits, uint32_t* miss_unrec, uint32_t* miss_ambig) {
    if (lookups) *lookups = s_geom_lookups;
    if (hits) *hits = s_geom_hits;
    if (miss_unrec) *miss_unrec = s_geom_miss_unrec;
    if (miss_ambig) *miss_ambig = s_geom_miss_ambig;
}

uint32_t gte_geometry_correction_hits() { return s_geom_hits; }

// Refusals for speculation, a disabled grid or a position out of range are not counted. Past those
// checks, each lookup ends as a hit, an unrecorded miss or an ambiguous miss, so the three add up
// to the lookups.
int gte_geometry_correction_lookup(uint32_t packed, int32_t* x, int32_t* y) {
    if (s_speculative_depth || !s_geom_enabled || !s_geom_cache) return 0;
    const int32_t sx = int16_t(packed), sy = int16_t(packed >> 16);
    if (sx < -1024 || sx > 1023 || sy < -1024 || sy > 1023) return 0;
    s_geom_lookups++;
    const GeomCell& cell = s_geom_cache[uint32_t(sy + 1024) * k_geom_side + uint32_t(sx + 1024)];
    if (cell.generation != s_geom_generation) {
        s_geom_miss_unrec++;
        return 0;
    }
    if (cell.ambiguous) {
        s_geom_miss_ambig++;
        return 0;
    }
    s_geom_hits++;
    if (x) *x = cell.x;
    if (y) *y = cell.y;
    return 1;
}

// ---- precise NCLIP ----

int gte_nclip_precise_bltz(uint32_t v) {
    // The precise sign is used only if the tested value equals the last MAC0 result. Anything else
    // gets the ordinary sign-bit test, as it would on the console. A precise area of 0 does not
    // branch.
    if (s_nclip_last_precise_valid && int32_t(v) == s_nclip_last_native) return s_nclip_last_precise_sign == 0xFF;
    return int(v >> 31);
}

void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements) {
    if (hits) *hits = s_nclip_precise_hits;
    if (fallbacks) *fallbacks = s_nclip_fallbacks;
    if (disagreements) *disagreements = s_nclip_disagreements;
}

// ---- precision timeline ----

void gte_precision_timeline_invalidate() {
    pgxp_invalidate_all();
    // The grid refuses both recording and lookup while speculation lasts, so its invalidation can
    // wait until the outermost end.
    if (s_speculative_depth)
        s_speculative_timeline_invalidated = 1;
    else
        geom_advance_generation();
}

// Calls may nest. Only the outermost one resets the pending invalidation, and each level opens its
// own pgxp suppression, which the matching end closes.
void gte_precision_speculative_begin() {
    if (s_speculative_depth == 0) s_speculative_timeline_invalidated = 0;
    s_speculative_depth++;
    pgxp_suppress_begin();
}

void gte_precision_speculative_end() {
    // An end without a begin is ignored; otherwise the depth would turn negative and count as
    // speculation.
    if (s_speculative_depth == 0) return;
    pgxp_suppress_end();
    if (--s_speculative_depth == 0 && s_speculative_timeline_invalidated) {
        geom_advance_generation();
        s_speculative_timeline_invalidated = 0;
    }
}

int gte_precision_load_word(uint32_t addr, uint32_t value, int32_t* x, int32_t* y, uint16_t* depth) {
    if (s_speculative_depth) return 0;
    return pgxp_load_precise_word(addr, value, x, y, depth);
}

void gte_precision_store_word(uint32_t addr, uint32_t r) {
    // Only data registers 12-15, the SXY queue, hold screen positions worth tracking.
    if (s_gte_replay_sandbox || r < 12 || r > 15) return;
    pgxp_store_gte_reg(addr, r);
}

void gte_precision_tracking_set(int on) { pgxp_set_enabled(on); }
void gte_precision_invalidate_word() {}

// ---- replay sandbox ----

int gte_replay_side_effects_begin() {
    // The sandbox does not nest. A caller that receives 0 did not open it and must not call the
    // end function, which would close it for the one that did.
    if (s_gte_replay_sandbox) return 0;
    s_gte_replay_sandbox = 1;
    s_gte_replay_saved_caller_ra = s_gte_caller_ra;
    pgxp_suppress_begin();
    return 1;
}

uint32_t gte_replay_side_effects_end() {
    if (!s_gte_replay_sandbox) return 0;
    pgxp_suppress_end();
    s_gte_replay_sandbox = 0;
    // Replayed projections overwrite the caller address, so the one saved at the start is put back
    // and also returned.
    s_gte_caller_ra = s_gte_replay_saved_caller_ra;
    return s_gte_caller_ra;
}

int gte_replay_sandbox_active() { return s_gte_replay_sandbox; }

// ---- diagnostics without content ----

static int empty_json(char* buf, uint32_t size) {
    // Leaves a valid empty string when there is room for the terminator, and reports zero length.
    if (buf && size) buf[0] = '\0';
    return 0;
}

uint32_t gte_rtp_ring_total() { return 0; }
uint32_t gte_latch_total() { return 0; }
uint32_t gte_intpl_ring_total() { return 0; }
int gte_rtp_ring_dump_json(char* buf, uint32_t size) { return empty_json(buf, size); }
int gte_intpl_ring_dump_json(char* buf, uint32_t size) { return empty_json(buf, size); }
int gte_latch_dump_json(char* buf, uint32_t size) { return empty_json(buf, size); }
int gte_fstat_dump_json(char* buf, uint32_t size) { return empty_json(buf, size); }
uint64_t gte_get_exec_count() { return 0; }
