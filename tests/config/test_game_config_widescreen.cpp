/*
 * Checks how the widescreen tables of a game's TOML text become GameConfig fields, and what
 * message comes back when a table breaks a rule. Good text goes through GameToml's load and the
 * resulting fields are compared; bad text goes through error or mistakes and the returned text is
 * compared whole, so wording and line number are both part of what is fixed here. Each test makes
 * its own GameToml and builds its text from raw strings, from site for an array-of-tables entry,
 * and from set_line for one changed line of the valid k_cone table.
 */
#include <gtest/gtest.h>

#include "platform/toml_file.h"

#include <string>
#include <vector>

#include "tests/config/game_toml_fixture.h"

using namespace VandrelV4;

namespace {

// Instruction words: LUI, SLT, SLTU, SLTI imm 0x300, SLTIU, ADDIU rt,zero,1,
// ADDI rt,zero,1023, ADDIU with rs = 1.
constexpr const char* k_lui = "3C020140";
// Here rs = 2, rt = 3, rd = 2 and the shift field is zero. AspectConeRules uses 0043106A, the same
// word with a shift field of 1, to show that matching the function code 0x2A alone is not enough.
constexpr const char* k_slt = "0043102A";
constexpr const char* k_sltu = "0043102B";
// The low half is the immediate, 0x300 = 768. A cone site with this word and no cosine_threshold
// of its own takes 768 as its threshold.
constexpr const char* k_slti_300 = "28420300";
constexpr const char* k_sltiu = "2C420300";
constexpr const char* k_addiu_1 = "24020001";
constexpr const char* k_addi_1023 = "200203FF";
// This differs from k_addiu_1 in the rs field, which is 1 instead of 0, so the result depends on a
// register and is not the constant 1. The angle rule has to refuse it.
constexpr const char* k_addiu_rs1 = "24220001";

// `text` with the line that sets `key` replaced by `line` (removed when empty).
std::string set_line(std::string text, const std::string& key, const std::string& line) {
    // The leading newline ties the match to the start of a line, so a key that is the tail of a
    // longer key is not hit. It also means the text must have a newline before its first key,
    // which k_cone has.
    size_t at = text.find("\n" + key + " = ");
    EXPECT_NE(at, std::string::npos) << key;
    size_t end = text.find('\n', at + 1);
    // The count end - at runs from the first character of the line through its newline, which is
    // why a replacement brings its own newline. Swapping one line for one line leaves the later
    // lines where they were, and the line numbers in the expected messages depend on that.
    text.replace(at + 1, end - at, line.empty() ? "" : line + "\n");
    return text;
}

// A valid cone table with one site, from which the rule cases each depart. Its values sit clear of
// the limits: the masks 1, 2 and 4 share no bit, the smallest capacity 16 is above the reserve 2,
// and the addresses are even. The raw string opens with an empty line, so forward_addr is its
// third line; a new line added above a key shifts the numbers expected in AspectConeRules.
const std::string k_cone = R"(
[widescreen.cull.aspect_cone]
forward_addr = "80050000"
object_type_offset = 12
object_reg = 4
x_reg = 5
z_reg = 6
y_reg = 7
hysteresis_pixels = 8
queue_reserve = 2
queue_count_addrs = ["80060000", "80060002", "80060004"]
queue_capacities = [16, 32, 64]
queue_type_masks = ["1", "2", "4"]
[[widescreen.cull.aspect_cone.sites]]
address = "80070000"
expected = "28420300"
)";

// The extra text lands after expected and so belongs to the same entry, as its fourth line. It
// must end in a newline, because callers join several entries directly and the next header has to
// start on its own line.
std::string site(const char* table, const std::string& address, const std::string& expected,
                 const std::string& extra = "") {
    return std::string("[[") + table + "]]\naddress = \"" + address + "\"\nexpected = \"" + expected + "\"\n" + extra;
}

