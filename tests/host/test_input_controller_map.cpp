// Controller maps: source-list grammar, input.ini, and evaluation into pad words.
#include <gtest/gtest.h>

#include <cstring>

#include "host/input/controller_map.h"
#include "host/input/player_input.h"
#include "tests/host/input_fake_host.h"
#include "tests/testkit/temp_dir.h"

namespace {

constexpr InputSource btn(int i) { return {INPUT_SOURCE_BUTTON, i}; }
constexpr InputSource pos(int i) { return {INPUT_SOURCE_AXIS_POS, i}; }
constexpr InputSource neg(int i) { return {INPUT_SOURCE_AXIS_NEG, i}; }

TEST(ControllerMapGrammar, TokensGiveSources) {
    struct Case {
        const char* text;
        std::vector<InputSource> want;
    };
    const Case cases[] = {
        {"a", {btn(0)}},
        {"a-", {btn(0)}},  // a sign on a one-letter button is ignored
        {"B+", {btn(1)}},
        {"x", {btn(2)}},
        {" Y ", {btn(3)}},
        {"view", {btn(4)}},
        {"menu", {btn(6)}},
        {"lb", {btn(9)}},
        {"dpadup", {btn(11)}},
        {"lefttrigger", {pos(4)}},
        {"lefttrigger+", {pos(4)}},
        {"lefttrigger-", {neg(4)}},
        {"rt", {pos(5)}},
        {"lefty", {}},  // a stick axis needs a direction
        {"lefty-", {neg(1)}},
        {"lsup", {neg(1)}},
        {"rightx+", {pos(2)}},
        {"rsdown", {pos(3)}},
        {"misc1", {btn(15)}},  // SDL's own button names
        {"a, x", {btn(0), btn(2)}},
        {"a,,a", {btn(0), btn(0)}},
        {"none", {}},
        {"disabled, b", {btn(1)}},
        {"", {}},
        {"+", {}},
        {"leftx\xE2\x88\x92", {}},  // only ASCII signs count
        {"bogus, start", {btn(6)}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_source_list(c.text), c.want) << c.text;
}

class ControllerMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_input_install();
        fake_input().devices.push_back(fake_pad("guid0", 7));
        controller_deadzone = 3277;
    }
    void TearDown() override { input_host_set_ops(nullptr); }
    // Loads input.ini holding `text` (nullptr: no file) from the temp dir.
    void load(const char* text) {
        if (text) {
            ASSERT_TRUE(write_file(dir.file("input.ini"), text));
        }
        load_input_config_file(dir.file("input.ini"), dir.file("vandrel").c_str());
    }
    FakePadDevice& pad() { return fake_input().devices[0]; }
    uint32_t word(const ControllerMap& map, bool analog, int threshold = 0) {
        return controller_pad_buttons(map, fake_handle(0), analog, threshold);
    }
    TempDir dir;
};

TEST_F(ControllerMapTest, MissingFileIsWrittenWithDefaultsAndDefaultsApply) {
    load(nullptr);
    const std::string text = read_file(dir.file("input.ini"));
    EXPECT_EQ(text.rfind("; vandrel: game controllers. Each pad input under [mapping]", 0), 0u);
    // Only settings that act: device and deadzone, read without effect, are not offered.
    EXPECT_NE(text.find("\n[controller]\nenabled = true\n\n[mapping]\nup = dpup\n"), std::string::npos);
    EXPECT_EQ(text.find("device"), std::string::npos);
    EXPECT_EQ(text.find("deadzone ="), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 19), "rs_right = rightx+\n");
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_TRUE(file_exists(dir.file("keybinds.ini")));

    // Reading the written file gives the same maps as the built-in defaults.
    const ControllerMap built_in = controller_map;
    load(nullptr);
    for (int i = 0; i < k_pad_input_count; ++i) EXPECT_EQ(controller_map[i].sources, built_in[i].sources) << i;
    EXPECT_EQ(controller_map[PAD_CROSS].sources, std::vector<InputSource>{btn(0)});
    EXPECT_EQ(controller_map[PAD_LS_UP].sources, std::vector<InputSource>{neg(1)});
}

