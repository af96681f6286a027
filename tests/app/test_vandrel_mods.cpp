// The demo's mod packages installed beside the real program: each selection
// changes the picture to its own known VRAM, the stock picture stays when none
// is chosen, and a clashing choice stops the start with the resolver's words.
#include <gtest/gtest.h>

#include "mods/mod_packages.h"
#include "mods/mod_plan_id.h"
#include "tests/app/vandrel_install.h"
#include "tests/app/xvfb_display.h"

namespace {

#ifdef DEMO_MODS_DIR

// VRAM CRC-32 at the end of the demo with each choice (they follow the demo's
// own picture, its texts translated by its table: a change of the demo
// changes them).
const char* const k_tint_vram = "\"0x8BD17F05\"";
const char* const k_logo_vram = "\"0x203A92F2\"";
const char* const k_derived_disc_vram = "\"0xFA176D76\"";

std::string report_value(const std::string& report_path, const std::string& name) {
    const std::string text = read_file(report_path);
    const std::string key = "\"" + name + "\": ";
    const size_t at = text.find(key);
    if (at == std::string::npos) return "(no " + name + ")";
    const size_t from = at + key.size();
    return text.substr(from, text.find_first_of(",}", from) - from);
}
std::string vram_crc(const std::string& report_path) { return report_value(report_path, "vram_crc32"); }
std::string ram_crc(const std::string& report_path) { return report_value(report_path, "ram_crc32"); }

struct Choice {
    bool tint, logo, clash, disc = false;
};

class DemoMods : public ::testing::Test {
protected:
    void SetUp() override {
        VandrelV4::ModPackageManager catalogue(fs::path(m_v.inst()) / "mods");
        for (const char* name : {"demo-tint", "demo-data", "demo-clash", "demo-disc"}) {
            std::string id, version, error;
            ASSERT_TRUE(catalogue.install_archive(fs::path(DEMO_MODS_DIR) / (std::string(name) + ".zip"), &id,
                                                  &version, &error))
                << error;
        }
    }

    void choose(const Choice& c) {
        VandrelV4::ModPackageManager catalogue(fs::path(m_v.inst()) / "mods");
        std::string error;
        ASSERT_TRUE(catalogue.scan(&error)) << error;
        ASSERT_TRUE(catalogue.set_feature_enabled("demo-tint", "tint", c.tint, &error)) << error;
        ASSERT_TRUE(catalogue.set_feature_enabled("demo-data", "logo", c.logo, &error)) << error;
        ASSERT_TRUE(catalogue.set_feature_enabled("demo-clash", "green", c.clash, &error)) << error;
        ASSERT_TRUE(catalogue.set_enabled("demo-disc", c.disc, &error)) << error;
        ASSERT_TRUE(catalogue.save_state(&error)) << error;
    }

    ChildRun play(const std::string& report, const std::vector<std::string>& env = {}) const {
        std::vector<std::string> all = env;
        all.push_back("PSX_RUN_REPORT=" + report);
        return m_v.run({"--game", DEMO_GAME_TOML, "--headless"}, all);
    }

