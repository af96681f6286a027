// Guest instruction sites whose culling arithmetic is widened: the plain site
// lists, the keep sites with a forced result, the signed-X-bound LUI sites and
// the screen immediates that automatic detection recognises. Addresses are
// kept physical so that every segment alias of a site matches.
#include <cstdint>

#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_config.h"
#include "gpu/gpu_ws_sites.h"

namespace {

// Clearing the top three bits maps 0x80012340 and 0xA0012340 both to 0x00012340. Setters mask what
// they store and lookups mask the pc, so a new table has to do both or its sites will not match.
constexpr uint32_t k_phys_mask = 0x1FFFFFFFu;

// A keep site matches on the address and on the instruction word together; result is stored as 0
// or 1 whatever non-zero value was configured.
struct KeepSite {
    uint32_t address;
    uint32_t expected;
    int32_t result;
};

// A null array or a non-positive count gives 0, which empties the caller's list. Counts above 64
// are cut to 64 and the remaining entries ignored, which keeps the copies inside the fixed arrays.
int32_t clamp_count(const void* array, int count) {
    if (array == nullptr || count <= 0) return 0;
    return count > WS_SITES_MAX ? WS_SITES_MAX : count;
}

// The nine plain lists, one per kind of widened instruction.
enum CullList : int {
    LIST_BIAS,
    LIST_SLTI,
    LIST_RANGE,
    LIST_SLTI_LOWER,
    LIST_NEGSUB,
    LIST_VXRANGE,
    LIST_DEPTH,
    LIST_PLANE_NX,
    LIST_XCLIP_LOAD,
    // Sizes ws_explicit_lists, so it has to stay the last enumerator.
    CULL_LISTS
};
struct SiteList {
    uint32_t sites[WS_SITES_MAX];
    // Number of valid entries; whatever lies in sites beyond it is stale and must not be read.
    int32_t n;
};

}  // namespace

static SiteList ws_explicit_lists[CULL_LISTS];

static KeepSite ws_cull_keep_sites[WS_SITES_MAX];
static int32_t ws_cull_keep_n = 0;
static uint32_t ws_signed_bound_addr[WS_SITES_MAX];
static uint32_t ws_signed_bound_expected[WS_SITES_MAX];
static int32_t ws_signed_bound_count = 0;

// These defaults are repeated in ws_cull_sites_reset, and the two have to stay equal for a reset
// to restore the start-up state.
static int32_t ws_cull_w_imms[WS_CULL_IMMS_MAX] = {320, 321};
static int32_t ws_cull_w_n = 2;
static int32_t ws_cull_h_imms[WS_CULL_IMMS_MAX] = {224, 241};
static int32_t ws_cull_h_n = 2;

// Zeroing the counts is enough to forget the sites, since lookups stop at the count. The
// immediates need real values instead, because their setter takes an empty list to mean "leave as
// is".
void ws_cull_sites_reset() {
    for (SiteList& l : ws_explicit_lists) l.n = 0;
    ws_cull_keep_n = 0;
    ws_signed_bound_count = 0;
    const int32_t w[] = {320, 321}, h[] = {224, 241};
    gpu_ws_set_cull_imms(w, 2, h, 2);
}

// Sums the plain, keep and signed-bound sites. The screen immediates are not included, so the
// total can be 0 while they are set.
int32_t ws_cull_site_total() {
    int32_t total = ws_cull_keep_n + ws_signed_bound_count;
    for (const SiteList& l : ws_explicit_lists) total += l.n;
    return total;
}

// Replaces the whole list rather than adding to it, so a null or empty argument clears it. The
// hook refresh comes last, once the new list is in place.
static void set_list(CullList list, const uint32_t* addresses, int count) {
    SiteList& l = ws_explicit_lists[list];
    l.n = clamp_count(addresses, count);
    for (int32_t i = 0; i < l.n; i++) l.sites[i] = addresses[i] & k_phys_mask;
    ws_refresh_interp_hooks();
}

// Linear search over at most 64 entries; the order of the sites does not matter and a duplicate is
// harmless.
static int in_list(CullList list, uint32_t pc) {
    const SiteList& l = ws_explicit_lists[list];
    pc &= k_phys_mask;
    for (int32_t i = 0; i < l.n; i++)
        if (l.sites[i] == pc) return 1;
    return 0;
}

// Each of the three lists is replaced on its own, so passing null for one clears that one instead
// of keeping it.
void gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int nbias, const uint32_t* slti, int nslti,
                                    const uint32_t* range, int nrange) {
    set_list(LIST_BIAS, bias, nbias);
    set_list(LIST_SLTI, slti, nslti);
    set_list(LIST_RANGE, range, nrange);
}
void gpu_ws_set_slti_lower_cull_sites(const uint32_t* a, int n) { set_list(LIST_SLTI_LOWER, a, n); }
void gpu_ws_set_negsub_cull_sites(const uint32_t* a, int n) { set_list(LIST_NEGSUB, a, n); }
void gpu_ws_set_vxrange_cull_sites(const uint32_t* a, int n) { set_list(LIST_VXRANGE, a, n); }
void gpu_ws_set_depth_cull_sites(const uint32_t* a, int n) { set_list(LIST_DEPTH, a, n); }
void gpu_ws_set_plane_nx_sites(const uint32_t* a, int n) { set_list(LIST_PLANE_NX, a, n); }
void gpu_ws_set_xclip_load_sites(const uint32_t* a, int n) { set_list(LIST_XCLIP_LOAD, a, n); }

