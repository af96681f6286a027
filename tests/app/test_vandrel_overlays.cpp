// The program's native overlays: the set-up at start-up reads game.toml's
// [runtime] overlay keys, starts the loader on the cache beside the
// executable, and the demo's overlay runs natively from a prepared cache with
// the results of the interpreted run.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/game_config.h"
#include "config/overlay_codegen_hash.h"
#include "overlays/overlay_abi.h"
#include "tests/app/vandrel_install.h"

namespace {

// The demo's game.toml in the working folder, with extra [runtime] lines.
std::string write_game_toml(const VandrelInstall& v, const std::string& runtime_lines) {
    std::string text = read_file(DEMO_GAME_TOML);
    const size_t at = text.find("[runtime]\n");
    text.insert(at + 10, runtime_lines);
    const std::string path = v.in_work("game.toml");
    EXPECT_TRUE(write_file(path, text));
    return path;
}

// The demo's compiled overlay where the program's loader reads it.
void prepare_cache(const VandrelInstall& v, const std::string& game_toml, const char* backend) {
    const VandrelV4::GameConfig g = VandrelV4::load_game_config(game_toml);
    char folder[1024];
    ASSERT_TRUE(overlay_cache_folder(v.in_inst("cache").c_str(), g.id.c_str(), backend,
                                     VandrelV4::overlay_codegen_config_hash(g), folder, sizeof folder));
    fs::create_directories(folder);
    for (const auto& e : fs::directory_iterator(DEMO_OVERLAY_SHARD_DIR)) {
        const std::string ext = e.path().extension().string();
        if (ext == ".so" || ext == ".ranges") fs::copy_file(e.path(), fs::path(folder) / e.path().filename());
    }
}

struct Played {
    ChildRun run;
    std::string report;
};

Played play(const VandrelInstall& v, const std::string& game_toml, const std::vector<std::string>& env = {}) {
    const std::string report = v.logs() + "/report.json";
    std::vector<std::string> e = env;
    e.push_back("PSX_RUN_REPORT=" + report);
    Played p;
    p.run = v.run({"--game", game_toml, "--headless"}, e);
    p.report = read_file(report);
    return p;
}

TEST(VandrelOverlays, TheDemosOverlayRunsNativelyFromAPreparedCache) {
    VandrelInstall plain;
    const Played interpreted = play(plain, DEMO_GAME_TOML);
    ASSERT_EQ(interpreted.run.status, 0) << interpreted.run.err;
    EXPECT_EQ(report_field(interpreted.report, "native"), "0");

    for (const char* backend : {"gcc", "tcc"}) {
        SCOPED_TRACE(backend);
        VandrelInstall v;
        const std::string toml = write_game_toml(v, "overlay_cache = true\n");
        prepare_cache(v, toml, backend);
        const Played native = play(v, toml);
        ASSERT_EQ(native.run.status, 0) << native.run.err;
        EXPECT_TRUE(has_line(native.run.out, "vandrel: additive overlay capture store = " +
                                                 v.in_inst("overlay_captures.json") + " (+ .d history)"))
            << native.run.out;
        EXPECT_EQ(report_field(native.report, "valid"), "1") << native.report;
        EXPECT_GE(std::stoull(report_field(native.report, "native")), 120u) << native.report;
        for (const char* key : {"frames", "vram_crc32", "ram_crc32"})
            EXPECT_EQ(report_field(native.report, key), report_field(interpreted.report, key)) << key;
    }
}

}  // namespace