    VandrelInstall m_v;
};

TEST_F(DemoMods, EachSelectionShowsItsPictureAndNoneShowsTheStockOne) {
    const std::string stock_report = m_v.logs() + "/stock.json";
    {
        VandrelInstall bare;  // no mods folder at all
        ChildRun r = bare.run({"--game", DEMO_GAME_TOML, "--headless"}, {"PSX_RUN_REPORT=" + stock_report});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::string stock = vram_crc(stock_report);

    choose({false, false, false});
    ChildRun none = play(m_v.logs() + "/none.json");
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(vram_crc(m_v.logs() + "/none.json"), stock);
    EXPECT_EQ(none.out.find("vandrel: applied mod plan"), std::string::npos);

    const struct {
        Choice choice;
        const char* vram;
    } cases[] = {{{true, false, false}, k_tint_vram}, {{true, true, false}, k_logo_vram}};
    for (const auto& c : cases) {
        choose(c.choice);
        const std::string report = m_v.logs() + "/mods.json";
        ChildRun r = play(report);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("vandrel: applied mod plan "), std::string::npos) << r.out;
        EXPECT_EQ(vram_crc(report), c.vram) << c.choice.logo;
        EXPECT_NE(vram_crc(report), stock);
    }
}

TEST_F(DemoMods, ClashingSelectionStopsTheStart) {
    choose({true, false, true});
    ChildRun r = play(m_v.logs() + "/clash.json");
    EXPECT_EQ(r.status, 1);
    const std::string head = "vandrel: cannot launch with selected mods: demo-tint/tint collides at main_exe:0x";
    const std::string tail = " with demo-clash/green\n";
    const size_t at = r.err.find(head);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n', at) + 1, r.err.find(tail, at) + tail.size()) << r.err;
}

// The resolver's problems, found at once, stand a line each, with the head.
TEST_F(DemoMods, EachProblemOfASelectionIsALineOfItsOwn) {
    fs::create_directories(m_v.inst() + "/mods/packages/rival/1.0.0");
    ASSERT_TRUE(write_file(m_v.inst() + "/mods/packages/rival/1.0.0/manifest.toml",
                           "format_version = 5\nid = \"rival\"\nversion = \"1.0.0\"\nname = \"Rival\"\n"
                           "conflicts = [\"demo-tint\", \"demo-data\"]\n[[target]]\ngame_id = \"VNDR-00001\"\n"
                           "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"));
    choose({true, true, false});
    const ChildRun r = play(m_v.logs() + "/rival.json");
    EXPECT_EQ(r.status, 1);
    for (const char* other : {"demo-tint", "demo-data"})
        EXPECT_TRUE(has_line(r.err, "vandrel: cannot launch with selected mods: rival conflicts with " +
                                        std::string(other)))
            << r.err;
    for (const std::string& line : lines_of(r.err))
        EXPECT_TRUE(line.rfind("vandrel: ", 0) == 0 || line.rfind("[xlate] ", 0) == 0) << r.err;
}

// Overlays without `order` take their index in the array: [none, none, 0]
// apply as first, third, second, so the second is the one refused where it
// disputes bytes with the third.
TEST_F(DemoMods, OverlaysWithoutOrderApplyInTheirPlaceInTheArray) {
    const std::string data = read_file(m_v.inst() + "/mods/packages/demo-data/1.0.0/manifest.toml");
    const size_t sha_at = data.find("disc_sha256 = \"");
    ASSERT_NE(sha_at, std::string::npos) << data;
    const std::string disc_sha = data.substr(sha_at, data.find('\n', sha_at) - sha_at);
    const fs::path dir = fs::path(m_v.inst()) / "mods/packages/ordp/1.0.0";
    fs::create_directories(dir);
    const std::string payloads[] = {"first", "second", "third!"};
    std::string manifest = "format_version = 5\nid = \"ordp\"\nversion = \"1.0.0\"\nname = \"Order\"\n"
                           "[[target]]\ngame_id = \"VNDR-00001\"\n" +
                           disc_sha + "\n[[feature]]\nid = \"f\"\nname = \"F\"\n[[feature]]\nid = \"g\"\nname = \"G\"\n";
    const struct {
        const char* feature;
        int offset;
        const char* order;
    } entries[] = {{"f", 0, ""}, {"g", 4096, ""}, {"f", 4096, "order = 0\n"}};
    for (int i = 0; i < 3; ++i) {
        const std::string file = "p" + std::to_string(i) + ".bin";
        ASSERT_TRUE(write_file((dir / file).string(), payloads[i]));
        manifest += std::string("[[overlay]]\nfeature = \"") + entries[i].feature +
                    "\"\ntarget = \"disc_user\"\noffset = " + std::to_string(entries[i].offset) + "\nfile = \"" +
                    file + "\"\nsha256 = \"" + VandrelV4::fingerprint_text(payloads[i]) + "\"\n" + entries[i].order;
    }
    ASSERT_TRUE(write_file((dir / "manifest.toml").string(), manifest));
    choose({false, false, false});
    {
        VandrelV4::ModPackageManager catalogue(fs::path(m_v.inst()) / "mods");
        std::string error;
        ASSERT_TRUE(catalogue.scan(&error)) << error;
        ASSERT_TRUE(catalogue.load_state(&error)) << error;
        ASSERT_TRUE(catalogue.set_feature_enabled("ordp", "f", true, &error)) << error;
        ASSERT_TRUE(catalogue.set_feature_enabled("ordp", "g", true, &error)) << error;
        ASSERT_TRUE(catalogue.save_state(&error)) << error;
    }
    ChildRun r = play(m_v.logs() + "/order.json");
    EXPECT_EQ(r.status, 1);
    // "second" and "third!" first differ at their first byte.
    EXPECT_TRUE(has_line(r.err, "vandrel: cannot launch with selected mods: ordp/g collides at disc_user:0x1000-0x1001 "
                                "with ordp/f"))
        << r.err;
}

// mods/state.toml as a user writes it: a package-level `enabled = false` on a
// package with features decides nothing (its features follow their own
// entries and defaults), which a line says, and the rewrite keeps it. A chosen
// package whose only version's manifest is refused is left out with a line
// and the game starts without it; with that version pinned, the start stops
// with the version and why.
TEST_F(DemoMods, AStateFileChoiceThatDecidesNothingIsNamedAndKept) {
    const std::string manifest = m_v.in_inst("mods/packages/demo-data/1.0.0/manifest.toml");
    std::string text = read_file(manifest);
    // A sound older version beside it, for the pinned case below.
    const std::string older = m_v.in_inst("mods/packages/demo-data/0.9.0");
    fs::copy(fs::path(manifest).parent_path(), older, fs::copy_options::recursive);
    std::string older_text = text;
    const size_t version_at = older_text.find("version = \"1.0.0\"");
    ASSERT_NE(version_at, std::string::npos) << text;
    ASSERT_TRUE(write_file(older + "/manifest.toml", older_text.replace(version_at, 17, "version = \"0.9.0\"")));
    fs::rename(older, m_v.logs() + "/aside");  // installed later
    const size_t at = text.find("name = \"Demo logo\"");
    ASSERT_NE(at, std::string::npos) << text;
    ASSERT_TRUE(write_file(manifest, text.replace(at, std::string("name = \"Demo logo\"").size(), "name = \"\"")));
    const std::string state_path = m_v.in_inst("mods/state.toml");
    const std::string state = "format_version = 2\n\n[[package]]\nid = \"demo-tint\"\nenabled = false\n\n"
                              "[[feature]]\npackage_id = \"demo-data\"\nid = \"logo\"\nenabled = true\n\n"
                              "[[feature]]\npackage_id = \"demo-clash\"\nid = \"green\"\nenabled = false\n";
    ASSERT_TRUE(write_file(state_path, state));

    ChildRun r = play(m_v.logs() + "/unused.json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r.err, "vandrel: mod package skipped: " + manifest + ": line 7: name = \"\": package name is "
                                "empty"))
        << r.err;
    EXPECT_TRUE(has_line(r.err, "vandrel: " + state_path +
                                    ": [[package]] \"demo-tint\" at line 3: enabled = false decides nothing for a "
                                    "package with features: each feature is on or off by the enabled of its own "
                                    "[[feature]] entry (or by its default); kept as written"))
        << r.err;
    EXPECT_TRUE(has_line(r.err, "vandrel: " + state_path +
                                    ": [[feature]] \"demo-data\" \"logo\" at line 7 chooses a package of which no "
                                    "version is installed (a version whose manifest is refused is left out): it "
                                    "takes no part, and the game starts without it"))
        << r.err;
    EXPECT_EQ(vram_crc(m_v.logs() + "/unused.json"), k_tint_vram);  // the tint by its default, no logo
    const std::string rewritten = read_file(state_path);
    EXPECT_NE(rewritten.find("[[package]]\nid = \"demo-tint\"\nenabled = false\n"), std::string::npos) << rewritten;
    EXPECT_NE(rewritten.find("[[feature]]\npackage_id = \"demo-data\"\nid = \"logo\"\nenabled = true\n"),
              std::string::npos)
        << rewritten;

