/*
 * Pins down which changes to a GameConfig alter overlay_codegen_config_hash and which do not. One
 * fixed number anchors the empty configuration; the other two tests copy a filled one, apply one
 * change and compare with the hash of the unchanged configuration. A change belongs in same when
 * it must keep the hash and in differ when it must alter it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "config/overlay_codegen_hash.h"

using namespace VandrelV4;

namespace {

// Every hashed list empty and every hashed number zero.
GameConfig zero_config() {
    GameConfig c;
    // Cleared by hand so that both lists are empty whatever GameConfig puts in them by default.
    c.cull_screen_w_imms.clear();
    c.cull_screen_h_imms.clear();
    return c;
}

// A configuration with something in every hashed segment.
GameConfig busy_config() {
    GameConfig c;
    c.sprite_tag_funcs = {0x80010000, 0x80020000};
    c.cull_bias_sites = {0x80030000, 0x80031000, 0x80032000};
    c.backdrop_unsquash_funcs = {0x80040000};
    c.auto_backdrop = true;
    c.cull_guard_pixels = 16;
    c.signed_x_bound_sites = {{0x80050000, 0x3C010000}, {0x80050010, 0x3C020000}};
    // These two entries differ only in the last field, so a sort by address alone could leave them
    // as given, and the reversed list would then hash differently.
    c.cull_keep_sites = {{0x80060000, 0x2A000000, 1}, {0x80060000, 0x2A000000, 0}};
    c.cull_angle_sites = {{0x80070008, 0x24010010}, {0x80070000, 0x24010010}};
    c.aspect_cone_sites = {{0x80080010, 0x28000000, 5, 1, 2, 3, 4, true}, {0x80080000, 0x28000000, 5, 1, 2, 3, 4, false}};
    c.aspect_cone_queue_capacities = {1, 2, 3};
    c.patches = {{"a", 0x80090000, 1, 2, "n"}, {"b", 0x80090004, 3, 4, ""}};
    c.load_charge_batch = true;
    c.load_charge_batch_funcs = {0x800A0000, 0x800A1000};
    return c;
}

TEST(OverlayCodegenHash, KnownValueOfTheEmptyConfiguration) {
    // The tests below compare hashes with each other and could still pass if the whole algorithm
    // changed; the fixed number catches that.
    EXPECT_EQ(overlay_codegen_config_hash(zero_config()), 0x254F5263u);
}

TEST(OverlayCodegenHash, OrderAndRepeatsOfSetsDoNotCount) {
    const GameConfig base = busy_config();
    const uint32_t h = overlay_codegen_config_hash(base);
    // Patch addresses count without their segment bits: 0x80090000 and 0x00090000 both reduce to
    // 0x00090000. The last two changes touch only fields that are left out of the hash.
    const std::function<void(GameConfig&)> same[] = {
        [](GameConfig& c) { std::reverse(c.cull_bias_sites.begin(), c.cull_bias_sites.end()); },
        [](GameConfig& c) { c.sprite_tag_funcs.push_back(c.sprite_tag_funcs[0]); },
        [](GameConfig& c) { std::reverse(c.signed_x_bound_sites.begin(), c.signed_x_bound_sites.end()); },
        [](GameConfig& c) { std::reverse(c.cull_keep_sites.begin(), c.cull_keep_sites.end()); },
        [](GameConfig& c) { std::reverse(c.aspect_cone_sites.begin(), c.aspect_cone_sites.end()); },
        [](GameConfig& c) { std::reverse(c.patches.begin(), c.patches.end()); },
        [](GameConfig& c) { std::reverse(c.load_charge_batch_funcs.begin(), c.load_charge_batch_funcs.end()); },
        [](GameConfig& c) { c.patches[0].address = 0x00090000; },  // same physical site
        [](GameConfig& c) { c.patches[0].id = "other", c.patches[0].note = "changed"; },
        [](GameConfig& c) { c.name = "renamed", c.hot_funcs = {1, 2}, c.native_wide = false, c.bg2d_cap_site = 9; },
    };
    for (size_t i = 0; i < std::size(same); ++i) {
        GameConfig c = base;
        same[i](c);
        EXPECT_EQ(overlay_codegen_config_hash(c), h) << "change " << i;
    }
}

TEST(OverlayCodegenHash, EveryHashedSegmentCounts) {
    const GameConfig base = busy_config();
    const uint32_t h = overlay_codegen_config_hash(base);
    // A repeat in load_charge_batch_funcs counts, though the order of that list does not, while a
    // repeat in sprite_tag_funcs is ignored.
    const std::function<void(GameConfig&)> differ[] = {
        // The labels keep the lists apart.
        [](GameConfig& c) { c.cull_range_sites.push_back(c.cull_bias_sites.back()), c.cull_bias_sites.pop_back(); },
        [](GameConfig& c) { c.load_charge_batch_funcs.push_back(c.load_charge_batch_funcs[0]); },
        [](GameConfig& c) { c.cull_screen_h_imms.push_back(0xF0); },
        [](GameConfig& c) { c.auto_screen_x = true; },
        [](GameConfig& c) { c.bg2d_init_func = 0x80000000; },
        [](GameConfig& c) { c.cull_activation_guard_pixels = 1; },
        [](GameConfig& c) { c.cull_keep_sites[0].result = 0; },
        [](GameConfig& c) { c.cull_angle_sites.pop_back(); },
        [](GameConfig& c) { c.aspect_cone_sites[0].queue_guard = false; },
        [](GameConfig& c) { c.aspect_cone_queue_type_masks[2] = 1; },
        [](GameConfig& c) { c.patches[1].replacement = 5; },
        [](GameConfig& c) { c.load_charge_batch = false; },
        [](GameConfig& c) { c.mod_function_entry_funcs = {0x80000000}; },
    };
    for (size_t i = 0; i < std::size(differ); ++i) {
        // Each change must really alter the copy: setting a field to the value it already has
        // would give an equal hash and fail here.
        GameConfig c = base;
        differ[i](c);
        EXPECT_NE(overlay_codegen_config_hash(c), h) << "change " << i;
    }
}

}  // namespace
