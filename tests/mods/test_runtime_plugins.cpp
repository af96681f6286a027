// Plug-ins of the plan and the host functions they call: options and
// resources of the running plug-in, function-entry callbacks, the built-ins.
#include <cstring>

#include "core/dirty_ram.h"
#include "mods/mod_host_api.h"
#include "mods/mod_plugin_registry.h"
#include "tests/mods/runtime_fixture.h"
#include "video/mod_display_settings.h"

using namespace runtime_fixture;

namespace {

// The ranges reach past what the plug-in uses as given: a multiplier of 0 or -3 and a budget of
// 300 are legal option values, so dealing with them falls to the plug-in and its setter.
const std::string k_cd_speed =
    "[[option]]\nfeature = \"cd-speed\"\nid = \"instant\"\nlabel = \"i\"\ntype = \"boolean\"\ndefault = false\n"
    "[[option]]\nfeature = \"cd-speed\"\nid = \"instant_budget\"\nlabel = \"b\"\ntype = \"integer\"\nmin = 0\n"
    "max = 1000\ndefault = 0\n"
    "[[option]]\nfeature = \"cd-speed\"\nid = \"multiplier\"\nlabel = \"m\"\ntype = \"integer\"\nmin = -5\nmax = 8\n"
    "default = 2\n"
    "[[plugin]]\nfeature = \"cd-speed\"\nid = \"psx.cd-speed\"\n";

class Plugins : public Runtime {
protected:
    // The order matters: the selection is filled after initialize, commit takes it over, and
    // activation runs the plug-in on the committed options. A failed ASSERT returns from this
    // helper alone, so the calling test still runs its own checks.
    void start_cd_speed(const std::map<std::string, std::string>& values) {
        const std::string id = "psx.enhancement.cd-speed";
        add(id, catalogue_fixture::manifest_head(id) + catalogue_fixture::k_any_target +
                    catalogue_fixture::feature("cd-speed", true) + k_cd_speed);
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(mods(), "GAME", k_entry, m_dir.file("game.exe"), &error)) << error;
        VandrelV4::mod_runtime_state().manager.selections[id].features["cd-speed"].values = values;
        ASSERT_TRUE(mod_runtime_commit(disc(), &error)) << error;
        // Clears what an earlier run chose: the last row of the option table leaves a divisor of
        // 2, which must not still stand when the refused budget is expected to give -1.
        mod_display_choices_reset();
        mod_runtime_activate_plugins();
    }
};

TEST_F(Plugins, CdSpeedReadsItsOptions) {
    // With instant on, the divisor is 0 and the rate is the budget, or 32 while the budget is 0.
    // With instant off the rate is -1 and the multiplier becomes the divisor, where 0 and -3 both
    // give 4.
    const struct {
        std::map<std::string, std::string> values;
        int divisor, budget;
    } cases[] = {
        {{{"instant", "true"}}, 0, 32},
        {{{"instant", "true"}, {"instant_budget", "7"}}, 0, 7},
        {{{"multiplier", "8"}}, 8, -1},
        {{{"multiplier", "0"}}, 4, -1},
        {{{"multiplier", "-3"}}, 4, -1},
        {{}, 2, -1},  // the option's default
    };
    for (const auto& c : cases) {
        start_cd_speed(c.values);
        EXPECT_EQ(g_mod_disc_speed_divisor, c.divisor);
        EXPECT_EQ(g_mod_disc_instant_rate, c.budget);
    }
    // A budget the setter refuses leaves the choice unmade.
    start_cd_speed({{"instant", "true"}, {"instant_budget", "300"}});
    EXPECT_EQ(g_mod_disc_speed_divisor, -1);
}

TEST_F(Plugins, OptionValueNeedsRoomForItsTerminator) {
    start_cd_speed({{"instant", "true"}});
    char buf[8];
    // "true" needs four characters and a terminator: four bytes are refused and leave an empty
    // string, not a cut-off "tru", and five are enough.
    EXPECT_EQ(psx_mod_option_value("psx.enhancement.cd-speed", "cd-speed", "instant", buf, 4), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(psx_mod_option_value("psx.enhancement.cd-speed", "cd-speed", "instant", buf, 5), 1);
    EXPECT_STREQ(buf, "true");
    std::string error;
    mod_runtime_clear_for_netplay(&error);
    EXPECT_EQ(psx_mod_option_value("psx.enhancement.cd-speed", "cd-speed", "instant", buf, 8), 0);
}

std::string s_seen_resource;
// Registered as a plain function pointer, which carries no state, so the result goes out through
// s_seen_resource; "(none)" marks a refused query.
void remember_artwork() {
    char path[64];
    s_seen_resource = psx_mod_current_resource_path("artwork", path, sizeof path) ? path : "(none)";
}

TEST_F(Plugins, ResourcePathOnlyInsideTheCallback) {
    ASSERT_TRUE(VandrelV4::mod_register_activation_plugin("test.art", remember_artwork));
    add("p", manifest("p",
                      "[[resource]]\nfeature = \"f\"\nid = \"artwork\"\nlabel = \"a\"\n"
                      "[[plugin]]\nfeature = \"f\"\nid = \"test.art\"\n"));
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(mods(), "GAME", k_entry, m_dir.file("game.exe"), &error)) << error;
    VandrelV4::ModFeatureSelection& f = VandrelV4::mod_runtime_state().manager.selections["p"].features["f"];
    f.resources["artwork"] = "/art/frame.png";
    ASSERT_TRUE(mod_runtime_commit(disc(), &error)) << error;
    char path[64];
    // The choice is committed by now, yet the query gives 0 because no plug-in callback is
    // running.
    EXPECT_EQ(psx_mod_current_resource_path("artwork", path, sizeof path), 0);
    mod_runtime_activate_plugins();
    EXPECT_EQ(s_seen_resource, "/art/frame.png");
}

int s_entry_calls = 0;
void count_entry(CPUState*, uint32_t) { ++s_entry_calls; }

TEST_F(Plugins, FunctionEntryCallbacksMatchTheExactAddress) {
    // A registration is refused when id and address both repeat or the id is empty; the same id at
    // another address counts as a new one.
    EXPECT_EQ(psx_mod_register_function_entry_plugin("a", 0x80010000u, count_entry), 1);
    EXPECT_EQ(psx_mod_register_function_entry_plugin("a", 0x80010000u, count_entry), 0);
    EXPECT_EQ(psx_mod_register_function_entry_plugin("a", 0x80010004u, count_entry), 1);
    EXPECT_EQ(psx_mod_register_function_entry_plugin("", 0x80010008u, count_entry), 0);
    CPUState* ctx = reinterpret_cast<CPUState*>(&s_entry_calls);
    // This is the same RAM as 0x80010000 seen through another segment, but entries match on the
    // full address, so nothing is called.
    psx_mod_function_entry(ctx, 0x00010000u);
    EXPECT_EQ(s_entry_calls, 0);
    psx_mod_function_entry(ctx, 0x80010000u);
    psx_mod_function_entry(nullptr, 0x80010000u);
    EXPECT_EQ(s_entry_calls, 1);
}

TEST_F(Plugins, CodeWordWriteMarksTheCodeChanged) {
    psx_mod_write_code_word(0x80010000u, 0x12345678u);
    // Written through 0x80010000 and read through 0x00010000: both reach the same RAM, and the
    // dirty mark is found there too.
    EXPECT_EQ(psx_mod_read_word(0x00010000u), 0x12345678u);
    EXPECT_EQ(dirty_ram_is_dirty(0x00010000u), 1);
}

}  // namespace