// Runs twice, once with no widescreen table and once with an empty one, since both must give the
// same defaults.
TEST(Widescreen, AbsentTablesGiveTheDefaults) {
    GameToml t;
    for (const std::string& extra : {std::string(), std::string("[widescreen]\n")}) {
        GameConfig c = t.load(extra);
        EXPECT_TRUE(c.native_wide);
        EXPECT_TRUE(c.offer);
        EXPECT_FALSE(c.hud_sprt_squash || c.auto_ui_squash || c.full_2d || c.gte_game_mode || c.precise_nclip ||
                     c.nw_hud_corners || c.nw_backdrop || c.clear_reveal || c.nw_flat_backdrop ||
                     c.nw_phase_backdrop || c.nw_textured_edges || c.nw_full_mirror || c.offer_ultrawide ||
                     c.adaptive_view || c.auto_screen_x || c.auto_backdrop);
        EXPECT_TRUE(c.sprite_tag_funcs.empty() && c.cull_bias_sites.empty() && c.cull_keep_sites.empty() &&
                    c.aspect_cone_sites.empty() && c.signed_x_bound_sites.empty() && c.dome_call_sites.empty());
        // These two lists start out filled, unlike the site lists above. The extra parentheses are
        // needed because the preprocessor splits macro arguments at commas inside braces.
        EXPECT_EQ(c.cull_screen_w_imms, (std::vector<uint32_t>{320, 321}));
        EXPECT_EQ(c.cull_screen_h_imms, (std::vector<uint32_t>{224, 241}));
        // Zero marks a cone that was not configured: a table cannot set it, as capacities below 1
        // are refused.
        EXPECT_EQ(c.aspect_cone_queue_capacities, (std::array<int32_t, 3>{0, 0, 0}));
        EXPECT_EQ(c.bg2d_layer_base, 0x800971F8u);
        EXPECT_EQ(c.bg2d_ring_base, 0x800A21B8u);
        EXPECT_EQ(c.bg2d_map_size_addr, 0x800CD338u);
        EXPECT_EQ(c.bg2d_layer_stride_addr, 0x8008EC10u);
        EXPECT_EQ(c.bg2d_ring_cols, 64u);
        EXPECT_EQ(c.bg2d_layer_count, 3u);
        EXPECT_EQ(c.bg2d_layer_struct_stride, 84u);
        EXPECT_EQ(c.bg2d_packet_cap, 1000u);
    }
}