int psx_ws_is_cull_bias_site(uint32_t pc) { return in_list(LIST_BIAS, pc); }
int psx_ws_is_cull_slti_site(uint32_t pc) { return in_list(LIST_SLTI, pc); }
int psx_ws_is_cull_range_site(uint32_t pc) { return in_list(LIST_RANGE, pc); }
int psx_ws_is_cull_slti_lower_site(uint32_t pc) { return in_list(LIST_SLTI_LOWER, pc); }
int psx_ws_is_cull_negsub_site(uint32_t pc) { return in_list(LIST_NEGSUB, pc); }
int psx_ws_is_cull_vxrange_site(uint32_t pc) { return in_list(LIST_VXRANGE, pc); }
int psx_ws_is_cull_depth_site(uint32_t pc) { return in_list(LIST_DEPTH, pc); }
int psx_ws_is_cull_plane_nx_site(uint32_t pc) { return in_list(LIST_PLANE_NX, pc); }
int psx_ws_is_cull_xclip_load_site(uint32_t pc) { return in_list(LIST_XCLIP_LOAD, pc); }

// The three arrays run in parallel and must each hold count entries. If any of them is null, the
// table ends up empty.
void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* expected, const int32_t* results,
                                int count) {
    ws_cull_keep_n = (expected && results) ? clamp_count(addresses, count) : 0;
    for (int32_t i = 0; i < ws_cull_keep_n; i++)
        ws_cull_keep_sites[i] = {addresses[i] & k_phys_mask, expected[i], results[i] != 0 ? 1 : 0};
    ws_refresh_interp_hooks();
}

// Returns 1 for a matching site even when no widening applies; the caller then finds its own
// guest_result in out. Requiring the word as well means a different instruction found at the same
// address is not treated as a site.
int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, uint32_t guest_result, uint32_t* out) {
    pc &= k_phys_mask;
    for (int32_t i = 0; i < ws_cull_keep_n; i++) {
        const KeepSite& s = ws_cull_keep_sites[i];
        if (s.address != pc || s.expected != word) continue;
        // With a stored result of 1, a margin of 53 yields 1 whatever the guest computed, while a
        // margin of 0 yields guest_result. A null out turns the call into a plain query.
        if (out) *out = psx_ws_x_margin() > 0 ? static_cast<uint32_t>(s.result) : guest_result;
        return 1;
    }
    return 0;
}

void gpu_ws_set_signed_x_bound_sites(const uint32_t* addresses, const uint32_t* expected, int count) {
    ws_signed_bound_count = expected ? clamp_count(addresses, count) : 0;
    for (int32_t i = 0; i < ws_signed_bound_count; i++) {
        ws_signed_bound_addr[i] = addresses[i] & k_phys_mask;
        ws_signed_bound_expected[i] = expected[i];
    }
    ws_refresh_interp_hooks();
}

// Only identifies the site: both the address and the instruction word must agree, as for the keep
// sites.
int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word) {
    pc &= k_phys_mask;
    for (int32_t i = 0; i < ws_signed_bound_count; i++)
        if (ws_signed_bound_addr[i] == pc && ws_signed_bound_expected[i] == word) return 1;
    return 0;
}

// The width and height lists are handled independently, and a list longer than 8 is cut to its
// first 8 values.
void gpu_ws_set_cull_imms(const int32_t* w, int nw, const int32_t* h, int nh) {
    if (w != nullptr && nw > 0) {
        ws_cull_w_n = nw > WS_CULL_IMMS_MAX ? WS_CULL_IMMS_MAX : nw;
        for (int32_t i = 0; i < ws_cull_w_n; i++) ws_cull_w_imms[i] = w[i];
    }
    if (h != nullptr && nh > 0) {
        ws_cull_h_n = nh > WS_CULL_IMMS_MAX ? WS_CULL_IMMS_MAX : nh;
        for (int32_t i = 0; i < ws_cull_h_n; i++) ws_cull_h_imms[i] = h[i];
    }
}

static int in_imms(const int32_t* imms, int32_t n, int32_t imm) {
    for (int32_t i = 0; i < n; i++)
        if (imms[i] == imm) return 1;
    return 0;
}

// The immediate arrives zero-extended, so it is compared as 0 to 65535. An instruction immediate
// of 0xFFFF is looked up as 65535, not as -1.
int psx_ws_is_cull_w_imm(uint16_t imm) { return in_imms(ws_cull_w_imms, ws_cull_w_n, imm); }
int ws_is_cull_h_imm(uint16_t imm) { return in_imms(ws_cull_h_imms, ws_cull_h_n, imm); }