TEST_F(ControllerMapTest, FileMapsAndPerGuidOverrides) {
    load("[controller]\n"
         "device = 3\n"
         "[Mapping.ABCDEF0123]\n"
         "circle = y\n"
         "[mapping]\n"
         "Cross = a, x ; comment with ; and # inside\n"
         "square = none\n"
         "triangle =\n"
         "l2 = lefttrigger-\n"
         "no equals sign here\n"
         "unknown_input = b\n"
         "[mapping.abcdef0123]\n"
         "start = guide # comment\n"
         "[other]\n"
         "select = a\n");
    EXPECT_EQ(controller_map[PAD_CROSS].sources, (std::vector<InputSource>{btn(0), btn(2)}));
    EXPECT_TRUE(controller_map[PAD_SQUARE].sources.empty());
    EXPECT_TRUE(controller_map[PAD_TRIANGLE].sources.empty());
    EXPECT_EQ(controller_map[PAD_L2].sources, std::vector<InputSource>{neg(4)});
    EXPECT_EQ(controller_map[PAD_SELECT].sources, std::vector<InputSource>{btn(4)});

    // The GUID map was copied from the defaults before [mapping] changed them,
    // is keyed lower-case, and a repeated header selects it again.
    ASSERT_EQ(controller_maps_by_guid.size(), 1u);
    const ControllerMap& g = controller_maps_by_guid.at("abcdef0123");
    EXPECT_EQ(g[PAD_CROSS].sources, std::vector<InputSource>{btn(0)});
    EXPECT_EQ(g[PAD_CIRCLE].sources, std::vector<InputSource>{btn(3)});
    EXPECT_EQ(g[PAD_START].sources, std::vector<InputSource>{btn(5)});

    PlayerInput p{};
    std::strcpy(p.guid, "abcdef0123");
    EXPECT_EQ(&controller_map_for(p), &g);
    std::strcpy(p.guid, "ABCDEF0123");  // looked up exactly as given
    EXPECT_EQ(&controller_map_for(p), &controller_map);
    p.guid[0] = '\0';
    EXPECT_EQ(&controller_map_for(p), &controller_map);
}

TEST_F(ControllerMapTest, ReloadForgetsEarlierFileMaps) {
    load("[mapping]\ncross = b\n[mapping.aa]\n");
    load("[controller]\n");
    EXPECT_EQ(controller_map[PAD_CROSS].sources, std::vector<InputSource>{btn(0)});
    EXPECT_TRUE(controller_maps_by_guid.empty());
}

TEST_F(ControllerMapTest, DisabledControllersPressNothing) {
    load("[controller]\nenabled = OFF\n[mapping.aa]\ncross = b\n[mapping]\ncross = x\n");
    for (const PsxButtonMap& e : controller_map) EXPECT_TRUE(e.sources.empty()) << e.name;
    for (const PsxButtonMap& e : controller_maps_by_guid.at("aa")) EXPECT_TRUE(e.sources.empty()) << e.name;
    for (bool& b : pad().buttons) b = true;
    pad().axes[1] = -32768;
    pad().axes[4] = pad().axes[5] = 32767;
    EXPECT_EQ(word(controller_map, false), 0xFFFFu);
    // An unknown value leaves the switch as it was.
    load("[controller]\nenabled = maybe\n");
    EXPECT_EQ(word(controller_map, false), 0u);
}

TEST_F(ControllerMapTest, EvaluationOfButtonsTriggersAndSticks) {
    load(nullptr);
    EXPECT_EQ(controller_pad_buttons(controller_map, nullptr, false, 0), 0xFFFFu);
    EXPECT_EQ(word(controller_map, true), 0xFFFFu);

    pad().buttons[0] = true;   // A -> Cross
    pad().buttons[11] = true;  // d-pad up -> Up
    EXPECT_EQ(word(controller_map, true), 0xFFFFu & ~0x4000u & ~0x0010u);
    pad().buttons[0] = pad().buttons[11] = false;

    // Triggers count in both semantics, above the threshold only.
    pad().axes[4] = 3277;
    EXPECT_EQ(word(controller_map, true), 0xFFFFu);
    pad().axes[4] = 3278;
    EXPECT_EQ(word(controller_map, true), 0xFFFFu & ~0x0100u);
    EXPECT_EQ(word(controller_map, true, 5000), 0xFFFFu);  // a player's own threshold
    pad().axes[4] = 0;

    // Left stick up: nothing in analog semantics, Up through the alias in digital.
    pad().axes[1] = -32768;
    EXPECT_EQ(word(controller_map, true), 0xFFFFu);
    EXPECT_EQ(word(controller_map, false), 0xFFFFu & ~0x0010u);
    // The right stick has no alias: nothing either way.
    pad().axes[1] = 0;
    pad().axes[3] = -32768;
    EXPECT_EQ(word(controller_map, false), 0xFFFFu);
}

TEST_F(ControllerMapTest, NegativeTriggerSourceNeedsANegativeAxis) {
    load("[mapping]\nl2 = lefttrigger-\n");
    pad().axes[4] = 32767;
    EXPECT_EQ(word(controller_map, true), 0xFFFFu);
    pad().axes[4] = -20000;
    EXPECT_EQ(word(controller_map, true), 0xFFFFu & ~0x0100u);
}

TEST_F(ControllerMapTest, StickAxisMappedToAButtonCountsOnlyInDigitalSemantics) {
    load("[mapping]\ncross = leftx+\n");
    pad().axes[0] = 30000;
    EXPECT_EQ(word(controller_map, true), 0xFFFFu);  // analog: stick axes never count
    EXPECT_EQ(word(controller_map, false), 0xFFFFu & ~0x4000u & ~0x0020u);     // Cross and ls_right's Right
}

}  // namespace
