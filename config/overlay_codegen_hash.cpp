/*
 * Feeds the chosen settings into one running 32-bit state and returns that state. Plain word lists
 * are sorted and stripped of repeats first; lists of records are copied, sorted by a key and keep
 * their repeats. Labels separate the groups, and counts stand before the lists that can vary in
 * length, so values cannot slide from one group into the next. The sequence of calls, the label
 * texts and the word widths are all part of the result: changing one changes the hash for the same
 * settings.
 */
#include "config/overlay_codegen_hash.h"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <vector>

namespace VandrelV4 {

namespace {

// FNV-1a over a little-endian byte stream of labels and words.
struct ConfigHash {
    uint32_t state = 0x811C9DC5u;

    // The xor comes before the multiply, as FNV-1a requires, and the product wraps modulo 2^32.
    void byte(uint8_t b) { state = (state ^ b) * 0x01000193u; }
    void u32(uint32_t v) {
        // Shifting the value, not copying its memory, makes the bytes the same on every host:
        // 0x01020304 goes in as 04, 03, 02, 01.
        for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void flag(bool v) { u32(v ? 1u : 0u); }
    void label(std::string_view text) {
        for (char c : text) byte(static_cast<uint8_t>(c));
        // The closing zero marks where a label ends, so "ab" then "c" differs from "a" then "bc".
        byte(0);
    }
    // A list whose order and repeats carry no meaning.
    void words(std::string_view name, std::vector<uint32_t> list) {
        label(name);
        // The list came in by value, so sorting leaves the configuration as it was. The count is
        // taken after the repeats go: {5, 3, 5} is hashed as 2, 3, 5.
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        u32(static_cast<uint32_t>(list.size()));
        for (uint32_t w : list) u32(w);
    }
};

template <typename Site, typename Key>
std::vector<Site> sorted_by(const std::vector<Site>& sites, Key key) {
    std::vector<Site> copy = sites;
    std::sort(copy.begin(), copy.end(), [&key](const Site& a, const Site& b) { return key(a) < key(b); });
    return copy;
}

}  // namespace

uint32_t overlay_codegen_config_hash(const GameConfig& c) {
    ConfigHash h;
    // Goes in before any setting, so editing this text gives the same configuration another hash.
    h.label("vandrel-overlay-config-v1");

    h.words("sprite_tag_funcs", c.sprite_tag_funcs);
    h.words("mod_function_entry_funcs", c.mod_function_entry_funcs);
    h.words("cull_bias", c.cull_bias_sites);
    h.words("cull_range", c.cull_range_sites);
    h.words("cull_a1", c.cull_a1_sites);
    h.words("cull_screen_x", c.cull_screen_x_sites);
    h.words("cull_slti", c.cull_slti_sites);
    h.words("cull_slti_lower", c.cull_slti_lower_sites);
    h.words("cull_bltz", c.cull_bltz_sites);
    h.words("cull_negsub", c.cull_negsub_sites);
    h.words("cull_vxrange", c.cull_vxrange_sites);
    h.words("cull_depth", c.cull_depth_sites);
    h.words("cull_plane_nx", c.cull_plane_nx_sites);
    h.words("cull_xclip_load", c.cull_xclip_load_sites);
    h.words("cull_nclip_keep", c.cull_nclip_keep_sites);
    h.words("cull_nclip_exact", c.cull_nclip_exact_sites);
    h.words("cull_branch_keep", c.cull_branch_keep_sites);
    h.words("cull_w_imms", c.cull_screen_w_imms);
    h.words("cull_h_imms", c.cull_screen_h_imms);
    h.words("backdrop_x", c.backdrop_x_sites);
    h.words("backdrop_unsquash", c.backdrop_unsquash_funcs);

    h.label("flags");
    // These scalars have no names of their own in the stream; their position alone tells them
    // apart.
    h.flag(c.auto_screen_x);
    h.flag(c.auto_backdrop);
    h.u32(c.bg2d_init_func);
    h.i32(c.cull_guard_pixels);
    h.i32(c.cull_activation_guard_pixels);

    h.label("signed_x_bounds");
    h.u32(static_cast<uint32_t>(c.signed_x_bound_sites.size()));
    for (const auto& s : sorted_by(c.signed_x_bound_sites, [](const auto& s) { return std::tuple(s.address, s.expected); })) {
        h.u32(s.address);
        h.u32(s.expected);
    }

    h.label("cull_keep");
    h.u32(static_cast<uint32_t>(c.cull_keep_sites.size()));
    for (const auto& s : sorted_by(c.cull_keep_sites, [](const auto& s) {
             // The result joins the key so that records equal in address and expected word still
             // have a fixed order. The unsigned cast puts negative results after positive ones,
             // which does no harm as only a fixed order is needed.
             return std::tuple(s.address, s.expected, static_cast<uint32_t>(s.result));
         })) {
        h.u32(s.address);
        h.u32(s.expected);
        h.i32(s.result);
    }

    h.label("cull_angle");
    h.u32(static_cast<uint32_t>(c.cull_angle_sites.size()));
    for (const auto& s : sorted_by(c.cull_angle_sites, [](const auto& s) { return std::tuple(s.address, s.expected); })) {
        h.u32(s.address);
        h.u32(s.expected);
    }

    h.label("aspect_cone");
    h.u32(static_cast<uint32_t>(c.aspect_cone_sites.size()));
    for (const auto& s : sorted_by(c.aspect_cone_sites, [](const auto& s) { return std::tuple(s.address, s.expected); })) {
        h.u32(s.address);
        h.u32(s.expected);
        h.i32(s.cosine_threshold);
        h.i32(s.object_reg);
        h.i32(s.x_reg);
        h.i32(s.z_reg);
        h.i32(s.y_reg);
        h.flag(s.queue_guard);
    }
    h.u32(c.aspect_cone_forward_addr);
    h.i32(c.aspect_cone_object_type_offset);
    h.i32(c.aspect_cone_object_reg);
    h.i32(c.aspect_cone_x_reg);
    h.i32(c.aspect_cone_z_reg);
    h.i32(c.aspect_cone_y_reg);
    h.i32(c.aspect_cone_hysteresis_pixels);
    h.i32(c.aspect_cone_queue_reserve);
    // These three go in as they stand, unsorted, so swapping two entries changes the hash.
    for (uint32_t a : c.aspect_cone_queue_count_addrs) h.u32(a);
    for (int32_t n : c.aspect_cone_queue_capacities) h.i32(n);
    for (uint32_t m : c.aspect_cone_queue_type_masks) h.u32(m);

    // Segment aliases of one address are one patch site.
    h.label("instruction_patches");
    h.u32(static_cast<uint32_t>(c.patches.size()));
    for (const auto& p : sorted_by(c.patches, [](const auto& p) {
             // The mask drops the top three address bits, so 0x80010000 and 0xA0010000 both become
             // 0x00010000. The key and the hashed word must use the same mask, or aliases would
             // sort differently.
             return std::tuple(p.address & 0x1FFFFFFFu, p.expected, p.replacement);
         })) {
        h.u32(p.address & 0x1FFFFFFFu);
        h.u32(p.expected);
        h.u32(p.replacement);
    }

    // Sorted but not de-duplicated: a repeated function is batched twice.
    h.label("load_charge_batch");
    h.flag(c.load_charge_batch);
    std::vector<uint32_t> batch = c.load_charge_batch_funcs;
    std::sort(batch.begin(), batch.end());
    h.u32(static_cast<uint32_t>(batch.size()));
    for (uint32_t w : batch) h.u32(w);

    return h.state;
}

}  // namespace VandrelV4