// Each switch is given the opposite of its default, so a key that is not read shows up as a
// failure. That is why native_wide and offer, which start true, are set to false here.
TEST(Widescreen, TopLevelKeys) {
    GameToml t;
    GameConfig c = t.load(R"(
[widescreen]
sprite_tag_funcs = ["80010100"]
sprite_anchor_addr = "800A0000"
hud_sprt_squash = true
auto_ui_squash = true
full_2d = true
gte_game_mode = true
precise_nclip = true
gameplay_state_addr = "800B0000"
gameplay_state_values = ["3", "5"]
native_wide = false
nw_hud_corners = true
nw_left_hud_packet_lo = "80100000"
nw_left_hud_packet_hi = "80100100"
nw_backdrop = true
clear_reveal = true
nw_flat_backdrop = true
nw_phase_backdrop = true
nw_textured_edges = true
nw_textured_edge_scale = 400
nw_full_mirror = true
offer = false
offer_ultrawide = true
adaptive_view = true
)" + site("widescreen.signed_x_bound", "80010000", k_lui) +
                          site("widescreen.signed_x_bound", "80010004", k_lui));
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(c.unknown_keys.empty()) << c.unknown_keys.front();  // every key above is read
    EXPECT_EQ(c.sprite_tag_funcs, std::vector<uint32_t>{0x80010100});
    EXPECT_EQ(c.sprite_anchor_addr, 0x800A0000u);
    EXPECT_TRUE(c.hud_sprt_squash && c.auto_ui_squash && c.full_2d && c.gte_game_mode && c.precise_nclip);
    EXPECT_EQ(c.gameplay_state_addr, 0x800B0000u);
    EXPECT_EQ(c.gameplay_state_values, (std::vector<uint32_t>{3, 5}));
    EXPECT_FALSE(c.native_wide);
    EXPECT_TRUE(c.nw_hud_corners);
    EXPECT_EQ(c.nw_left_hud_packet_lo, 0x80100000u);
    EXPECT_EQ(c.nw_left_hud_packet_hi, 0x80100100u);
    EXPECT_TRUE(c.nw_backdrop && c.clear_reveal && c.nw_flat_backdrop && c.nw_phase_backdrop && c.nw_textured_edges);
    EXPECT_EQ(c.nw_textured_edge_scale, 400);
    EXPECT_TRUE(c.nw_full_mirror);
    EXPECT_FALSE(c.offer);
    EXPECT_TRUE(c.offer_ultrawide && c.adaptive_view);
    // ASSERT leaves the test here if the count is wrong, which keeps the indexing below within the
    // vector.
    ASSERT_EQ(c.signed_x_bound_sites.size(), 2u);
    EXPECT_EQ(c.signed_x_bound_sites[1].address, 0x80010004u);
    EXPECT_EQ(c.signed_x_bound_sites[1].expected, 0x3C020140u);

    // Zero is allowed although it lies outside 100 to 400. With the 400 above, this covers the
    // accepted edges; 99 and 401 are refused in TopLevelRules.
    for (const char* scale : {"0", "100"})
        EXPECT_EQ(t.load(std::string("[widescreen]\nnw_textured_edge_scale = ") + scale + "\n").nw_textured_edge_scale,
                  std::stoi(scale));
    // An empty list does not call for sprite_anchor_addr, whereas a list with one entry does.
    EXPECT_TRUE(t.load("[widescreen]\nsprite_tag_funcs = []\n").sprite_tag_funcs.empty());
}

