/*
 * Writes small packages to disk, scans them into a catalogue, sets selections and checks the plan
 * that resolve makes of them. Manifest text comes from the helpers below, Tree or Root turns it
 * into folders, and the tests compare messages, writes or ids. Selections and package records can
 * be changed between two calls of resolve without a new scan. Plug-ins and built-in resolvers come
 * from process-wide tables, so the fixture empties these around each of its tests. A refused plan
 * carries its messages but no packages and no id.
 */
#include <gtest/gtest.h>

#include <functional>

#include "mods/mod_builtin_plugins.h"
#include "mods/mod_plan_id.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_write_overlap.h"
#include "tests/mods/catalogue_fixture.h"

namespace resolver_tests {

using namespace VandrelV4;
using namespace catalogue_fixture;

namespace {

const std::string k_game = "ZKQT_904.83";
const std::string k_exe(64, 'e');
const std::string k_disc(64, 'd');

// A feature-style package with feature "f" on by default and `body` after it.
std::string pkg(const std::string& id, const std::string& body, const std::string& version = "1.0.0",
                const std::string& top = "") {
    // The top text has to precede the target table: a key such as conflicts, written after a table
    // header, would belong to that table in TOML.
    return manifest_head(id, version, 5, top) + k_any_target + feature("f", true) + body;
}

// A legacy package (the selection switches it on).
std::string legacy(const std::string& id, const std::string& body = "", const std::string& version = "1.0.0",
                   const std::string& top = "") {
    // No feature table is written, so the package gets one implicit feature, which messages and
    // the canonical text call legacy.
    return manifest_head(id, version, 5, top) + k_any_target + body;
}

std::string whole_patch(uint32_t address, const std::string& expected, const std::string& replace,
                        const std::string& extra = "", const std::string& feature_id = "f") {
    // The address goes out in decimal, which TOML reads as the same number: 0x80010000 becomes
    // 2147549184. No header follows, so extra still belongs to this patch.
    return "[[patch]]\nfeature = \"" + feature_id + "\"\ntarget = \"main_exe\"\naddress = " + std::to_string(address) +
           "\nexpected = \"" + expected + "\"\nreplace = \"" + replace + "\"\n" + extra;
}

std::string dependency(const std::string& id, const std::string& version = "*") {
    return "[[dependency]]\nid = \"" + id + "\"\nversion = \"" + version + "\"\n";
}

// The version here is passed to Root::add, while the text carries its own. A package other than
// 1.0.0 states it in both, as zz does in DependencyOrder.
struct Package {
    std::string id;
    std::string text;
    std::string version = "1.0.0";
};

struct Tree {
    Root root;
    explicit Tree(const std::vector<Package>& packages) {
        for (const Package& p : packages) root.add(p.id, p.version, p.text);
        std::string error;
        // EXPECT and not ASSERT: the fatal macros contain a return and do not compile in a
        // constructor.
        EXPECT_TRUE(root.catalogue.scan(&error)) << error;
        // One id may hold more than one version, so versions are counted, not ids. A manifest that
        // was refused would otherwise turn up later as a puzzling result in a test.
        size_t count = 0;
        for (const auto& [id, versions] : root.catalogue.packages) count += versions.size();
        EXPECT_EQ(count, packages.size()) << "a package of the tree was refused";
    }
    ModPackageManager& m() { return root.catalogue; }
    ModResolution resolve(const std::string& exe = k_exe) const { return root.catalogue.resolve(k_game, exe, k_disc); }
};

std::vector<std::string> ids(const ModResolution& plan) {
    std::vector<std::string> out;
    for (const ModPackage* p : plan.packages) out.push_back(p->id);
    return out;
}

class Resolver : public ::testing::Test {
protected:
    void SetUp() override {
        mod_clear_plugins_for_tests();
        mod_clear_builtin_resolvers_for_tests();
    }
    // The next suite finds the program's built-ins as the program has them.
    void TearDown() override {
        // Emptying first matters twice: resolvers registered by a test go away, and the built-ins
        // find their slots free, since a taken slot refuses a second callback.
        SetUp();
        psx_register_builtin_speed_plugins();
        psx_register_builtin_pgxp_plugin();
        psx_register_builtin_bezel_plugin();
    }
};

void callback() {}

}  // namespace

TEST_F(Resolver, EmptyCatalogueIsTheSourceDiscAlone) {
    Tree tree({{"off", legacy("off")}});  // a legacy package without a selection takes no part
    const ModResolution plan = tree.resolve();
    ASSERT_TRUE(plan.ok);
    EXPECT_TRUE(plan.packages.empty() && plan.writes.empty() && plan.messages.empty());
    EXPECT_EQ(plan.plan_id, fingerprint_text("source_disc=" + k_disc + "\n"));
}

TEST_F(Resolver, PackageChecksListEveryProblem) {
    // One row of the table: the tree, an optional change to the selections, and the full list of
    // messages in order. No messages means the plan must succeed.
    struct Case {
        const char* name;
        std::vector<Package> packages;
        std::function<void(ModPackageManager&)> select;
        std::vector<std::string> messages;
        std::string exe = k_exe;
    };
    const std::string other_game = manifest_head("other") + "[[target]]\ngame_id = \"OTHER\"\n" + feature("f", true);
    const std::string exe_pinned =
        manifest_head("pinned") + "[[target]]\ngame_id = \"*\"\nexe_sha256 = \"" + k_exe + "\"\n" + feature("f", true);
    const std::vector<Case> cases = {
        {"pinned version missing, even when disabled", {{"p", legacy("p")}},
         [](ModPackageManager& m) { m.selections["p"].version = "9.0.0"; },
         {"selected package/version is not installed: p: version \"9.0.0\" is not installed; installed: 1.0.0"}},
        {"another game", {{"other", other_game}}, nullptr, {"package does not target this game/image: other"}},
        {"an executable hash never matches an unknown executable", {{"pinned", exe_pinned}}, nullptr,
         {"package does not target this game/image: pinned"}, ""},
        {"dependency installed but off", {{"a", pkg("a", "", "1.0.0", dependency("b"))}, {"b", legacy("b")}}, nullptr,
         {"a requires enabled package b"}},
        {"dependency version", {{"a", pkg("a", "", "1.0.0", dependency("b", "^2.0.0"))}, {"b", pkg("b", "")}}, nullptr,
         {"a requires b ^2.0.0"}},
        {"conflicts from both sides",
         {{"a", pkg("a", "", "1.0.0", "conflicts = [\"b\"]\n")}, {"b", pkg("b", "", "1.0.0", "conflicts = [\"a\"]\n")}},
         nullptr, {"a conflicts with b", "b conflicts with a"}},
        {"cycle", {{"a", pkg("a", "", "1.0.0", dependency("b"))}, {"b", pkg("b", "", "1.0.0", dependency("a"))}},
         nullptr, {"dependency cycle includes a"}},
        {"saved value no longer valid", {{"p", legacy("p", integer_option("", "speed", 0, 4, 2))}},
         [](ModPackageManager& m) {
             m.selections["p"].enabled = true;
             m.selections["p"].values["speed"] = "5";
         },
         {"p/legacy: invalid value for speed: speed = \"5\" (a whole number from 0 to 4)"}},
        {"what a choice and a stepped number take",
         {{"p", legacy("p", "[[option]]\nid = \"mode\"\nlabel = \"M\"\ntype = \"choice\"\ndefault = \"a\"\n"
                            "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n[[option.choice]]\nvalue = \"b\"\n"
                            "label = \"B\"\n[[option]]\nid = \"on\"\nlabel = \"O\"\ntype = \"boolean\"\n"
                            "[[option]]\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 10\n"
                            "step = 5\ndefault = 0\n")}},
         [](ModPackageManager& m) {
             m.selections["p"].enabled = true;
             // Each value fails another rule: c is not among the choices, yes is not true or
             // false, and 3 is in range but off the steps 0, 5, 10. The first failure does not
             // stop the checks, and the messages follow the manifest's option order.
             m.selections["p"].values = {{"mode", "c"}, {"on", "yes"}, {"n", "3"}};
         },
         {"p/legacy: invalid value for mode: mode = \"c\" (one of \"a\", \"b\")",
          "p/legacy: invalid value for on: on = \"yes\" (true or false)",
          "p/legacy: invalid value for n: n = \"3\" (a whole number from 0 to 10 in steps of 5 from 0)"}},
        {"invalid value of a disabled feature is not reported",
         {{"q", pkg("q", feature("g") + integer_option("g", "n", 0, 1, 0))}},
         [](ModPackageManager& m) { m.selections["q"].features["g"].values["n"] = "7"; }, {}},
        {"constraint", {{"c", pkg("c", feature("g", false, "Gee") + "[[constraint]]\nfeature = \"f\"\n"
                                                                    "kind = \"requires_feature\"\nrequires_feature = \"g\"\n")}},
         nullptr, {"c/f: requires Gee to be enabled"}},
        {"built-in resolver not registered", {{"b", pkg("b", "", "1.0.0", "resolver = \"builtin:speed\"\n")}}, nullptr,
         {"b: built-in resolver is unavailable: speed"}},
    };
    for (const Case& c : cases) {
        Tree tree(c.packages);
        if (c.select) c.select(tree.m());
        const ModResolution plan = tree.resolve(c.exe);
        EXPECT_EQ(plan.messages, c.messages) << c.name;
        EXPECT_EQ(plan.ok, c.messages.empty()) << c.name;
        if (!plan.ok) {
            // A refused plan must not offer packages or an id that a caller could take for a
            // usable result.
            EXPECT_TRUE(plan.packages.empty() && plan.plan_id.empty()) << c.name;
        }
    }
}

TEST_F(Resolver, DependencyOrder) {
    // a needs c and zz, and zz needs c. The walk starts at a, places c, then zz, whose own need is
    // already met, then a itself; b has no ties and comes after. c appears once though two
    // packages ask for it.
    Tree tree({{"a", pkg("a", "", "1.0.0", dependency("c") + dependency("zz"))},
               {"b", pkg("b", "")},
               {"c", pkg("c", "")},
               {"zz", pkg("zz", "", "2.1.0", dependency("c")), "2.1.0"}});
    const ModResolution plan = tree.resolve();
    // The streamed text is evaluated only when the assertion fails, so at(0) is not reached on the
    // empty list of a good plan.
    ASSERT_TRUE(plan.ok) << plan.messages.at(0);
    EXPECT_EQ(ids(plan), (std::vector<std::string>{"c", "zz", "a", "b"}));
}

TEST_F(Resolver, OptionsBecomeBytes) {
    // The defaults matter below: 2 keeps the gate above 100 shut, and 1000 is 0x03E8, stored as e8
    // 03, the very bytes guarded by the second patch.
    const std::string options = integer_option("f", "speed", 0, 300, 2) + integer_option("f", "big", 0, 65535, 1000) +
                                integer_option("f", "addr", 0, 4294967295, 0);
    const std::string patches =
        // u16le at offset 1 of a 4-byte guard, plus 10: the default 2 gives 12.
        "[[patch]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 4096\nexpected = \"aa bb cc dd\"\norder = 3\n"
        "[patch.replace_from]\noption = \"speed\"\nencoding = \"u16le\"\noffset = 1\naddend = 10\n"
        // omitted while the option holds its default
        "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80020000\nexpected = \"e8 03\"\n"
        "[patch.replace_from]\noption = \"big\"\nencoding = \"u16le\"\nomit_when_default = true\n"
        // sparse: a literal field equal to the stock byte and a LUI/ORI pair
        "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80030000\norder = -1\n"
        "expected = \"11 00 00 00 00 00 02 3C 00 00 42 34\"\n"
        "[[patch.fields]]\nreplace = \"11\"\n[[patch.fields]]\noffset = 4\noption = \"addr\"\nencoding = \"mips_lui_ori_u32\"\n"
        // skipped: the integer gate does not hold
        "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80040000\nexpected = \"00\"\nreplace = \"01\"\n"
        "[patch.when_integer]\noption = \"speed\"\nop = \"gt\"\nvalue = 100\n";
    Tree tree({{"enc", pkg("enc", options + patches)}});
    ModSelection& s = tree.m().selections["enc"];
    s.features["f"].values["addr"] = "2148676694";  // 0x80123456

    ModResolution plan = tree.resolve();
    ASSERT_TRUE(plan.ok) << plan.messages.at(0);
    // Four patches give two writes: big still has its default of 1000, so its patch is left out,
    // and speed 2 is not above 100.
    ASSERT_EQ(plan.writes.size(), 2u);
    const ModResolution::Write& sparse = plan.writes[0];  // order -1 first
    EXPECT_EQ(sparse.address, 0x80030000u);
    ASSERT_EQ(sparse.fields.size(), 2u);  // the unchanged literal byte is left out
    EXPECT_EQ(sparse.fields[0].offset, 4u);
    // The upper half 0x8012 goes into the immediate of LUI and the lower half 0x3456 into that of
    // ORI four bytes later, both little-endian. ORI does not sign-extend, so the upper half needs
    // no correction. The opcode bytes in between are not owned by the write.
    EXPECT_EQ(sparse.fields[0].bytes, (std::vector<uint8_t>{0x12, 0x80}));
    EXPECT_EQ(sparse.fields[1].offset, 8u);
    EXPECT_EQ(sparse.fields[1].bytes, (std::vector<uint8_t>{0x56, 0x34}));
    EXPECT_EQ(plan.writes[1].target, ModPatchTarget::disc_user);
    // Only bytes 1 and 2 change, to 2 + 10 as a little-endian 16-bit number; the outer two are the
    // same as in the guard.
    EXPECT_EQ(plan.writes[1].replace, (std::vector<uint8_t>{0xAA, 12, 0, 0xDD}));

    // 1001 is no longer the default, and 200 passes the gate, so both missing patches come in.
    s.features["f"].values["big"] = "1001";
    s.features["f"].values["speed"] = "200";
    plan = tree.resolve();
    ASSERT_TRUE(plan.ok) << plan.messages.at(0);
    ASSERT_EQ(plan.writes.size(), 4u);
    // Without order a patch takes its index (the second 1, the fourth 3), and
    // equal orders keep manifest order.
    EXPECT_EQ(plan.writes[1].replace, (std::vector<uint8_t>{0xE9, 0x03}));
    // 200 + 10 is 210. This patch has order 3, equal to the index of the gated one, and stands
    // before it in the manifest.
    EXPECT_EQ(plan.writes[2].replace, (std::vector<uint8_t>{0xAA, 210, 0, 0xDD}));
    EXPECT_EQ(plan.writes[3].address, 0x80040000u);

    // A value that the encoding cannot hold is refused by name. The reader
    // keeps such ranges out of manifests; a record changed after reading is
    // still caught.
    tree.m().packages["enc"]["1.0.0"].options[0].max = 70000;
    // With the maximum raised the range check lets 65530 pass, but adding 10 gives 65540, more
    // than the 65535 that u16le can hold.
    s.features["f"].values["speed"] = "65530";
    plan = tree.resolve();
    EXPECT_EQ(plan.messages, (std::vector<std::string>{"enc/f: could not encode replace_from option speed"}));
}

TEST_F(Resolver, WritesThatDisputeAByteAreRefused) {
    const uint32_t a = 0x80010000;
    // Package a holds the bytes a to a + 3, b and d the last two of them, e the byte after and the
    // two before, g the same two before. Overlapping writes stand only if they agree on both guard
    // and result at the bytes they share.
    Tree tree({
        {"a", pkg("a", whole_patch(a, "00 01 02 03", "10 11 12 13"))},
        {"b", pkg("b", whole_patch(a + 2, "02 03", "12 13"))},        // agrees on the shared bytes
        {"c", pkg("c", whole_patch(a, "00 01 02 03", "10 11 12 13"))},  // a copy: merged
        {"d", pkg("d", whole_patch(a + 2, "02 03", "12 99"))},        // disputes a + 3
        {"e", pkg("e", whole_patch(a + 4, "04", "14") + whole_patch(a - 2, "ff ff", "ff ff"))},
        {"g", pkg("g", whole_patch(a - 2, "fe ff", "fe ff"))},        // guards disagree at a - 2
    });
    const ModResolution plan = tree.resolve();
    EXPECT_FALSE(plan.ok);
    // d agrees at a + 2 (12) and differs at a + 3 (99 against 13), so the range starts there, and
    // its end is exclusive. d disputes b and c as well, yet only one message, naming a, is given.
    // For e and g the guards differ, so the message speaks of guards, not of a collision.
    EXPECT_EQ(plan.messages,
              (std::vector<std::string>{"d/f collides at main_exe:0x80010003-0x80010004 with a/f",
                                        "g/f has an incompatible guard at main_exe:0x8000fffe-0x8000ffff with e/f"}));
    ASSERT_EQ(plan.diagnostics.size(), 2u);
    EXPECT_EQ(plan.diagnostics[0].resource, "main_exe:0x80010003-0x80010004");
    EXPECT_EQ(plan.diagnostics[0].package_id, "d");
    EXPECT_EQ(plan.diagnostics[0].other_package_id, "a");
    EXPECT_EQ(plan.diagnostics[1].message, plan.messages[1]);
    EXPECT_TRUE(plan.writes.empty() && plan.packages.empty());

    // Without d and g the rest stands: b overlaps a and agrees, c is dropped.
    Tree agreeing({{"a", pkg("a", whole_patch(a, "00 01 02 03", "10 11 12 13"))},
                   {"b", pkg("b", whole_patch(a + 2, "02 03", "12 13"))},
                   {"c", pkg("c", whole_patch(a, "00 01 02 03", "10 11 12 13"))}});
    const ModResolution ok = agreeing.resolve();
    ASSERT_TRUE(ok.ok) << ok.messages.at(0);
    // c equals a in target, address, guard and bytes and is merged. b adds no new byte but starts
    // elsewhere, so it stays a write of its own.
    ASSERT_EQ(ok.writes.size(), 2u);
    EXPECT_EQ(ok.writes[1].package_id, "b");
}

TEST_F(Resolver, OverlapHelpers) {
    ModResolution::Write whole{ModPatchTarget::main_exe, 0x100, {0, 1, 2, 3, 4, 5, 6, 7}, {}, {}, "a", "f"};
    ModResolution::Write sparse = whole;
    // The sparse write guards all eight bytes but owns only 0x100, 0x101, 0x104 and 0x105.
    sparse.fields = {{0, {9, 9}}, {4, {8, 8}}};
    ModResolution::Write literal{ModPatchTarget::main_exe, 0x102, {2, 3}, {7, 7}, {}, "b", "f"};
    EXPECT_FALSE(writes_overlap(sparse, literal));  // guards overlap, owned bytes do not
    literal.address = 0x104;
    // The guard moves with the address, so that it matches the sparse one (4, 5) and the owned
    // bytes, 8 against 7, are what differs.
    literal.expected = {4, 5};
    EXPECT_TRUE(writes_overlap(sparse, literal));
    uint64_t first = 0;
    ASSERT_TRUE(write_overlap_mismatch(sparse, literal, first));
    EXPECT_EQ(first, 0x104u);
    literal.target = ModPatchTarget::disc_raw;
    EXPECT_FALSE(writes_overlap(sparse, literal));
    ModResolution::Write touching{ModPatchTarget::main_exe, 0x108, {0}, {1}, {}, "c", "f"};
    // Given a replacement, whole owns 0x100 to 0x107; the next write starts at 0x108, so they
    // touch without sharing a byte.
    whole.replace = whole.expected;
    EXPECT_FALSE(writes_overlap(whole, touching));
    EXPECT_EQ(overlap_resource(ModPatchTarget::disc_user, 0), "disc_user:0x0-0x1");
}

namespace {

bool builtin_two_writes(const ModPackage& package, const ModSelection&, const ModBuiltinResolverContext& context,
                        std::vector<ModResolution::Write>& writes, std::vector<std::string>&) {
    // Fails unless the context carries the catalogue with this package in it, so the invalid-write
    // message expected below also shows that the context was filled.
    if (!context.packages || !context.packages->count(package.id)) return false;
    writes.push_back({ModPatchTarget::main_exe, 0x80050000, {1}, {2}, {}, package.id, "f"});
    // The field at offset 1 is empty, so this write owns nothing; the valid write before it does
    // not save the plan.
    writes.push_back({ModPatchTarget::main_exe, 0x80050008, {1, 2}, {}, {{1, {}}}, package.id, "f"});  // no bytes
    return true;
}

bool builtin_fails(const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
                   std::vector<ModResolution::Write>&, std::vector<std::string>&) {
    return false;
}

}  // namespace

TEST_F(Resolver, BuiltInResolvers) {
    ASSERT_TRUE(mod_register_builtin_resolver("two", builtin_two_writes));
    ASSERT_TRUE(mod_register_builtin_resolver("fails", builtin_fails));
    Tree tree({{"b", pkg("b", whole_patch(0x80060000, "00", "01"), "1.0.0", "resolver = \"builtin:two\"\n")}});
    ModResolution plan = tree.resolve();
    // The resolver's patches are not read; its invalid write is caught.
    EXPECT_EQ(plan.messages, (std::vector<std::string>{"b/f: resolver emitted invalid write"}));

    Tree failing({{"x", pkg("x", "", "1.0.0", "resolver = \"builtin:fails\"\n")}});
    EXPECT_EQ(failing.resolve().messages, (std::vector<std::string>{"x: built-in resolver failed"}));
}

TEST_F(Resolver, DerivedDiscsOverlaysPluginsAndResources) {
    const std::string sha_a = "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb";  // "a"
    // A single letter is no real delta, and it need not be one: scan and resolve go by its hash
    // and do not apply it. The same hash serves for the output.
    const std::string delta = "[[derived_disc]]\npatch = \"d.vcdiff\"\npatch_sha256 = \"" + sha_a +
                              "\"\noutput_size = 1\noutput_sha256 = \"" + sha_a + "\"\n";
    Root root;
    root.add("l1", "1.0.0", legacy("l1", delta), {{"d.vcdiff", "a"}});
    root.add("l2", "1.0.0", legacy("l2", delta), {{"d.vcdiff", "a"}});
    std::string error;
    ASSERT_TRUE(root.catalogue.scan(&error)) << error;
    root.catalogue.selections["l1"].enabled = true;
    root.catalogue.selections["l2"].enabled = true;
    ModResolution plan = root.catalogue.resolve(k_game, k_exe, k_disc);
    // Two packages that each derive a disc cannot be combined, so the plan names both and is
    // refused.
    EXPECT_EQ(plan.messages, (std::vector<std::string>{"more than one derived-disc provider is active: l1, l2"}));
    root.catalogue.selections["l2"].enabled = false;
    plan = root.catalogue.resolve(k_game, k_exe, k_disc);
    ASSERT_TRUE(plan.ok) << plan.messages.at(0);
    ASSERT_EQ(plan.derived_discs.size(), 1u);
    EXPECT_EQ(plan.derived_discs[0].package_id, "l1");

    ASSERT_TRUE(mod_register_vblank_plugin("psx.only-vblank", callback));
    const std::string disc_target = "[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + k_disc + "\"\n";
    const std::string overlay = "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 100\nfile = \"o.bin\"\n"
                                "sha256 = \"" + sha_a + "\"\n";
    Root effects;
    effects.add("ov", "1.0.0",
                manifest_head("ov") + disc_target + feature("f", true) + feature("g", true) + overlay + "order = 5\n" +
                    overlay + "order = 1\n" + "[[plugin]]\nfeature = \"f\"\nid = \"psx.only-vblank\"\n" +
                    "[[plugin]]\nfeature = \"g\"\nid = \"psx.only-vblank\"\n[[plugin]]\nfeature = \"g\"\nid = \"psx.none\"\n" +
                    "[[resource]]\nfeature = \"g\"\nid = \"music\"\nlabel = \"Music\"\nrequired = true\n",
                {{"o.bin", "a"}});
    ASSERT_TRUE(effects.catalogue.scan(&error)) << error;
    ASSERT_EQ(effects.catalogue.packages.size(), 1u);
    plan = effects.catalogue.resolve(k_game, k_exe, k_disc);
    // Both features name psx.only-vblank, which collides although it is one id in one package.
    // Collisions come after the unavailable plug-in and the missing resource in the list.
    EXPECT_EQ(plan.messages, (std::vector<std::string>{
                                 "ov/g: trusted plugin is unavailable: psx.none",
                                 "ov/g: required resource not selected: music",
                                 "ov/g collides at plugin:psx.only-vblank with ov/f",
                             }));

    // g defaults to on, so the second member, the explicit flag, is needed for the first to switch
    // it off. Its three problems go with it.
    effects.catalogue.selections["ov"].features["g"] = {false, true, {}, {}};
    // No rescan follows: resolve checks the payload on disk anew, and an unchanged length does not
    // hide the change. The file serves two overlays, hence two messages.
    write_file(effects.package_dir("ov", "1.0.0").string() + "/o.bin", "b");  // same length, other bytes
    plan = effects.catalogue.resolve(k_game, k_exe, k_disc);
    EXPECT_EQ(plan.messages, (std::vector<std::string>{"ov/f: overlay payload changed after installation",
                                                       "ov/f: overlay payload changed after installation"}));
    write_file(effects.package_dir("ov", "1.0.0").string() + "/o.bin", "a");
    plan = effects.catalogue.resolve(k_game, k_exe, k_disc);
    ASSERT_TRUE(plan.ok) << plan.messages.at(0);
    ASSERT_EQ(plan.overlays.size(), 1u);  // two identical overlays collapse
    EXPECT_EQ(plan.overlays[0].payload, std::vector<uint8_t>{'a'});
    ASSERT_EQ(plan.plugins.size(), 1u);
}

TEST_F(Resolver, OverlaysAgainstWrites) {
    const std::string sha_ab = "fb8e20fc2e4c3f248c60c39bd652f3c1347298bb977b8b4d5903b85055620603";  // "ab"
    const std::string disc_target = "[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + k_disc + "\"\n";
    const auto overlay_pkg = [&](const std::string& id) {
        return manifest_head(id) + disc_target + feature("f", true) +
               "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 100\nfile = \"o.bin\"\nsha256 = \"" +
               sha_ab + "\"\n";
    };
    const auto disc_write = [](const std::string& replace) {
        return "[[patch]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 101\nexpected = \"00\"\nreplace = \"" +
               replace + "\"\n";
    };
    // The overlay puts a at 100 and b at 101. 62 is the code of b, so write and overlay agree; 63
    // disputes that byte, reported as 0x65-0x66. The write's guard of 00 is not held against the
    // overlay.
    for (const auto& [replace, message] : std::vector<std::pair<std::string, std::string>>{
             {"62", ""}, {"63", "z/f collides at disc_user:0x65-0x66 with w/f"}}) {
        Root root;
        root.add("w", "1.0.0", pkg("w", disc_write(replace)));
        root.add("z", "1.0.0", overlay_pkg("z"), {{"o.bin", "ab"}});
        std::string error;
        ASSERT_TRUE(root.catalogue.scan(&error)) << error;
        const ModResolution plan = root.catalogue.resolve(k_game, k_exe, k_disc);
        EXPECT_EQ(plan.ok, message.empty()) << replace;
        if (!message.empty()) {
            EXPECT_EQ(plan.messages, std::vector<std::string>{message});
        }
    }
}

TEST_F(Resolver, PlanIdIsTheHashOfTheCanonicalText) {
    Tree tree({{"base", legacy("base", integer_option("", "speed", 0, 4, 2) +
                                           "[[patch]]\ntarget = \"main_exe\"\naddress = 0x80010000\nexpected = \"00\"\n"
                                           "[patch.replace_from]\noption = \"speed\"\nencoding = \"u8\"\n")},
               {"tint", pkg("tint", feature("g") + whole_patch(0x80010010, "80 80", "ff 00"), "2.0.0",
                            dependency("base", "^1.0.0")),
                "2.0.0"}});
    tree.m().selections["base"].enabled = true;
    tree.m().selections["base"].values["speed"] = "3";
    const ModResolution plan = tree.resolve();
    ASSERT_TRUE(plan.ok) << plan.messages.at(0);
    const std::string canonical = canonical_resolution(plan.packages, tree.m().selections, plan.writes, plan.overlays,
                                                       plan.derived_discs, plan.plugins, plan.resources, k_disc);
    // g has no patch, yet its state takes a line. The value 3 shows twice, as the option and as
    // the byte 03 in the write.
    EXPECT_EQ(canonical, "source_disc=" + k_disc +
                             "\nbase@1.0.0\nfeature:legacy=enabled\nfeature:legacy:speed=3\n"
                             "tint@2.0.0\nfeature:f=enabled\nfeature:g=disabled\n"
                             "main_exe@80010000:00>03:base:legacy\nmain_exe@80010010:8080>ff00:tint:f\n");
    // Written out in full, so a change to either the text format or the hash shows up here.
    EXPECT_EQ(plan.plan_id, "5a9b6c6e4f0fc6b1a86365a18112b065973df44f4b531d62a61d8a36b6c7ffb6");

    // Every input that the text lists moves the id; the executable hash does not.
    EXPECT_EQ(tree.resolve(std::string(64, 'f')).plan_id, plan.plan_id);
    EXPECT_NE(tree.m().resolve(k_game, k_exe, std::string(64, 'c')).plan_id, plan.plan_id);
    tree.m().selections["base"].values["speed"] = "4";
    EXPECT_NE(tree.resolve().plan_id, plan.plan_id);
    tree.m().selections["base"].values["speed"] = "3";
    tree.m().selections["tint"].features["g"] = {true, true, {}, {}};
    EXPECT_NE(tree.resolve().plan_id, plan.plan_id);
    tree.m().selections.erase("tint");
    // Without a saved selection tint falls back to f on and g off, the state of the first plan, so
    // the ids agree.
    EXPECT_EQ(tree.resolve().plan_id, plan.plan_id);
}

// No fixture: the built-ins are there without the runtime ever starting, as
// they are for a tool with a catalogue of its own.
TEST(ResolverBuiltIns, APlanNamingTheProgramsOwnPlugInsResolvesWithoutTheRuntime) {
    std::string plugins;
    // The ids are not in alphabetical order, which lets the last check show that plug-ins keep the
    // manifest's order.
    for (const char* id : {"psx.bezel", "psx.pgxp", "psx.cd-speed", "psx.fast-loading"})
        plugins += std::string("[[plugin]]\nfeature = \"f\"\nid = \"") + id + "\"\n";
    Tree tree({{"b", pkg("b", plugins)}});
    const ModResolution plan = tree.resolve();
    ASSERT_TRUE(plan.ok) << (plan.messages.empty() ? "" : plan.messages[0]);
    std::vector<std::string> ids;
    for (const ModResolution::Plugin& p : plan.plugins) ids.push_back(p.plugin_id);
    EXPECT_EQ(ids, (std::vector<std::string>{"psx.bezel", "psx.pgxp", "psx.cd-speed", "psx.fast-loading"}));
}

}  // namespace resolver_tests
