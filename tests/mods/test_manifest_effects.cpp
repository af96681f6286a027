/*
 * Checks how a manifest's overlays, plugins, derived discs and constraints are read: what is
 * stored in the package, and which message and line a broken rule gives. Small builders put the
 * manifest text together, and the tests pass it to the fixture's helpers or straight to
 * ModPackageManager::read_manifest. The expected messages contain line numbers, so a line added to
 * a shared piece of text shifts the numbers after it. The last two tests cover keys that are only
 * reported on stderr and a file refused for its size.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/toml_file.h"
#include "tests/mods/manifest_fixture.h"

namespace manifest_effects_tests {

using namespace VandrelV4;
using namespace manifest_fixture;
namespace fs = std::filesystem;

namespace {

// The SHA-256 of "hello", the content of hello.bin below, so an overlay with this digest passes
// the payload checksum. The two must change together.
const std::string k_hello_sha = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
// Has the right form, 64 lowercase hex digits, but does not match hello.bin. It serves where only
// the form matters and in the row that must fail the checksum.
const std::string k_other_sha = "d9298a10d1b0735837dc4bd85dac641b0f3cef27a47e5d53a54f2f3f5b2fcffa";
// Pairs of file name and content. empty.bin is there for the empty payload rule, since an absent
// file gives a different message.
const Files k_payloads = {{"hello.bin", "hello"}, {"empty.bin", ""}, {"patch.vcdiff", "delta"}};

// Seven lines by default: four keys, then a [[target]] table of three. `top` goes between them
// because a key written after [[target]] would belong to that table.
std::string head(int format_version, const std::string& disc_sha = k_hello_sha, const std::string& top = "") {
    return "format_version = " + std::to_string(format_version) +
           "\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"Pkg\"\n" + top + "[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" +
           disc_sha + "\"\n";
}

const std::string k_features = R"(
[[feature]]
id = "f"
name = "F"
[[feature]]
id = "g"
name = "G"
[[option]]
feature = "f"
id = "speed"
label = "Speed"
type = "integer"
min = 0
max = 4
default = 2
[[option]]
feature = "f"
id = "slow"
label = "Slow"
type = "integer"
min = 0
max = 4
default = 1
[[option]]
feature = "f"
id = "on"
label = "On"
type = "boolean"
[[option]]
feature = "g"
id = "mode"
label = "Mode"
type = "choice"
default = "a"
[[option.choice]]
value = "a"
label = "A"
[[option.choice]]
value = "b"
label = "B"
)";

std::string overlay(const std::string& body) {
    return "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 4096\nfile = \"hello.bin\"\n" + body + "\n";
}

std::string overlay_sha(const std::string& extra = "") { return overlay("sha256 = \"" + k_hello_sha + "\"\n" + extra); }

// `top` holds top-level keys, which must come before the first table.
std::string legacy(int format_version, const std::string& top = "") {
    return "format_version = " + std::to_string(format_version) +
           "\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"Pkg\"\n" + top + k_target +
           "[[option]]\nid = \"v\"\nlabel = \"V\"\ntype = \"integer\"\nmin = 0\nmax = 3\ndefault = 0\n";
}

std::string derived(const std::string& body) {
    return "[[derived_disc]]\npatch = \"patch.vcdiff\"\npatch_sha256 = \"" + k_hello_sha + "\"\noutput_sha256 = \"" +
           k_other_sha + "\"\n" + body + "\n";
}

std::string constraint(const std::string& body) { return "[[constraint]]\nfeature = \"f\"\n" + body + "\n"; }

}  // namespace

TEST(ManifestEffects, OverlaysPluginsAndDerivedDiscsAreStored) {
    // In the first overlay, order has to come before [overlay.when]: TOML gives a key to the
    // latest table header, so further down it would be read as a condition. The value "3" is valid
    // because speed runs from 0 to 4.
    const Result r = read(head(5) + k_features +
                              overlay_sha("expected_sha256 = \"" + k_other_sha + "\"\norder = 7\n[overlay.when]\nspeed = \"3\"\n"
                                          "[overlay.when_feature]\npackage = \"base\"\nfeature = \"x\"\nenabled = false\n") +
                              overlay_sha() + "[[plugin]]\nfeature = \"g\"\nid = \"psx.cd-speed\"\nwhen_option = \"mode\"\n"
                                              "when_value = \"b\"\n[[plugin]]\nfeature = \"g\"\nid = \"psx.cd-speed\"\n",
                          k_payloads);
    ASSERT_TRUE(r.ok) << r.error;
    const ModPackage& p = r.package;
    ASSERT_EQ(p.overlays.size(), 2u);
    EXPECT_EQ(p.overlays[0].target, ModPatchTarget::disc_user);
    EXPECT_EQ(p.overlays[0].offset, 4096u);
    EXPECT_EQ(p.overlays[0].file, p.directory / "hello.bin");
    // The size is taken from the file, the five bytes of "hello"; no manifest key gives it.
    EXPECT_EQ(p.overlays[0].payload_size, 5u);
    EXPECT_EQ(p.overlays[0].expected_sha256, k_other_sha);
    EXPECT_EQ(p.overlays[0].order, 7);
    // Conditions are stored as option id to value text, whether they come from [overlay.when] or,
    // as for the plugin below, from when_option and when_value.
    EXPECT_EQ(p.overlays[0].conditions.at("speed"), "3");
    EXPECT_TRUE(p.overlays[0].has_when_feature);
    EXPECT_FALSE(p.overlays[0].when_feature_enabled);
    EXPECT_FALSE(p.overlays[1].has_when_feature);
    // Without a when_feature table this flag stays true, so it means something only together with
    // has_when_feature.
    EXPECT_TRUE(p.overlays[1].when_feature_enabled);
    EXPECT_EQ(p.overlays[1].order, 1);  // no order: its index in the array
    ASSERT_EQ(p.plugins.size(), 2u);  // the same id twice is kept, registered or not
    EXPECT_EQ(p.plugins[0].conditions.at("mode"), "b");
    // Plugins take their index in their own array, so counting starts at 0 again despite the two
    // overlays.
    EXPECT_EQ(p.plugins[0].order, 0);
    EXPECT_EQ(p.plugins[1].order, 1);

    // derived_disc is refused in a package with [[feature]], so this half needs the legacy text.
    // No kind is given, which makes "vcdiff" below the default.
    const Result d = read(legacy(1) + derived("when_option = \"v\"\nwhen_value = \"2\"\noutput_size = 10"), k_payloads);
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.package.derived_discs.size(), 1u);
    EXPECT_EQ(d.package.derived_discs[0].kind, "vcdiff");
    EXPECT_EQ(d.package.derived_discs[0].patch, d.package.directory / "patch.vcdiff");
    EXPECT_EQ(d.package.derived_discs[0].when_option, "v");
    EXPECT_EQ(d.package.derived_discs[0].output_size, 10);
}

// Some rows break two rules and so fix the order of the checks. The patch "/abs" comes with the
// digest "x", and the path is reported; the patch "p" is not among the payloads, but its digest
// "x" is reported first. Other rows simply end at the broken key, as the keys after it are not yet
// missed.
TEST(ManifestEffects, MalformedEffectsNameTheirRule) {
    // The same digest as k_hello_sha in capitals, so letter case is the only thing wrong with it.
    const std::string upper = "2CF24DBA5FB0A30E26E83B2AC5B9E29E1B161E5C1FA7425E73043362938B9824";
    expect_rule_messages(
        {
            {legacy(5, "overlay = []\n"), "line 5: overlay = an array: disc overlays require explicit "
                "[[feature]] ownership"},
            {head(5) + k_features + "[[overlay]]\nfeature = \"zz\"\n", "line 49: feature = \"zz\": overlay "
                "references unknown feature (no [[feature]] has that id)"},
            {head(5) + k_features + "[[overlay]]\nfeature = \"f\"\ntarget = \"disc\"\n",
             "line 50: target = \"disc\": overlay target must be disc_raw or disc_user"},
            {head(5) + k_features + "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = -2\n",
             "line 51: offset = -2: overlay offset is negative"},
            {head(5) + k_features + "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"../hello.bin\"\n",
             "line 52: file = \"../hello.bin\": overlay file path is unsafe (a relative path inside the "
             "package, without '..')"},
            {head(5) + k_features + "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"/etc/hostname\"\n",
             "line 52: file = \"/etc/hostname\": overlay file path is unsafe (a relative path inside the "
             "package, without '..')"},
            {head(5) + k_features + overlay("sha256 = \"" + upper + "\""), "line 53: sha256 = "
                "\"2CF24DBA5FB0A30E26E83B2AC5B9E29E1B161E5C1FA7425E73043362938B9824\": overlay hashes must "
                "be lowercase SHA-256 (64 of 0-9 and a-f)"},
            {head(5) + k_features + overlay_sha("expected_sha256 = \"abc\""), "line 54: expected_sha256 = "
                "\"abc\": overlay hashes must be lowercase SHA-256 (64 of 0-9 and a-f)"},
            {head(5) + k_features + "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\nfile = \"empty.bin\"\n"
                                    "sha256 = \"" + k_hello_sha + "\"\n",
             "line 52: file = \"empty.bin\": overlay payload is empty"},
            {head(5) + k_features + overlay("sha256 = \"" + k_other_sha + "\""), "line 53: sha256 = "
                "\"d9298a10d1b0735837dc4bd85dac641b0f3cef27a47e5d53a54f2f3f5b2fcffa\": overlay payload "
                "checksum failed"},
            {head(3) + k_features + overlay_sha("[overlay.when_feature]\npackage = \"a\"\nfeature = \"b\"\nenabled = true\n"),
             "line 1: format_version = 3: overlay when_feature requires format_version 4"},
            {head(4) + k_features +
                 overlay_sha("[overlay.when_feature]\npackage = \"a\"\nfeature = \"b\"\nenabled = true\nversion = \"1\"\n"),
             "line 58: version = \"1\": overlay when_feature has unknown field: version"},
            {head(4) + k_features + overlay_sha("[overlay.when_feature]\npackage = \"A\"\nfeature = \"b\"\nenabled = true\n"),
             "line 55: package = \"A\": overlay when_feature references an invalid id (1 to 96 characters "
             "of a-z, 0-9, '-', '.' and '_', not beginning or ending with '.')"},
            {head(4) + k_features + overlay_sha("when_option = \"mode\"\nwhen_value = \"a\"\n"),
             "line 54: when_option = \"mode\": overlay references unknown option \"mode\""},
            {head(5, "") + k_features + overlay_sha(),
             "line 5: target = an array: feature disc overlays require an exact disc_sha256 on every [[target]]"},
            {head(5) + "[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + upper + "\"\n" + k_features + overlay_sha(),
             "line 5: target = an array: feature disc overlays require an exact disc_sha256 on every [[target]]"},
            {legacy(5) + "[[plugin]]\nid = \"p\"\n", "line 14: plugin = an array: plugins require explicit "
                "[[feature]] ownership"},
            {head(4) + k_features + "[[plugin]]\nfeature = \"f\"\nid = \"p\"\n", "line 1: format_version = "
                "4: plugins require format_version 5"},
            {head(5) + k_features + "[[plugin]]\nfeature = \"zz\"\nid = \"p\"\n", "line 49: feature = "
                "\"zz\": plugin references unknown feature (no [[feature]] has that id)"},
            {head(5) + k_features + "[[plugin]]\nfeature = \"f\"\nid = \".p\"\n", "line 50: id = \".p\": "
                "invalid plugin id (1 to 96 characters of a-z, 0-9, '-', '.' and '_', not beginning or "
                "ending with '.')"},
            {head(5) + k_features + "[[plugin]]\nfeature = \"f\"\nid = \"p\"\nwhen_option = \"speed\"\nwhen_value = \"5\"\n",
             "line 52: when_value = \"5\": plugin condition has invalid option value \"5\" for speed"},
            {head(5) + k_features + derived("output_size = 1"),
             "line 48: derived_disc = an array: derived_disc is a legacy conversion artifact and may not be "
             "used by feature-style packages"},
            {legacy(1) + derived("output_size = 1\nkind = \"vcdiff3\""), "line 19: kind = \"vcdiff3\": "
                "derived_disc kind must be vcdiff"},
            {legacy(1) + "[[derived_disc]]\npatch = \"/abs\"\npatch_sha256 = \"x\"\noutput_size = 1\noutput_sha256 = \"x\"\n",
             "line 15: patch = \"/abs\": derived_disc patch path is unsafe (a relative path inside the "
             "package, without '..')"},
            {legacy(1) + "[[derived_disc]]\npatch = \"p\"\npatch_sha256 = \"x\"\noutput_size = 1\noutput_sha256 = \"x\"\n",
             "line 16: patch_sha256 = \"x\": derived_disc hashes must be lowercase SHA-256 (64 of 0-9 and a-f)"},
            {legacy(1) + derived("output_size = 0"), "line 18: output_size = 0: derived_disc output_size "
                "must be positive"},
            {legacy(1) + derived("output_size = 1\nwhen_option = \"w\"\nwhen_value = \"1\""),
             "line 19: when_option = \"w\": derived_disc references unknown option \"w\""},
            {legacy(1) + "[[derived_disc]]\npatch = \"missing.vcdiff\"\npatch_sha256 = \"" + k_hello_sha +
                 "\"\noutput_size = 1\noutput_sha256 = \"" + k_hello_sha + "\"\n",
             "line 15: patch = \"missing.vcdiff\": derived_disc patch asset is missing: missing.vcdiff"},
        },
        k_payloads);
}

TEST(ManifestEffects, OverlayPayloadThatCannotBeOpenedNamesTheFile) {
    const Result r = read(head(5) + k_features +
                          "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\nfile = \"gone.bin\"\n"
                          "sha256 = \"" + k_hello_sha + "\"\n");
    EXPECT_FALSE(r.ok);
    // The message holds the full path of the absent file, which depends on where the fixture put
    // the package, so it is built from r.path instead of standing in the table above.
    EXPECT_EQ(message(r), "line 52: file = \"gone.bin\": cannot open " +
                              (fs::path(r.path).parent_path() / "gone.bin").string() + " (missing)");
}

// A check for mere existence would accept the folder; this test requires the patch to be a file.
// The name and content pairs that read() takes cannot describe a folder, so the package is laid
// out by hand.
TEST(ManifestEffects, DerivedDiscPatchThatIsAFolderIsMissing) {
    TempDir dir;
    fs::create_directory(dir.file("delta"));
    write_file(dir.file("manifest.toml"), legacy(1) + "[[derived_disc]]\npatch = \"delta\"\npatch_sha256 = \"" +
                                              k_hello_sha + "\"\noutput_size = 1\noutput_sha256 = \"" + k_hello_sha + "\"\n");
    ModPackage p;
    std::string error;
    EXPECT_FALSE(ModPackageManager::read_manifest(dir.file("manifest.toml"), p, &error));
    // The message starts with the manifest's path and ends with the patch as the manifest writes
    // it, not with its full path.
    EXPECT_EQ(error,
              dir.file("manifest.toml") + ": line 15: patch = \"delta\": derived_disc patch asset is missing: delta");
}

TEST(ManifestEffects, ConstraintsAreReadAndChecked) {
    // speed defaults to 2 and slow to 1, so nonincreasing holds in the order listed. The second
    // constraint asks for mode "b" while mode defaults to "a", and the manifest is still accepted.
    const Result r = read(head(4) + k_features +
                          constraint("kind = \"ordered_integer\"\ndirection = \"nonincreasing\"\noptions = [\"speed\", \"slow\"]") +
                          constraint("kind = \"requires_feature\"\nrequires_feature = \"g\"\nrequires_option = \"mode\"\n"
                                     "requires_value = \"b\""));
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.package.constraints.size(), 2u);
    EXPECT_EQ(r.package.constraints[0].direction, ModConstraintDirection::nonincreasing);
    EXPECT_EQ(r.package.constraints[1].kind, ModConstraintKind::requires_feature);
    EXPECT_EQ(r.package.constraints[1].requires_value, "b");

    const std::string ordered = "kind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n";
    // The message about defaults has no line; it concerns two options together and names them by
    // label, Speed and Slow. Constraints need format_version 3 and the requires_feature kind needs
    // 4. requires_option is looked up in the required feature g, not in f, and "c" fails because
    // mode offers only "a" and "b".
    expect_rule_messages({
        {head(2) + k_features + constraint(ordered + "options = [\"speed\", \"slow\"]"),
         "line 1: format_version = 2: constraints require format_version 3"},
        {head(3) + k_features + "[[constraint]]\nfeature = \"zz\"\nkind = \"ordered_integer\"\n",
         "line 49: feature = \"zz\": constraint references unknown feature (no [[feature]] has that id)"},
        {head(3) + k_features + constraint("kind = \"ordered_integer\"\ndirection = \"up\"\noptions = [\"speed\", \"slow\"]"),
         "line 51: direction = \"up\": ordered_integer direction must be nondecreasing or nonincreasing"},
        {head(3) + k_features + constraint(ordered + "options = [\"speed\"]"), "line 52: options = an "
            "array: ordered_integer requires at least two options"},
        {head(3) + k_features + constraint(ordered + "options = [\"speed\", \"on\"]"),
         "line 52: options = an array: ordered_integer must reference same-feature integer options (\"on\" is none)"},
        {head(3) + k_features + constraint(ordered + "options = [\"slow\", \"speed\", \"slow\"]"),
         "line 52: options = an array: ordered_integer contains a duplicate option \"slow\""},
        {head(3) + k_features + constraint(ordered + "options = [\"speed\", \"slow\"]"),
         "constraint defaults are invalid: Speed must be less than or equal to Slow"},
        {head(3) + k_features + constraint("kind = \"requires_feature\"\nrequires_feature = \"g\""),
         "line 1: format_version = 3: requires_feature constraints require format_version 4"},
        {head(3) + k_features + constraint("kind = \"forbids_feature\""), "line 50: kind = "
            "\"forbids_feature\": unknown constraint kind (ordered_integer or requires_feature)"},
        {head(4) + k_features + constraint("kind = \"requires_feature\"\nrequires_feature = \"zz\""),
         "line 51: requires_feature = \"zz\": requires_feature references unknown feature (no [[feature]] "
         "has that id)"},
        {head(4) + k_features + constraint("kind = \"requires_feature\"\nrequires_feature = \"g\"\nrequires_option = \"mode\""),
         "line 52: requires_option = \"mode\": requires_feature option constraint requires both "
         "requires_option and requires_value"},
        {head(4) + k_features +
             constraint("kind = \"requires_feature\"\nrequires_feature = \"g\"\nrequires_option = \"x\"\nrequires_value = \"a\""),
         "line 52: requires_option = \"x\": requires_feature references unknown option"},
        {head(4) + k_features +
             constraint("kind = \"requires_feature\"\nrequires_feature = \"g\"\nrequires_option = \"mode\"\nrequires_value = \"c\""),
         "line 53: requires_value = \"c\": requires_feature references invalid option value"},
    });
}

// Unknown keys and lenient keys of another type do not fail the manifest:
// each kind is one line, however many there are, with the first ten and a
// count of the rest.
TEST(ManifestEffects, UnknownAndLenientKeysAreNamedInOneLineEach) {
    std::string many_keys;
    // The ids run from k100000 to k199999, all with six digits, so their order as text is also
    // their order as numbers.
    for (int i = 0; i < 100000; ++i) many_keys += "k" + std::to_string(100000 + i) + " = 1\n";
    std::string many_features, hidden_notes;
    for (int i = 0; i < 12; ++i) {
        many_features += "[[feature]]\nid = \"h" + std::to_string(10 + i) + "\"\nname = \"H\"\nhidden = 1\n";
        if (i < 10)
            hidden_notes += "line " + std::to_string(51 + 4 * i) + ": hidden = 1 is not true or false, so it is taken "
                                                                    "as false; ";
    }
    // Names are listed in text order, not file order: manifest.extra comes ahead of the k keys
    // written above it. An unknown table counts as one name and its own keys are not listed, so
    // the second row has 100001 names, of which ten are shown and 99991 counted.
    const struct {
        std::string top, tables;
        std::string unknown, lenient;  // the line's names; empty: no line
    } cases[] = {
        {"colour = 3\n", "[[palette]]\nx = 1\n[[plugin]]\nfeature = \"f\"\nid = \"p\"\npriority = 2\n",
         "manifest.colour; manifest.palette; plugin[0].priority", ""},
        {many_keys, "[extra]\na = 1\nb = 2\n",
         "manifest.extra; manifest.k100000; manifest.k100001; manifest.k100002; manifest.k100003; manifest.k100004; "
         "manifest.k100005; manifest.k100006; manifest.k100007; manifest.k100008; and 99991 more",
         ""},
        {"", many_features, "", hidden_notes + "and 2 more"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        const Result r = read(head(5, k_hello_sha, c.top) + k_features + c.tables);
        // The capture has to end before the ASSERT below, which can leave the test and would then
        // keep stderr captured.
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(r.ok) << r.error;
        std::string want;
        // An empty list means that the whole line must be absent. When both are present, the
        // unknown keys come first.
        if (!c.unknown.empty())
            want += "vandrel: " + r.path + ": not known, so ignored (check the spelling): " + c.unknown + "\n";
        if (!c.lenient.empty())
            want += "vandrel: " + r.path + ": not taken as written (each key's rule says what is taken): " +
                    c.lenient + "\n";
        EXPECT_EQ(log, want);
    }
}

TEST(ManifestEffects, OversizedManifestIsRefusedBeforeParsing) {
    TempDir dir;
    const std::string path = dir.file("manifest.toml");
    {
        // 100 MB: a valid head, then comment lines the parser would have to read.
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string start = k_head + k_target;
        std::fwrite(start.data(), 1, start.size(), f);
        // With its line break each line is 1024 bytes, so 100 * 1024 of them make 104857600 bytes,
        // exactly 100 << 20, and the head comes on top.
        const std::string line(1023, '#');
        for (int i = 0; i < 100 * 1024; ++i) std::fprintf(f, "%s\n", line.c_str());
        // Closing writes out the buffered lines, without which file_size below could return too
        // little.
        std::fclose(f);
    }
    // A failed or partial write shows here and not as a puzzling mismatch in the message.
    ASSERT_GE(fs::file_size(path), 100u << 20);
    ModPackage p;
    std::string error;
    EXPECT_FALSE(ModPackageManager::read_manifest(path, p, &error));
    // Size and limit are both taken at run time, so a changed limit needs no edit here while it
    // stays below the file's size.
    EXPECT_EQ(error, path + ": " + std::to_string(fs::file_size(path)) + " bytes, larger than the " +
                         std::to_string(k_toml_config_max_bytes) + "-byte limit");
}

}  // namespace manifest_effects_tests