    // The refused version pinned while another is installed: the choice
    // cannot be applied. Unpinned, the newest sound version is taken.
    fs::rename(m_v.logs() + "/aside", older);
    ASSERT_TRUE(write_file(state_path, state + "\n[[package]]\nid = \"demo-data\"\nversion = \"1.0.0\"\n"));
    ChildRun pinned = play(m_v.logs() + "/pinned.json");
    EXPECT_EQ(pinned.status, 1);
    EXPECT_TRUE(has_line(pinned.err,
                         "vandrel: cannot launch with selected mods: selected package/version is not installed: "
                         "demo-data: version \"1.0.0\", pinned at line 19 of " + state_path + ", was refused (" +
                             manifest + ": line 7: name = \"\": package name is empty); installed: 0.9.0"))
        << pinned.err;
    ASSERT_TRUE(write_file(state_path, state));
    ChildRun newest = play(m_v.logs() + "/newest.json");
    EXPECT_EQ(newest.status, 0) << newest.err;
    EXPECT_EQ(vram_crc(m_v.logs() + "/newest.json"), k_logo_vram);
}

// An option value of mods/state.toml is kept as the user wrote it (a number
// stays a number, in its own form), one the option does not allow stops the
// start by one rule whatever its type (a number out of range, a text, a
// float, a date, an array): the value as written, its own line and the
// option's rule. A feature id or option name the package does not have is
// named and kept, a float among them too.
TEST_F(DemoMods, AStateFileValueIsKeptAsWrittenAndEveryWrongNameIsNamed) {
    const std::string state_path = m_v.in_inst("mods/state.toml");
    const auto state = [](const std::string& red, const std::string& bleu) {
        return "format_version = 2\n\n[[feature]]\npackage_id = \"demo-tint\"\nid = \"tint\"\nenabled = true\n"
               "[feature.values]\n" + red + "\nbleu = " + bleu + "\n\n[[feature]]\npackage_id = \"demo-tint\"\n"
               "id = \"tintt\"\nenabled = true\n\n[[feature]]\npackage_id = \"demo-clash\"\nid = \"green\"\n"
               "enabled = false\n";
    };
    const auto unknown = [&](const std::string& bleu) {
        return "vandrel: " + state_path +
               ": not in the installed package, so it takes no part (kept as written): [[feature]] \"demo-tint\" "
               "\"tint\" at line 3: bleu = " + bleu + " at line 9: feature \"tint\" has no option \"bleu\" (its "
               "options: red); [[feature]] \"demo-tint\" \"tintt\" at line 11: \"demo-tint\" 1.0.0 has no feature "
               "\"tintt\" (its features: tint, blue-side)";
    };
    const struct {
        const char* red;
        const char* bleu;
        const char* refusal;  // null: the start goes on and the rewrite keeps the file as it was
    } cases[] = {
        {"red = 7", "3", nullptr},
        {"red = 0x10", "1.5e3", nullptr},
        {"red = +1_0", "1979-05-27", nullptr},
        {"red = \"7\"", "\"x\"", nullptr},
        {"red = 300", "3", "red = 300"},
        {"red = 0x12C", "3", "red = 0x12C"},
        {"red = \"300\"", "3", "red = \"300\""},
        {"red = \"0x10\"", "3", "red = \"0x10\""},
        {"red = true", "3", "red = true"},
        {"red = 1.0", "3", "red = 1.0"},
        {"red = inf", "3", "red = inf"},
        {"red = 1979-05-27", "3", "red = 1979-05-27"},
        {"red = 07:32:00", "3", "red = 07:32:00"},
        {"red = [1]", "3", "red = [1]"},
        {"red = { v = 1 }", "3", "red = { v = 1 }"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.red);
        ASSERT_TRUE(write_file(state_path, state(c.red, c.bleu)));
        ChildRun r = play(m_v.logs() + "/values.json");
        EXPECT_TRUE(has_line(r.err, unknown(c.bleu))) << r.err;
        EXPECT_EQ(read_file(state_path), state(c.red, c.bleu));
        if (!c.refusal) {
            EXPECT_EQ(r.status, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(has_line(r.err, "vandrel: cannot launch with selected mods: demo-tint/tint: invalid value for "
                                    "red: " + std::string(c.refusal) + " at line 8 of " + state_path +
                                    " (a whole number from 0 to 255)"))
            << r.err;
    }
}

// mods/state.toml as a user may write it, every TOML value type in every
// quoting, keys this program does not read, comments and an order of its
// own: a whole start reads it, names the keys it does not read in one line,
// and its rewrite is the file byte for byte.
TEST_F(DemoMods, AStateFileIsRewrittenByteForByteAsItWasWritten) {
    const std::string state_path = m_v.in_inst("mods/state.toml");
    const std::string text =
        "# the user's own comment\n"
        "format_version = 2\n"
        "note = \"mine\"  # a key of the user's\n"
        "zeta = 'z'\n"
        "alpha = 0b1010\n"
        "\n"
        "[[package]]\n"
        "id = \"demo-tint\"\n"
        "version = '1.0.0'\n"
        "enabled = false\n"
        "pinned_by = \"me\"\n"
        "\n"
        "[[feature]]\n"
        "package_id = \"demo-tint\"\n"
        "id = \"tint\"\n"
        "enabled = true\n"
        "colour = 3\n"
        "[feature.values]\n"
        "red = 0x1_0\n"
        "\"quoted key\" = \"basic \\t \\u00e9 \\\"q\\\" \\U0001F600\"\n"
        "'literal key' = 'literal \\n kept'\n"
        "\"\xC3\xA9\" = \"\xC3\xA9\"\n"
        "ml = \"\"\"\ntwo\nlines \\\n   joined\"\"\"\n"
        "esc = \"\"\"a\\\n  \xC3\xA9 after a line-ending backslash\"\"\"\n"
        "after = 0xFF\n"
        "mll = '''\nraw \\d ''\n'''\n"
        "empty = ''\n"
        "empty2 = \"\"\n"
        "f1 = 1.0\nf2 = -inf\nf3 = nan\nf4 = 6.02e+23\nf5 = 1_000.5\nf6 = -0.0\n"
        "i1 = +1_000\ni2 = 0o17\ni3 = -0\ni4 = -9223372036854775808\n"
        "b = false\n"
        "odt = 1979-05-27T07:32:00-08:00\nodt2 = 1979-05-27 07:32:00Z\nldt = 1979-05-27T00:32:00.999999\n"
        "ld = 1979-05-27\nlt = 00:32:00.5\n"
        "arr = [ 1, \"two\", [3.0, 'four'], { five = 5 } ]\n"
        "arr_ml = [\n  1, # one\n  2,\n]\n"
        "inl = { a = 1, \"b.c\" = 'x', d = { e = [] } }\n"
        "[feature.resources]\n"
        "music = 'C:\\music'\n"
        "\n"
        "[[feature]]\n"
        "package_id = \"demo-clash\"\n"
        "id = \"green\"\n"
        "enabled = false\n"
        "values.zz = 1\n"
        "values.aa = \"b\"\n"
        "\n"
        "[other]\n"
        "k = 1\n"
        "[[things]]\n"
        "x = 1";  // no line end at the end
    ASSERT_TRUE(write_file(state_path, text));
    const ChildRun r = play(m_v.logs() + "/as_written.json");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("mods unavailable"), std::string::npos) << r.err;
    EXPECT_TRUE(has_line(r.err, "vandrel: " + state_path +
                                    ": keys this program does not read, kept as written: note at line 3; zeta at "
                                    "line 4; alpha at line 5; other at line 67; things at line 69; [[package]] "
                                    "\"demo-tint\" at line 7: pinned_by at line 11; [[feature]] \"demo-tint\" "
                                    "\"tint\" at line 13: colour at line 17"))
        << r.err;
    EXPECT_EQ(read_file(state_path), text);
}

// A manifest of a hundred thousand unknown keys and an unknown table gives
// one line, with the first ten names and a count of the rest; its package
// still loads.
TEST_F(DemoMods, AManifestsUnknownKeysAreOneLineWithACount) {
    const std::string manifest = m_v.in_inst("mods/packages/demo-tint/1.0.0/manifest.toml");
    std::string keys;
    for (int i = 0; i < 100000; ++i) keys += "k" + std::to_string(100000 + i) + " = 1\n";
    const std::string text = read_file(manifest);
    const size_t target = text.find("[[target]]");
    ASSERT_NE(target, std::string::npos) << text;
    ASSERT_TRUE(write_file(manifest, text.substr(0, target) + keys + "[palette]\nred = 1\n" + text.substr(target)));
    choose({true, false, false});
    ChildRun r = play(m_v.logs() + "/keys.json");
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
    const std::string head = "vandrel: " + manifest + ": not known, so ignored (check the spelling): ";
    size_t lines = 0;
    for (const std::string& line : lines_of(r.err)) lines += line.find(manifest) != std::string::npos;
    EXPECT_EQ(lines, 1u);
    EXPECT_TRUE(has_line(r.err, head + "manifest.k100000; manifest.k100001; manifest.k100002; manifest.k100003; "
                                       "manifest.k100004; manifest.k100005; manifest.k100006; manifest.k100007; "
                                       "manifest.k100008; manifest.k100009; and 99991 more"))
        << r.err.substr(0, 2000);
    EXPECT_EQ(vram_crc(m_v.logs() + "/keys.json"), k_tint_vram);
}

// The derived disc is decoded once into the mods cache; the next start mounts
// the cached image without the decoder.
TEST_F(DemoMods, DerivedDiscIsDecodedOnceThenMountedFromTheCache) {
    choose({false, false, false, true});
    ChildRun first = play(m_v.logs() + "/first.json");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("vandrel: building derived disc for demo-disc...\n"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("; mounting private mod cache " + m_v.inst() + "/mods/cache/"), std::string::npos);
    EXPECT_EQ(vram_crc(m_v.logs() + "/first.json"), k_derived_disc_vram);

    ChildRun again = play(m_v.logs() + "/again.json", {"VANDREL_XDELTA3=" + m_v.inst() + "/no-decoder-here"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out.find("building derived disc"), std::string::npos);
    EXPECT_EQ(vram_crc(m_v.logs() + "/again.json"), k_derived_disc_vram);
}

// The cached image damaged after it was built (bytes the demo never reads, so
// that a run from it would still end): the next start says so, builds it
// again and plays the derived disc as built.
TEST_F(DemoMods, ADamagedCachedDiscIsBuiltAgainBeforeItIsMounted) {
    choose({false, false, false, true});
    ChildRun first = play(m_v.logs() + "/first.json");
    ASSERT_EQ(first.status, 0) << first.err;
    fs::path cached;
    for (const auto& e : fs::directory_iterator(m_v.inst() + "/mods/cache"))
        if (e.path().extension() == ".bin") cached = e.path();
    ASSERT_FALSE(cached.empty());
    const std::string built = read_file(cached.string());
    ASSERT_EQ(built.size() % 2352, 0u);
    // The error-correction bytes at the end of every sector.
    std::string damaged = built;
    for (size_t sector = 0; sector < damaged.size() / 2352; ++sector)
        for (size_t i = 2352 * sector + 2076; i < 2352 * (sector + 1); ++i) damaged[i] = char(~damaged[i]);
    ASSERT_TRUE(write_file(cached.string(), damaged));

    ChildRun again = play(m_v.logs() + "/again.json");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(has_line(again.err, "vandrel: cached derived disc " + cached.string() +
                                        " of demo-disc is damaged (its SHA-256 is not the declared one); building it "
                                        "again"))
        << again.err;
    EXPECT_NE(again.out.find("vandrel: building derived disc for demo-disc...\n"), std::string::npos) << again.out;
    EXPECT_EQ(vram_crc(m_v.logs() + "/again.json"), k_derived_disc_vram);
    EXPECT_TRUE(read_file(cached.string()) == built);
}

// A package whose patch decodes to more than it declares (here: its declared
// size halved): the decoder is stopped at that size, the start stops with the
// reason, and the cache keeps nothing of it.
TEST_F(DemoMods, ADerivedDiscLargerThanDeclaredIsStoppedAtTheDeclaredSize) {
    fs::path manifest;
    for (const auto& e : fs::recursive_directory_iterator(m_v.inst() + "/mods/packages/demo-disc"))
        if (e.path().filename() == "manifest.toml") manifest = e.path();
    ASSERT_FALSE(manifest.empty());
    std::string text = read_file(manifest.string());
    const std::string key = "output_size = ";
    const size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos) << text;
    const size_t end = text.find('\n', at);
    const unsigned long declared = std::stoul(text.substr(at + key.size(), end - at - key.size())) / 2;
    text.replace(at, end - at, key + std::to_string(declared));
    ASSERT_TRUE(write_file(manifest.string(), text));
    choose({false, false, false, true});

    ChildRun r = play(m_v.logs() + "/big.json");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("demo-disc: derived disc has the wrong output size (the decoder wrote past the declared " +
                         std::to_string(declared) + " bytes and was stopped)"),
              std::string::npos)
        << r.err;
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(m_v.inst() + "/mods/cache", ec) || !fs::exists(m_v.inst() + "/mods/cache"));
}