TEST(Widescreen, TopLevelRules) {
    GameToml t;
    // Rules about a whole table or a pair of keys carry this prefix, while a number out of range
    // is reported with the line of its key.
    const std::string w = t.where();
    // Several cases sit right at an edge. An anchor address of 0 counts as not given, and equal
    // packet bounds count as an empty range. The scale 4294967396 is 2^32 + 100, which would pass
    // as 100 if it were cut to 32 bits before the check. The sites 80010000 and 00010000 are
    // duplicates, so the segment bits take no part in the comparison, yet the message prints the
    // address as written.
    struct Case {
        std::string table;
        std::string message;
    } cases[] = {
        {"sprite_tag_funcs = [\"80010100\"]\n", w + "[widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
        {"sprite_tag_funcs = [\"80010100\"]\nsprite_anchor_addr = \"0\"\n",
         w + "[widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
        {"gameplay_state_addr = \"800B0000\"\n",
         w + "[widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
        {"gameplay_state_values = [\"1\"]\n",
         w + "[widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
        {"gameplay_state_addr = \"800B0000\"\ngameplay_state_values = []\n",
         w + "[widescreen] gameplay_state_values must not be empty"},
        // The pair rule comes before either value is converted.
        {"nw_left_hud_packet_lo = \"zz\"\n",
         w + "[widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together"},
        {"nw_left_hud_packet_lo = \"100\"\nnw_left_hud_packet_hi = \"100\"\n",
         w + "[widescreen] nw_left_hud_packet range is empty or reversed"},
        {"nw_left_hud_packet_lo = \"200\"\nnw_left_hud_packet_hi = \"100\"\n",
         w + "[widescreen] nw_left_hud_packet range is empty or reversed"},
        {"nw_textured_edge_scale = 99\n",
         "line 13: [widescreen] nw_textured_edge_scale = 99 (0 or a whole number from 100 to 400)"},
        {"nw_textured_edge_scale = 401\n",
         "line 13: [widescreen] nw_textured_edge_scale = 401 (0 or a whole number from 100 to 400)"},
        {"nw_textured_edge_scale = 4294967396\n",
         "line 13: [widescreen] nw_textured_edge_scale = 4294967396 (0 or a whole number from 100 to 400)"},
        {site("widescreen.signed_x_bound", "80010000", k_addiu_1), w + "[[widescreen.signed_x_bound]] expected must be LUI"},
        {site("widescreen.signed_x_bound", "80010000", k_lui) + site("widescreen.signed_x_bound", "00010000", k_lui),
         w + "duplicate [[widescreen.signed_x_bound]] address 0x00010000"},
    };
    for (const Case& c : cases) EXPECT_EQ(t.error("[widescreen]\n" + c.table), c.message) << c.table;
}

TEST(Widescreen, CullListsAndScalars) {
    GameToml t;
    // Pairs a key with the member it must fill, so that one loop can write the table and a second
    // can check it.
    struct List {
        const char* key;
        std::vector<uint32_t> GameConfig::*member;
    } lists[] = {
        {"bias_sites", &GameConfig::cull_bias_sites},
        {"range_sites", &GameConfig::cull_range_sites},
        {"a1_sites", &GameConfig::cull_a1_sites},
        {"screen_x_sites", &GameConfig::cull_screen_x_sites},
        {"slti_sites", &GameConfig::cull_slti_sites},
        {"slti_lower_sites", &GameConfig::cull_slti_lower_sites},
        {"bltz_sites", &GameConfig::cull_bltz_sites},
        {"negsub_sites", &GameConfig::cull_negsub_sites},
        {"vxrange_sites", &GameConfig::cull_vxrange_sites},
        {"depth_sites", &GameConfig::cull_depth_sites},
        {"plane_nx_sites", &GameConfig::cull_plane_nx_sites},
        {"xclip_load_sites", &GameConfig::cull_xclip_load_sites},
        {"nclip_keep_sites", &GameConfig::cull_nclip_keep_sites},
        {"nclip_exact_sites", &GameConfig::cull_nclip_exact_sites},
        {"branch_keep_sites", &GameConfig::cull_branch_keep_sites},
    };
    std::string table = "[widescreen.cull]\n";
    uint32_t n = 0;
    // The counter picks the last hexadecimal digit, so each list gets its own first value: 101 for
    // bias_sites, 102 for range_sites, up to 10F for branch_keep_sites. A key wired to the wrong
    // member then fails. The scheme has room for fifteen lists, because index 16 of the digit
    // string is its terminating null.
    for (const List& l : lists) table += std::string(l.key) + " = [\"" + "10" + "0123456789ABCDEF"[++n] + "\", \"3\"]\n";
    table += "guard_pixels = 256\nactivation_guard_pixels = 0\nscreen_w_imms = []\nscreen_h_imms = [\"F0\"]\n"
             "auto_screen_x = true\nauto_backdrop = true\n";
    GameConfig c = t.load(table);
    // The second loop has to count from zero again and walk the lists in the same order to arrive
    // at the same values.
    n = 0;
    for (const List& l : lists) EXPECT_EQ(c.*l.member, (std::vector<uint32_t>{0x100 + ++n, 3})) << l.key;
    EXPECT_EQ(c.cull_guard_pixels, 256);
    // A list given as empty stays empty and does not fall back to 320 and 321. In the same way F0
    // replaces the default heights instead of joining them.
    EXPECT_TRUE(c.cull_screen_w_imms.empty());
    EXPECT_EQ(c.cull_screen_h_imms, std::vector<uint32_t>{0xF0});
    EXPECT_TRUE(c.auto_screen_x && c.auto_backdrop);

    // A bad hexadecimal text is reported by its full field path and has no line number, unlike the
    // range errors below.
    EXPECT_EQ(t.error("[widescreen.cull]\nnegsub_sites = [\"x\"]\n"),
              "config field 'widescreen.cull.negsub_sites': expected hex string, got 'x' (stoul)");
    EXPECT_EQ(t.error("[widescreen.cull]\nguard_pixels = -1\n"),
              "line 13: [widescreen.cull] guard_pixels = -1 (a whole number from 0 to 256)");
    EXPECT_EQ(t.error("[widescreen.cull]\nactivation_guard_pixels = 257\n"),
              "line 13: [widescreen.cull] activation_guard_pixels = 257 (a whole number from 0 to 256)");
}

TEST(Widescreen, KeepAndAngleSites) {
    GameToml t;
    const char* keep = "widescreen.cull.keep";
    const char* angle = "widescreen.cull.angle";
    // The four keep entries cover the four comparison instructions and both results. The two angle
    // entries cover ADDI and ADDIU at the ends of the immediate range, 1023 and 1.
    GameConfig c = t.load(site(keep, "80010000", k_sltu, "result = 1\n") + site(keep, "80010004", k_sltiu, "result = 0\n") +
                          site(keep, "80010009", k_slt, "result = 0\n") + site(keep, "8001000C", k_slti_300, "result = 1\n") +
                          site(angle, "80010000", k_addi_1023) + site(angle, "80010004", k_addiu_1));
    ASSERT_EQ(c.cull_keep_sites.size(), 4u);
    EXPECT_EQ(c.cull_keep_sites[0].expected, 0x0043102Bu);
    EXPECT_EQ(c.cull_keep_sites[0].result, 1);
    EXPECT_EQ(c.cull_keep_sites[2].address, 0x80010009u);  // no alignment rule for keep sites
    ASSERT_EQ(c.cull_angle_sites.size(), 2u);  // same address as a keep site: lists are separate
    EXPECT_EQ(c.cull_angle_sites[0].expected, 0x200203FFu);

    const std::string w = t.where();
    // The angle words 24020000 and 24020400 hold 0 and 1024, one step outside [1, 1023] on either
    // side. For duplicates, 80010000 and A0010000 clash because both name the same place once the
    // segment bits are dropped.
    struct Case {
        std::string entries;
        std::string message;
    } cases[] = {
        {site(keep, "80010000", k_addiu_1, "result = 0\n"),
         w + "[[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU"},
        {site(keep, "80010000", k_slt, "result = 2\n"),
         "line 15: [widescreen.cull.keep] result = 2 (a whole number from 0 to 1)"},
        {site(keep, "80010000", k_slt, "result = 0\n") + site(keep, "A0010000", k_slt, "result = 0\n"),
         w + "duplicate [[widescreen.cull.keep]] address 0xA0010000"},
        {site(angle, "80010000", "24020000"),
         w + "[[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
        {site(angle, "80010000", "24020400"),
         w + "[[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
        {site(angle, "80010000", k_addiu_rs1),
         w + "[[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
        {site(angle, "80010000", k_slti_300),
         w + "[[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
        {site(angle, "80010002", k_addiu_1), w + "cull-angle address 0x80010002 is not instruction-aligned"},
        {site(angle, "00010000", k_addiu_1) + site(angle, "80010000", k_addiu_1),
         w + "duplicate cull-angle address 0x80010000"},
    };
    for (const Case& k : cases) EXPECT_EQ(t.error(k.entries), k.message) << k.entries;

    // The result has no default. A missing key is reported under its table's name alone, without
    // the prefix from where() and without a line.
    EXPECT_EQ(t.error(site(keep, "80010000", k_slt)), "[widescreen.cull.keep] result is missing");
}

TEST(Widescreen, AspectCone) {
    GameToml t;
    // The three sites take their threshold in different ways: the first from its instruction, the
    // second from cosine_threshold because an SLT has no immediate, and the third from
    // cosine_threshold in preference to its immediate 0x400, which would be out of range.
    GameConfig c = t.load(k_cone + site("widescreen.cull.aspect_cone.sites", "80070010", k_slt,
                                        "cosine_threshold = 1023\nx_reg = 31\nqueue_guard = false\n") +
                          site("widescreen.cull.aspect_cone.sites", "80070020", "28420400",
                               "cosine_threshold = 500\nqueue_guard = \"no\"\n"));
    EXPECT_TRUE(c.unknown_keys.empty()) << c.unknown_keys.front();
    EXPECT_EQ(c.aspect_cone_forward_addr, 0x80050000u);
    EXPECT_EQ(c.aspect_cone_object_type_offset, 12);
    EXPECT_EQ(c.aspect_cone_object_reg, 4);
    EXPECT_EQ(c.aspect_cone_y_reg, 7);
    EXPECT_EQ(c.aspect_cone_hysteresis_pixels, 8);
    EXPECT_EQ(c.aspect_cone_queue_reserve, 2);
    EXPECT_EQ(c.aspect_cone_queue_count_addrs, (std::array<uint32_t, 3>{0x80060000, 0x80060002, 0x80060004}));
    EXPECT_EQ(c.aspect_cone_queue_capacities, (std::array<int32_t, 3>{16, 32, 64}));
    EXPECT_EQ(c.aspect_cone_queue_type_masks, (std::array<uint32_t, 3>{1, 2, 4}));
    ASSERT_EQ(c.aspect_cone_sites.size(), 3u);
    const WidescreenAspectConeSite& slti = c.aspect_cone_sites[0];
    EXPECT_EQ(slti.cosine_threshold, 0x300);  // from the SLTI's immediate
    // The site names no registers, so these come from the cone table.
    EXPECT_EQ(slti.object_reg, 4);
    EXPECT_EQ(slti.x_reg, 5);
    EXPECT_TRUE(slti.queue_guard);
    const WidescreenAspectConeSite& slt = c.aspect_cone_sites[1];
    EXPECT_EQ(slt.cosine_threshold, 1023);
    // Registers are overridden one at a time: x_reg is the site's own 31, while z_reg still comes
    // from the table.
    EXPECT_EQ(slt.x_reg, 31);
    EXPECT_EQ(slt.z_reg, 6);
    EXPECT_FALSE(slt.queue_guard);
    EXPECT_EQ(c.aspect_cone_sites[2].cosine_threshold, 500);
    EXPECT_TRUE(c.aspect_cone_sites[2].queue_guard);  // a non-boolean counts as true

    // Lenient optional integers: another type counts as 0.
    GameConfig lenient = t.load(set_line(k_cone, "hysteresis_pixels", "hysteresis_pixels = \"9\""));
    EXPECT_EQ(lenient.aspect_cone_hysteresis_pixels, 0);
}

TEST(Widescreen, AspectConeRules) {
    GameToml t;
    const std::string p = t.where() + "[widescreen.cull.aspect_cone] ";
    const std::string s = t.where() + "[[widescreen.cull.aspect_cone.sites]] ";
    const char* sites = "widescreen.cull.aspect_cone.sites";
    // The first double bracket in k_cone opens the sites entry, so this keeps the cone table
    // alone. The table is still open at the end, which lets a case add "sites = []" to it.
    const std::string no_sites = k_cone.substr(0, k_cone.find("[["));
    // Each case makes one departure from k_cone. A capacity of 2 fails against the reserve of 2
    // because the reserve must be strictly smaller. Mask 3 is tried in the last and the first
    // place, so the overlap test has to compare more than neighbours: 3 & 1 and 3 & 2 are both
    // non-zero. 0x8000 is 32768, one past the limit, and is echoed as it was spelled.
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {set_line(k_cone, "object_type_offset", "object_type_offset = 65536"),
         "line 15: [widescreen.cull.aspect_cone] object_type_offset = 65536 (a whole number from 0 to 65535)"},
        {set_line(k_cone, "z_reg", "z_reg = 32"),
         "line 18: [widescreen.cull.aspect_cone] z_reg = 32 (a whole number from 0 to 31)"},
        {set_line(k_cone, "object_reg", "object_reg = -1"),
         "line 16: [widescreen.cull.aspect_cone] object_reg = -1 (a whole number from 0 to 31)"},
        {set_line(k_cone, "queue_reserve", "queue_reserve = 257"),
         "line 21: [widescreen.cull.aspect_cone] queue_reserve = 257 (a whole number from 0 to 256)"},
        {set_line(k_cone, "forward_addr", "forward_addr = \"80050001\""), p + "forward_addr must be halfword-aligned"},
        {set_line(k_cone, "queue_capacities", "queue_capacities = [16, 32]"),
         p + "queue_capacities must contain exactly three values"},
        {set_line(k_cone, "queue_count_addrs", "queue_count_addrs = [\"80060000\"]"),
         p + "queue_count_addrs must contain exactly three values"},
        {set_line(k_cone, "queue_type_masks", "queue_type_masks = [\"1\", \"2\", \"4\", \"8\"]"),
         p + "queue_type_masks must contain exactly three values"},
        {set_line(k_cone, "queue_capacities", "queue_capacities = [16, -1, 64]"),
         "line 23: [widescreen.cull.aspect_cone] queue_capacities item 2 = -1 (a whole number from 1 to 32767)"},
        {set_line(k_cone, "queue_count_addrs", "queue_count_addrs = [\"80060000\", \"80060003\", \"80060004\"]"),
         p + "queue_count_addrs values must be halfword-aligned"},
        {set_line(k_cone, "queue_capacities", "queue_capacities = [16, 32, 0]"),
         "line 23: [widescreen.cull.aspect_cone] queue_capacities item 3 = 0 (a whole number from 1 to 32767)"},
        {set_line(k_cone, "queue_capacities", "queue_capacities = [16, 0x8000, 64]"),
         "line 23: [widescreen.cull.aspect_cone] queue_capacities item 2 = 0x8000 (a whole number from 1 to 32767)"},
        {set_line(k_cone, "queue_capacities", "queue_capacities = [16, 2, 64]"),
         p + "queue_reserve must be smaller than every queue capacity"},
        {set_line(k_cone, "queue_type_masks", "queue_type_masks = [\"1\", \"2\", \"3\"]"),
         p + "queue_type_masks must not overlap"},
        {set_line(k_cone, "queue_type_masks", "queue_type_masks = [\"3\", \"2\", \"4\"]"),
         p + "queue_type_masks must not overlap"},
        {no_sites, p + "requires at least one [[...sites]] entry"},
        {no_sites + "sites = []\n", p + "requires at least one [[...sites]] entry"},
        {k_cone + site(sites, "80070004", k_sltu), s + "expected must be signed SLTI or SLT"},
        {k_cone + site(sites, "80070004", "2C420300"), s + "expected must be signed SLTI or SLT"},
        {k_cone + site(sites, "80070004", "0043106A", "cosine_threshold = 5\n"), s + "expected must be signed SLTI or SLT"},
        {k_cone + site(sites, "80070004", k_slt),
         s + "cosine_threshold must be in [1, 1023] (and is required for SLT)"},
        {k_cone + site(sites, "80070004", "28420400"),
         s + "cosine_threshold must be in [1, 1023] (and is required for SLT)"},
        {k_cone + site(sites, "80070004", k_slt, "cosine_threshold = \"5\"\n"),
         s + "cosine_threshold must be in [1, 1023] (and is required for SLT)"},
        {k_cone + site(sites, "80070004", k_slti_300, "y_reg = 40\n"),
         "line 31: [widescreen.cull.aspect_cone.sites] y_reg = 40 (a whole number from 0 to 31)"},
        {k_cone + site(sites, "80070006", k_slti_300), t.where() + "aspect-cone address 0x80070006 is not instruction-aligned"},
        {k_cone + site(sites, "00070000", k_slti_300), t.where() + "duplicate aspect-cone address 0x00070000"},
    };
    for (const Case& c : cases) EXPECT_EQ(t.error(c.text), c.message) << c.text;

    // Unlike error, mistakes gives a list, so both quoted items must be named from a single load,
    // counted from 1. The plain 40 is not among them.
    EXPECT_EQ(t.mistakes(k_minimal_game +
                         set_line(k_cone, "queue_capacities", "queue_capacities = [\"10\", \"20\", 40]")),
              (std::vector<std::string>{
                  "[widescreen.cull.aspect_cone] queue_capacities item 1 = \"10\" is not a whole number",
                  "[widescreen.cull.aspect_cone] queue_capacities item 2 = \"20\" is not a whole number"}));
    EXPECT_EQ(t.error(set_line(k_cone, "x_reg", "x_reg = \"5\"")),
              "line 17: [widescreen.cull.aspect_cone] x_reg = \"5\" (a whole number)");
    // An empty replacement removes the line altogether, which turns a valid table into one with a
    // missing key.
    EXPECT_EQ(t.error(set_line(k_cone, "forward_addr", "")), "[widescreen.cull.aspect_cone] forward_addr is missing");
}

TEST(Widescreen, BackgroundBackdropAndDome) {
    GameToml t;
    GameConfig c = t.load(R"(
[widescreen.bg2d]
count_site = "80020000"
cap_site = "80020018"
layer_base = "80090000"
ring_cols = 128
layer_count = 4294967295
layer_struct_stride = 96
packet_cap = 1
init_func = "80021000"
[widescreen.backdrop]
x_sites = ["80030000"]
unsquash_funcs = ["80031000", "80032000"]
[widescreen.dome]
call_sites = ["80040000"]
)");
    EXPECT_TRUE(c.unknown_keys.empty()) << c.unknown_keys.front();
    EXPECT_EQ(c.bg2d_count_site, 0x80020000u);
    // Keys left out of a table that is present keep their defaults: this site stays 0 and
    // ring_base below keeps its usual address.
    EXPECT_EQ(c.bg2d_startcol_site, 0u);
    EXPECT_EQ(c.bg2d_cap_site, 0x80020018u);
    EXPECT_EQ(c.bg2d_layer_base, 0x80090000u);
    EXPECT_EQ(c.bg2d_ring_base, 0x800A21B8u);
    EXPECT_EQ(c.bg2d_ring_cols, 128u);
    // The largest 32-bit value must come through without turning negative or being clipped.
    EXPECT_EQ(c.bg2d_layer_count, 0xFFFFFFFFu);
    EXPECT_EQ(c.bg2d_layer_struct_stride, 96u);
    EXPECT_EQ(c.bg2d_packet_cap, 1u);
    EXPECT_EQ(c.bg2d_init_func, 0x80021000u);
    EXPECT_EQ(c.backdrop_x_sites, std::vector<uint32_t>{0x80030000});
    EXPECT_EQ(c.backdrop_unsquash_funcs, (std::vector<uint32_t>{0x80031000, 0x80032000}));
    EXPECT_EQ(c.dome_call_sites, std::vector<uint32_t>{0x80040000});

    // 48 has two bits set and fails the power-of-two rule, while 0 is already stopped by the
    // range. 4294967296 is 2^32 and would become 0 if it were cut to 32 bits.
    struct Case {
        const char* table;
        const char* message;
    } cases[] = {
        {"ring_cols = 48\n", "widescreen.bg2d.ring_cols must be a power of two"},
        {"ring_cols = 0\n", "line 13: [widescreen.bg2d] ring_cols = 0 (a whole number from 1 to 4294967295)"},
        {"layer_count = -3\n", "line 13: [widescreen.bg2d] layer_count = -3 (a whole number from 1 to 4294967295)"},
        {"packet_cap = 4294967296\n",
         "line 13: [widescreen.bg2d] packet_cap = 4294967296 (a whole number from 1 to 4294967295)"},
        {"ring_base = \"q\"\n", "config field 'widescreen.bg2d.ring_base': expected hex string, got 'q' (stoul)"},
    };
    for (const Case& k : cases) EXPECT_EQ(t.error(std::string("[widescreen.bg2d]\n") + k.table), k.message) << k.table;
}

}  // namespace
