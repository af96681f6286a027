/*
 * Pins, character for character, the text that stands for a resolved plan and the hash taken of
 * it. The records are built in memory, so no manifest or catalogue is involved. The source disc
 * comes first, then packages with their features and options, then writes, overlays, derived
 * discs, plug-ins and resources. Whole strings are compared, because a changed separator, number
 * base or order would give the same plan another id.
 */
#include <gtest/gtest.h>

#include "mods/mod_plan_id.h"

namespace plan_id_tests {

using namespace VandrelV4;

namespace {

ModFeature feature(const char* id, bool default_enabled, bool legacy = false) {
    ModFeature f;
    f.id = id;
    f.default_enabled = default_enabled;
    f.legacy = legacy;
    return f;
}

ModOption option(const char* feature, const char* id, const char* default_value) {
    ModOption o;
    o.feature = feature;
    o.id = id;
    o.default_value = default_value;
    return o;
}

}  // namespace

TEST(PlanId, HexAndFingerprint) {
    EXPECT_EQ(hex_bytes({}), "");
    // Each byte takes two lower-case digits, zeros included; without the padding, different byte
    // lists could read alike.
    EXPECT_EQ(hex_bytes({0x0A, 0x00, 0xFF, 0x5c}), "0a00ff5c");
    EXPECT_EQ(fingerprint_text("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(PlanId, EmptyPlanIsTheSourceDiscLine) {
    const std::string text = canonical_resolution({}, {}, {}, {}, {}, {}, {}, "0123abcd");
    EXPECT_EQ(text, "source_disc=0123abcd\n");
    EXPECT_EQ(fingerprint_text(text), "506c7a42014306d95ca07d8040e1baf99de558103272760a385444075422af74");
}

TEST(PlanId, CanonicalTextOfAFullPlan) {
    ModPackage alpha;  // legacy package: one implicit feature, state and values on the selection
    alpha.id = "alpha";
    alpha.version = "1.0.0";
    alpha.features = {feature("legacy", false, true)};
    // Both options hang on the implicit feature, but their values are looked up on the selection
    // itself: speed is saved as 3 and mode falls back to fast.
    alpha.options = {option("legacy", "speed", "2"), option("legacy", "mode", "fast")};

    ModPackage beta;  // explicit features; options listed in manifest order under their feature
    beta.id = "beta";
    beta.version = "2.1.0";
    beta.features = {feature("gfx", true), feature("snd", false)};
    beta.options = {option("snd", "volume", "5"), option("gfx", "scale", "1"), option("snd", "mute", "false")};

    ModPackage gamma;  // no saved selection: every default
    gamma.id = "gamma";
    gamma.version = "0.1.0";
    gamma.features = {feature("x", true)};
    gamma.options = {option("x", "o", "d")};

    std::map<std::string, ModSelection> selections;
    selections["alpha"].enabled = true;
    selections["alpha"].values["speed"] = "3";
    // The explicit flag lets the saved false beat the feature's default of true. scale has no
    // saved value and prints its default, even with gfx off.
    ModFeatureSelection& gfx = selections["beta"].features["gfx"];
    gfx.enabled = false;
    gfx.enabled_explicit = true;
    ModFeatureSelection& snd = selections["beta"].features["snd"];
    snd.enabled = true;  // not written explicitly: the default holds
    snd.values["volume"] = "7";

    std::vector<ModResolution::Write> writes(3);
    writes[0] = {ModPatchTarget::main_exe, 0x80010000, {0x0A, 0x00}, {0xFF, 0x10}, {}, "alpha", "legacy"};
    // The new bytes sit in fields, each at its offset inside the six guarded bytes: 0 holds aa, 4
    // holds bb cc. In the text each field ends with a comma.
    writes[1] = {ModPatchTarget::disc_raw, 0x930, {1, 2, 3, 4, 5, 6}, {}, {{0, {0xAA}}, {4, {0xBB, 0xCC}}}, "beta",
                 "gfx"};
    writes[2] = {ModPatchTarget::disc_user, 0, {0x01}, {0x02}, {}, "beta", "snd"};
    std::vector<ModResolution::Overlay> overlays(2);
    // The payload bytes stay out of the text; the two strings after them go in, and an empty one
    // leaves two colons in a row.
    overlays[0] = {ModPatchTarget::disc_user, 0x10, {1}, "s1", "", "beta", "gfx"};
    overlays[1] = {ModPatchTarget::disc_raw, 0, {2}, "s2", "e2", "beta", "gfx"};
    // The path /p/d.vcdiff does not reach the text, so the id does not depend on where the delta
    // lies. The size prints in decimal, unlike the addresses.
    const std::vector<ModResolution::DerivedDisc> derived = {{"vcdiff", "/p/d.vcdiff", "p", 1234, "o", "alpha"}};
    const std::vector<ModResolution::Plugin> plugins = {{"fps.unlock", "beta", "gfx"}};
    // Here the path does count, byte for byte: the space and the UTF-8 letter pass through without
    // escaping.
    const std::vector<ModResolution::Resource> resources = {{"beta", "gfx", "tex", "/home/u/tex pack/\xc3\xa9.png"}};

    const std::string text = canonical_resolution({&alpha, &beta, &gamma}, selections, writes, overlays, derived,
                                                  plugins, resources, "d15c");
    EXPECT_EQ(text,
              "source_disc=d15c\n"
              "alpha@1.0.0\n"
              "feature:legacy=enabled\n"
              "feature:legacy:speed=3\n"
              "feature:legacy:mode=fast\n"
              "beta@2.1.0\n"
              "feature:gfx=disabled\n"
              "feature:gfx:scale=1\n"
              "feature:snd=disabled\n"
              "feature:snd:volume=7\n"
              "feature:snd:mute=false\n"
              "gamma@0.1.0\n"
              "feature:x=enabled\n"
              "feature:x:o=d\n"
              "main_exe@80010000:0a00>ff10:alpha:legacy\n"
              "sparse_disc_raw@930:guard=010203040506:owned=0=aa,4=bbcc,:beta:gfx\n"
              "disc_user@0:01>02:beta:snd\n"
              "disc_user_overlay@10:s1::beta:gfx\n"
              "disc_raw_overlay@0:s2:e2:beta:gfx\n"
              "derived_disc:vcdiff:p:1234:o:alpha\n"
              "plugin:fps.unlock:beta:gfx\n"
              "resource:beta:gfx:tex=/home/u/tex pack/\xc3\xa9.png\n");
}

}  // namespace plan_id_tests