// A save taken with mods on (from the save-state menu of the window) and loaded
// by the next start under the same plan: the run ends as the saving run ended,
// with the executable writes put back after the restore.
TEST_F(DemoMods, ASaveWithModsOnRepeatsTheRunWhenLoadedUnderTheSamePlan) {
    REQUIRE_XVFB_DISPLAY(display);
    choose({true, true, false});
    const std::string script = m_v.logs() + "/script.txt";
    // Keys are let go again inside the menu: a key held on would count as a pad
    // button and keep the demo playing.
    write_file(script,
               "100 key down F7\n100+100 key up F7\n100+300 key down S\n100+400 key up S\n"
               "100+600 key down Escape\n100+700 key up Escape\n1800 quit\n");
    const std::vector<std::string> env = {"PSX_SAVESTATE_CD_BOOST=0"};
    std::vector<std::string> window_env = env;
    window_env.insert(window_env.end(),
                      {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "VANDREL_TEST_SCRIPT=" + script,
                       "PSX_RUN_REPORT=" + m_v.logs() + "/saving.json"});
    ChildRun saving = m_v.run({"--game", DEMO_GAME_TOML, "--renderer", "software"}, window_env);
    ASSERT_EQ(saving.status, 0) << saving.err;
    ASSERT_NE((saving.out + saving.err).find("savestate: SAVED slot 0"), std::string::npos) << saving.err;
    EXPECT_EQ(vram_crc(m_v.logs() + "/saving.json"), k_logo_vram);

    std::vector<std::string> load_env = env;
    load_env.push_back("PSX_LOAD_SLOT=0");
    ChildRun loaded = play(m_v.logs() + "/loaded.json", load_env);
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_NE(loaded.out.find("vandrel: reapplied mod plan "), std::string::npos) << loaded.out;
    EXPECT_EQ(vram_crc(m_v.logs() + "/loaded.json"), k_logo_vram);
    EXPECT_EQ(ram_crc(m_v.logs() + "/loaded.json"), ram_crc(m_v.logs() + "/saving.json"));
}

