// The demo's mod packages as the build makes them: they install from their
// archives and resolve against the demo's executable and disc.
#include <gtest/gtest.h>

#include <filesystem>

#include "disc/disc_path.h"
#include "disc/iso_reader.h"

#include "mods/mod_packages.h"
#include "mods/mod_plan_id.h"
#include "mods/mod_write_overlap.h"
#include "tests/testkit/temp_dir.h"

namespace demo_mods_tests {

using namespace VandrelV4;
namespace fs = std::filesystem;

namespace {

#ifdef VANDREL_DEMO_MODS_DIR
const fs::path k_dir = VANDREL_DEMO_MODS_DIR;
const fs::path k_exe = VANDREL_DEMO_EXE;
const fs::path k_disc = VANDREL_DEMO_DISC;
#endif
const std::string k_game = "VNDR-00001";

// The disc's fingerprint as the mod runtime takes it: the cue sheet's data file.
std::string disc_sha256(const fs::path& cue) {
    return fingerprint_text(read_file(resolve_disc_path(cue).data_file_path.string()));
}

// The stock bytes of a range of the disc's user-data stream.
std::string stock_range(const fs::path& cue, uint64_t offset, size_t length) {
    PS1::ISOReader reader;
    EXPECT_TRUE(reader.Open(cue.string()));
    std::string out;
    uint8_t sector[2048];
    while (out.size() < length) {
        const uint64_t at = offset + out.size();
        EXPECT_TRUE(reader.ReadSector(static_cast<uint32_t>(at / 2048), sector));
        const size_t in_sector = std::min<size_t>(length - out.size(), 2048 - at % 2048);
        out.append(reinterpret_cast<const char*>(sector) + at % 2048, in_sector);
    }
    return out;
}

// A mods root with the three demo packages installed from their archives.
struct DemoMods {
    TempDir dir;
    ModPackageManager catalogue{fs::path(dir.path()) / "mods"};

    DemoMods() {
        for (const char* name : {"demo-tint", "demo-data", "demo-clash"}) {
            std::string id, version, error;
            EXPECT_TRUE(catalogue.install_archive(k_dir / (std::string(name) + ".zip"), &id, &version, &error))
                << name << ": " << error;
            EXPECT_EQ(id, name);
            EXPECT_EQ(version, "1.0.0");
        }
    }
    ModResolution resolve() const { return catalogue.resolve(k_game, "", disc_sha256(k_disc)); }
};

class DemoModPackages : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef VANDREL_DEMO_MODS_DIR
        GTEST_SKIP() << "the demo's packages are built only with the MIPS tools and xorriso";
#endif
    }
};

}  // namespace

#ifdef VANDREL_DEMO_MODS_DIR

TEST_F(DemoModPackages, TintAndDataResolveToAStablePlan) {
    DemoMods mods;
    ASSERT_TRUE(mods.catalogue.set_feature_enabled("demo-clash", "green", false));
    const ModResolution plan = mods.resolve();
    ASSERT_TRUE(plan.ok) << plan.messages.at(0);
    ASSERT_EQ(plan.packages.size(), 2u);
    EXPECT_EQ(plan.packages[0]->id, "demo-tint");  // before the package that depends on it
    EXPECT_EQ(plan.packages[1]->id, "demo-data");

    // The guard is what the demo's executable holds at that address; the
    // option's default (255) becomes the red byte.
    ASSERT_EQ(plan.writes.size(), 1u);
    const ModResolution::Write& w = plan.writes[0];
    const std::string exe = read_file(k_exe.string());
    const uint32_t load = uint8_t(exe[24]) | uint8_t(exe[25]) << 8 | uint8_t(exe[26]) << 16 | uint32_t(uint8_t(exe[27])) << 24;
    ASSERT_GE(w.address, load);
    const std::string stock = exe.substr(w.address - load + 0x800, 4);
    EXPECT_EQ(w.expected, std::vector<uint8_t>(stock.begin(), stock.end()));
    EXPECT_EQ(w.replace, (std::vector<uint8_t>{0xFF, w.expected[1], w.expected[2], w.expected[3]}));

    // The logo's range of the disc holds what the overlay expects to replace.
    ASSERT_EQ(plan.overlays.size(), 1u);
    const ModResolution::Overlay& o = plan.overlays[0];
    EXPECT_EQ(o.target, ModPatchTarget::disc_user);
    EXPECT_EQ(o.expected_sha256, fingerprint_text(stock_range(k_disc, o.offset, o.payload.size())));
    EXPECT_EQ(std::string(o.payload.begin(), o.payload.begin() + 6), "#...#.");
    EXPECT_EQ(plan.plan_id.size(), 64u);

    // A second installation with the same choices, saved and read back,
    // gives the same plan id; another logo gives another one.
    DemoMods again;
    ASSERT_TRUE(again.catalogue.set_feature_enabled("demo-clash", "green", false));
    ASSERT_TRUE(again.catalogue.save_state());
    ASSERT_TRUE(again.catalogue.load_state());
    EXPECT_EQ(again.resolve().plan_id, plan.plan_id);
    ASSERT_TRUE(again.catalogue.set_feature_option("demo-data", "logo", "style", "inverse"));
    const ModResolution cold = again.resolve();
    ASSERT_TRUE(cold.ok) << cold.messages.at(0);
    EXPECT_NE(cold.plan_id, plan.plan_id);
    EXPECT_NE(cold.overlays.at(0).payload, plan.overlays[0].payload);
}

TEST_F(DemoModPackages, TheClashingPackageIsRefusedByteForByte) {
    DemoMods mods;
    const ModResolution plan = mods.resolve();
    ASSERT_FALSE(plan.ok);
    ASSERT_EQ(plan.diagnostics.size(), 1u);
    const ModResolution::Diagnostic& d = plan.diagnostics[0];
    const uint64_t address = mods.catalogue.packages.at("demo-tint").at("1.0.0").patches.at(0).address;
    EXPECT_EQ(d.resource, overlap_resource(ModPatchTarget::main_exe, address));
    EXPECT_EQ(plan.messages, std::vector<std::string>{"demo-tint/tint collides at " + d.resource + " with demo-clash/green"});
}

TEST_F(DemoModPackages, DataNeedsTintAndItsDisc) {
    DemoMods mods;
    ASSERT_TRUE(mods.catalogue.set_feature_enabled("demo-clash", "green", false));
    ASSERT_TRUE(mods.catalogue.set_feature_enabled("demo-tint", "tint", false));
    EXPECT_EQ(mods.resolve().messages, std::vector<std::string>{"demo-data requires enabled package demo-tint"});
    ASSERT_TRUE(mods.catalogue.set_feature_enabled("demo-tint", "tint", true));
    EXPECT_EQ(mods.catalogue.resolve(k_game, "", std::string(64, '0')).messages,
              std::vector<std::string>{"package does not target this game/image: demo-data"});
}

#endif

}  // namespace demo_mods_tests
