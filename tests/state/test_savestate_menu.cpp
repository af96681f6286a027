// The save-state menu: the panel for a fixed set of slots (one with a
// thumbnail, one without, whose placeholder says the slot holds a state, the
// rest empty) against its golden image, the redraw rules, and the keys that
// move the selection, save and load.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "disc/crc32.h"
#include "state/psx_savestate_menu.h"
#include "state/savestate.h"
#include "tests/state/machine_fixture.h"
#include "tests/testkit/temp_dir.h"
#include "video/png_decode.h"

namespace {

// The panel with slots 01-03 shown, slot 02 selected: its CRC-32, and the
// image itself to look at.
constexpr uint32_t k_panel_crc32 = 0x256635DCu;
const char* const k_panel_golden = STATE_GOLDEN_DIR "/savestate_menu_slots.png";

// Compares the 640 x 480 panel with an opaque golden PNG; the failure names the
// number of differing pixels and the first of them.
void expect_panel_equals_png(const uint32_t* px, const std::string& path) {
    const std::string bytes = read_file(path);
    int w = 0, h = 0;
    unsigned char* golden =
        png_decode_rgba(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()), &w, &h);
    ASSERT_NE(golden, nullptr) << path;
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    int differing = 0, first = -1;
    for (int i = 0; i < 640 * 480; ++i) {
        const unsigned char* g = golden + 4 * i;
        const uint32_t want = 0xFF000000u | uint32_t(g[0]) << 16 | uint32_t(g[1]) << 8 | g[2];
        if (px[i] == want) continue;
        if (first < 0) first = i;
        ++differing;
    }
    png_decode_free(golden);
    EXPECT_EQ(differing, 0) << "first at (" << first % 640 << ", " << first / 640 << ")";
}

std::string slot_file(int slot, const char* ext) {
    char path[600];
    if (!savestate_slot_path(slot, path, sizeof path)) return "";
    std::string p = path;
    return p.substr(0, p.size() - 3) + ext;
}

void set_mtime(const std::string& path, time_t t) {
    struct timeval tv[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimes(path.c_str(), tv), 0) << path;
}

class SavestateMenuTest : public MachineTest {
protected:
    TempDir dir{true};
    void SetUp() override {
        MachineTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        savestate_set_disc_scope(0);
        savestate_configure("saves", k_bios, k_entry, "openbios", 0);
        psx_savestate_menu_set_key_label(nullptr);
    }
    void TearDown() override {
        psx_savestate_menu_set_state(0, 0);
        MachineTest::TearDown();
    }
    void save(int slot) {
        ASSERT_EQ(savestate_request_save(slot), 1);
        savestate_poll(&cpu, cpu.pc);
        ASSERT_EQ(savestate_pending(), 0);
    }
    // Slot 0: a snapshot and a thumbnail of diagonal stripes; slot 1: a
    // snapshot without a thumbnail; both with fixed times.
    void fixed_slots() {
        save(0);
        save(1);
        std::string thumb(SAVESTATE_THUMB_BYTES, '\0');
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) thumb[at + i] = static_cast<char>(v >> (8 * i));
        };
        put32(0, SAVESTATE_THUMB_MAGIC);
        put32(4, 128);
        put32(8, 96);
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 128; ++x)
                put32(12 + 4 * (y * 128 + x), ((x + y) / 8) % 2 ? 0xFF3060C0u : 0xFFE0C040u);
        ASSERT_TRUE(write_file(slot_file(0, "thumb"), thumb));
        std::remove(slot_file(1, "thumb").c_str());
        set_mtime(slot_file(0, "pst"), 1700000000);  // 2023-11-14 22:13 UTC
        set_mtime(slot_file(1, "pst"), 1710000000);  // 2024-03-09 16:00 UTC
        psx_savestate_menu_note_slots_changed();
    }
    uint32_t panel_crc() {
        const uint32_t* px = nullptr;
        int w = 0, h = 0;
        EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 1);
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
        return px ? crc32_compute(px, 640u * 480u * 4u) : 0;
    }
};

TEST_F(SavestateMenuTest, ThePanelForFixedSlotsMatchesItsGolden) {
    fixed_slots();
    psx_savestate_menu_set_state(1, 1);
    const uint32_t crc = panel_crc();
    EXPECT_EQ(crc, k_panel_crc32) << std::hex << crc;
    const uint32_t* px = nullptr;
    psx_savestate_menu_overlay_image(&px, nullptr, nullptr);
    expect_panel_equals_png(px, k_panel_golden);
    EXPECT_EQ(px[0], 0xFF171B25u) << "header band";
    EXPECT_EQ(px[200 * 640 + 28], 0xFFFFD24Du) << "the selected card's border";
    EXPECT_EQ(px[(58 + 3) * 640 + 146], 0xFFE0C040u) << "slot 01's thumbnail";
    EXPECT_EQ(px[(172 + 3) * 640 + 146], 0xFF3A4352u) << "slot 02 has no thumbnail";
    // Slot 02 holds a state: its placeholder is not the empty slots' "NEW".
    auto lit = [&](int x0, int x1, int y0) {
        int n = 0;
        for (int y = y0; y < y0 + 8; ++y)
            for (int x = x0; x < x1; ++x) n += px[y * 640 + x] == 0xFF707887u;
        return n;
    };
    EXPECT_GT(lit(174, 197, 172 + 46), 0) << "slot 02: text left of where NEW would begin";
    EXPECT_EQ(lit(174, 197, 286 + 46), 0) << "slot 03 is empty: NEW only";
    EXPECT_GT(lit(197, 221, 286 + 46), 0) << "slot 03 is empty: NEW";
    EXPECT_EQ(px[470 * 640 + 600], 0xFF171B25u) << "footer band";
}