// A state saved with the tint on and loaded by a start that chose no mod keeps
// the tint's writes in its RAM: one line says so and names the mod. Loaded
// under the plan that wrote them, or saved without mods, nothing is said.
TEST_F(DemoMods, AStateLoadedWithoutItsModsNamesThem) {
    const std::string script = m_v.logs() + "/state.txt", line = "vandrel: the loaded state carries the writes of mods";
    const auto run_script = [&](const char* lines, const char* report) {
        write_file(script, lines);
        return play(m_v.logs() + "/" + report, {"VANDREL_TEST_SCRIPT=" + script});
    };
    choose({true, false, false});
    const ChildRun saving = run_script("100 save 1\n", "saving.json");
    ASSERT_EQ(saving.status, 0) << saving.err;
    ASSERT_NE(saving.err.find("savestate: SAVED slot 1 "), std::string::npos) << saving.err;
    const ChildRun same_plan = run_script("10 load 1\n", "same.json");
    ASSERT_NE(same_plan.err.find("savestate: LOADED slot 1 "), std::string::npos) << same_plan.err;
    EXPECT_EQ(same_plan.err.find(line), std::string::npos) << same_plan.err;

    choose({false, false, false});
    const ChildRun without = run_script("10 load 1\n", "without.json");
    ASSERT_EQ(without.status, 0) << without.err;
    ASSERT_NE(without.err.find("savestate: LOADED slot 1 "), std::string::npos) << without.err;
    EXPECT_TRUE(has_line(without.err, line + " it was saved with that this run did not apply: demo-tint"))
        << without.err;
    // Saved again by that run, the state still carries them.
    const ChildRun resaved = run_script("10 load 1\n30 save 2\n", "resaved.json");
    ASSERT_NE(resaved.err.find("savestate: SAVED slot 2 "), std::string::npos) << resaved.err;
    const ChildRun again = run_script("10 load 2\n", "again.json");
    EXPECT_TRUE(has_line(again.err, line + " it was saved with that this run did not apply: demo-tint")) << again.err;

    const ChildRun plain = run_script("100 save 3\n", "plain.json");
    ASSERT_NE(plain.err.find("savestate: SAVED slot 3 "), std::string::npos) << plain.err;
    choose({true, false, false});
    const ChildRun modded = run_script("10 load 3\n", "modded.json");
    ASSERT_NE(modded.err.find("savestate: LOADED slot 3 "), std::string::npos) << modded.err;
    EXPECT_EQ(modded.err.find(line), std::string::npos) << modded.err;
}

#endif

}  // namespace
