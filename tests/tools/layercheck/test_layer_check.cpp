// The source tree keeps its layers, and the check reports an include that
// reaches up (shown on a small fixture tree).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/testkit/temp_dir.h"
#include "tools/layercheck/layer_check.h"

namespace fs = std::filesystem;

namespace {

std::string describe(const std::vector<LayerViolation>& v) {
    std::string text;
    for (const LayerViolation& x : v)
        text += x.file + ":" + std::to_string(x.line) + ": " + x.from + " includes " + x.to + "\n";
    return text;
}

// Creates the parent folders first, since opening a file for writing does not. A failed ASSERT
// leaves only this helper: the failure is recorded, but the calling test goes on.
void put(const TempDir& dir, const std::string& name, const std::string& text) {
    fs::create_directories(fs::path(dir.file(name)).parent_path());
    ASSERT_TRUE(write_file(dir.file(name), text));
}

}  // namespace

TEST(LayerCheck, TheSourceTreeKeepsItsLayers) {
    const std::vector<LayerViolation> v = layer_check_tree(VANDREL_SOURCE_DIR);
    EXPECT_TRUE(v.empty()) << describe(v);
    EXPECT_TRUE(layer_unknown_folders(VANDREL_SOURCE_DIR).empty());
}

// Pins the order and the ties, not the rank numbers. The two negative results are exact because
// they tell apart tests (-1) and a name the table does not hold (-2).
TEST(LayerCheck, TheTableOrdersTheLayers) {
    EXPECT_LT(layer_rank("platform"), layer_rank("core"));
    EXPECT_LT(layer_rank("core"), layer_rank("exec"));
    EXPECT_LT(layer_rank("exec"), layer_rank("gpu"));
    EXPECT_EQ(layer_rank("gpu"), layer_rank("disc"));
    EXPECT_EQ(layer_rank("gpu"), layer_rank("devices"));
    EXPECT_LT(layer_rank("disc"), layer_rank("diag"));
    EXPECT_LT(layer_rank("diag"), layer_rank("app"));
    EXPECT_EQ(layer_rank("tests"), -1);
    EXPECT_EQ(layer_rank("somewhere"), -2);
}

TEST(LayerCheck, AForbiddenIncludeIsReportedWithItsPlace) {
    TempDir dir;
    put(dir, "core/bus.cpp", "#include \"core/bus.h\"\n#include \"platform/env.h\"\n\n  #  include \"exec/dispatch.h\"\n");
    put(dir, "exec/dispatch.cpp", "#include \"core/bus.h\"\n#include <vector>\n// #include \"app/wiring.h\" is only a comment\n");
    // devices and disc share gpu's rank, so includes between them are allowed.
    put(dir, "gpu/gpu.cpp", "#include \"devices/sio.h\"\n#include \"disc/cdrom.h\"\n");
    // Rank -1 does not make tests a low layer that others may include: this is the second
    // violation.
    put(dir, "diag/ring.h", "#pragma once\n#include \"tests/testkit/fakes.h\"\n");
    put(dir, "app/wiring.cpp", "#include \"diag/ring.h\"\n#include \"core/bus.h\"\n");
    // The opposite direction, a test including app, is allowed.
    put(dir, "tests/core/test_bus.cpp", "#include \"app/wiring.h\"\n");
    const std::vector<LayerViolation> v = layer_check_tree(dir.path());
    ASSERT_EQ(v.size(), 2u) << describe(v);
    EXPECT_EQ(v[0].file, "core/bus.cpp");
    EXPECT_EQ(v[0].line, 4);
    EXPECT_EQ(v[0].from, "core");
    EXPECT_EQ(v[0].to, "exec");
    EXPECT_EQ(v[1].file, "diag/ring.h");
    EXPECT_EQ(v[1].to, "tests");
}

TEST(LayerCheck, AFolderWithoutALayerIsNamed) {
    TempDir dir;
    put(dir, "core/bus.cpp", "\n");
    put(dir, "newsys/part.cpp", "\n");
    put(dir, "scripts/run.sh", "\n");
    // Only newsys is named; scripts, which holds just a shell script, is not reported.
    EXPECT_EQ(layer_unknown_folders(dir.path()), std::vector<std::string>{"newsys"});
}