TEST_F(SavestateMenuTest, ClosedGivesNoImageAndPagesFollowTheSelection) {
    const uint32_t* px = reinterpret_cast<const uint32_t*>(1);
    int w = 1, h = 1;
    EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(psx_savestate_menu_needs_present(), 0);
    psx_savestate_menu_set_state(1, 20);
    EXPECT_EQ(psx_savestate_menu_selected(), 11);
    EXPECT_EQ(psx_savestate_menu_needs_present(), 1);
    // Slots 0 and 1 show the same page with a different card selected; the
    // image changes with the selection and only then.
    psx_savestate_menu_set_state(1, 0);
    const uint32_t first = panel_crc();
    EXPECT_EQ(panel_crc(), first);
    psx_savestate_menu_set_state(1, 1);
    EXPECT_NE(panel_crc(), first);
    psx_savestate_menu_set_state(1, 0);
    EXPECT_EQ(panel_crc(), first);
}

// The hotkey's label is asked of its source only when the panel is drawn, and
// draws as the same label set directly.
TEST_F(SavestateMenuTest, TheLabelSourceIsAskedWhenThePanelIsFirstDrawn) {
    static int s_asked = 0;
    s_asked = 0;
    psx_savestate_menu_set_key_label_source([](char* buf, size_t size) {
        ++s_asked;
        std::snprintf(buf, size, "F9");
        return static_cast<const char*>(buf);
    });
    EXPECT_EQ(s_asked, 0);
    psx_savestate_menu_set_state(1, 0);
    const uint32_t from_source = panel_crc();
    psx_savestate_menu_note_slots_changed();
    panel_crc();
    EXPECT_EQ(s_asked, 1);
    psx_savestate_menu_set_key_label("F9");
    EXPECT_EQ(panel_crc(), from_source);
    psx_savestate_menu_set_key_label(nullptr);
    EXPECT_NE(panel_crc(), from_source) << "the default label F7 draws differently";
}

TEST_F(SavestateMenuTest, KeysMoveTheSelectionSaveAndLoadTheChosenSlot) {
    char msg[64];
    psx_savestate_menu_set_state(1, 0);
    EXPECT_EQ(savestate_menu_input(SAVESTATE_MENU_PREV, 0, msg, sizeof msg), 1);
    EXPECT_EQ(psx_savestate_menu_selected(), 11) << "Left from slot 1 wraps to slot 12";
    savestate_menu_input(SAVESTATE_MENU_NEXT, 0, msg, sizeof msg);
    EXPECT_EQ(psx_savestate_menu_selected(), 0);
    savestate_menu_input(SAVESTATE_MENU_PICK, 2, msg, sizeof msg);
    EXPECT_EQ(psx_savestate_menu_selected(), 2);

    // An empty slot is not loaded and the menu stays open.
    EXPECT_EQ(savestate_menu_input(SAVESTATE_MENU_LOAD, 0, msg, sizeof msg), 1);
    EXPECT_STREQ(msg, "Slot 3 is empty");
    EXPECT_EQ(savestate_pending(), 0);

    // Saving queues the slot and closes the menu; the poll writes it.
    EXPECT_EQ(savestate_menu_input(SAVESTATE_MENU_SAVE, 0, msg, sizeof msg), 0);
    EXPECT_EQ(savestate_pending(), 1);
    savestate_poll(&cpu, cpu.pc);
    EXPECT_TRUE(savestate_slot_exists(2));

    // Reopened, moved to the saved slot, loading queues exactly that slot.
    psx_savestate_menu_set_state(1, 4);
    savestate_menu_input(SAVESTATE_MENU_PREV, 0, msg, sizeof msg);
    savestate_menu_input(SAVESTATE_MENU_PREV, 0, msg, sizeof msg);
    EXPECT_EQ(savestate_menu_input(SAVESTATE_MENU_LOAD, 0, msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "");
    char status[160];
    savestate_status_json(status, sizeof status);
    EXPECT_NE(std::string(status).find("\"pending\":1,\"last_ok\":1,\"last_op\":\"load\",\"last_slot\":2"),
              std::string::npos)
        << status;

    psx_savestate_menu_set_state(1, 0);
    EXPECT_EQ(savestate_menu_input(SAVESTATE_MENU_CLOSE, 0, msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "Save states closed");
}

}  // namespace
