/*
 * Checks the process-wide tables that map an id to plug-in callbacks and to built-in resolvers. An
 * id has an activation slot and a vblank slot, each filled at most once until the table is
 * cleared. The fixture empties both tables before a test and registers the program's plug-ins
 * again after it; two counters show which callback ran.
 */
#include <gtest/gtest.h>

#include "mods/mod_builtin_plugins.h"
#include "mods/mod_plugin_registry.h"

namespace plugin_registry_tests {

using namespace VandrelV4;

namespace {

// The callbacks take no arguments, so they report through these counters, which SetUp sets to
// zero.
int s_calls_a = 0;
int s_calls_b = 0;
void callback_a() { ++s_calls_a; }
void callback_b() { ++s_calls_b; }

class PluginRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        mod_clear_plugins_for_tests();
        mod_clear_builtin_resolvers_for_tests();
        s_calls_a = s_calls_b = 0;
    }
    void TearDown() override {
        // Clearing comes first: a slot keeps its first callback, so a test's entry for psx.pgxp
        // would otherwise shut the built-in one out.
        mod_clear_plugins_for_tests();
        psx_register_builtin_speed_plugins();
        psx_register_builtin_pgxp_plugin();
        psx_register_builtin_bezel_plugin();
    }
};

bool resolver_ok(const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
                 std::vector<ModResolution::Write>&, std::vector<std::string>& messages) {
    messages.push_back("first");
    return true;
}

}  // namespace

TEST_F(PluginRegistry, FirstRegistrationOfASlotWins) {
    EXPECT_TRUE(mod_register_activation_plugin("psx.pgxp", callback_a));
    EXPECT_FALSE(mod_register_activation_plugin("psx.pgxp", callback_b));
    mod_invoke_activation_plugin("psx.pgxp");
    EXPECT_EQ(s_calls_a, 1);
    EXPECT_EQ(s_calls_b, 0);

    // The other slot of the same id is free, and invoking an empty slot or an
    // unknown id does nothing.
    mod_invoke_vblank_plugin("psx.pgxp");
    mod_invoke_activation_plugin("psx.unknown");
    EXPECT_EQ(s_calls_a, 1);
    // The psx_ entry points answer 1 or 0 instead of a bool and fill the same table, so the call
    // below reaches callback_b.
    EXPECT_EQ(psx_mod_register_vblank_plugin("psx.pgxp", callback_b), 1);
    mod_invoke_vblank_plugin("psx.pgxp");
    EXPECT_EQ(s_calls_b, 1);
}

TEST_F(PluginRegistry, EitherSlotMakesThePluginRegistered) {
    EXPECT_FALSE(mod_plugin_registered("v"));
    EXPECT_TRUE(mod_register_vblank_plugin("v", callback_a));
    EXPECT_TRUE(mod_plugin_registered("v"));
    EXPECT_TRUE(mod_register_activation_plugin("v", callback_b));
    // Clearing drops both slots of v, so the activation slot filled just above can be filled
    // again.
    mod_clear_plugins_for_tests();
    EXPECT_FALSE(mod_plugin_registered("v"));
    EXPECT_TRUE(mod_register_activation_plugin("v", callback_b));
}

TEST_F(PluginRegistry, RefusedRegistrationsCreateNoEntry) {
    // Lower-case letters throughout, so only the length can get this id refused.
    const std::string long_id(97, 'a');
    EXPECT_FALSE(mod_register_activation_plugin("Psx.pgxp", callback_a));
    EXPECT_FALSE(mod_register_activation_plugin(long_id, callback_a));
    EXPECT_FALSE(mod_register_vblank_plugin("ok", nullptr));
    EXPECT_EQ(psx_mod_register_activation_plugin(nullptr, callback_a), 0);
    EXPECT_EQ(psx_mod_register_vblank_plugin("Bad", callback_a), 0);
    EXPECT_TRUE(registered_plugins().empty());
}

TEST_F(PluginRegistry, BuiltinResolvers) {
    EXPECT_FALSE(mod_register_builtin_resolver("r", ModBuiltinResolver{}));
    EXPECT_FALSE(mod_register_builtin_resolver("R", resolver_ok));
    EXPECT_TRUE(mod_register_builtin_resolver("r", resolver_ok));
    // This one returns false: had it replaced resolver_ok, the call through the table below would
    // fail.
    EXPECT_FALSE(mod_register_builtin_resolver(
        "r", [](const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
                std::vector<ModResolution::Write>&, std::vector<std::string>&) { return false; }));
    ASSERT_EQ(builtin_resolvers().size(), 1u);
    std::vector<ModResolution::Write> writes;
    std::vector<std::string> messages;
    EXPECT_TRUE(builtin_resolvers().at("r")(ModPackage{}, ModSelection{}, {}, writes, messages));
    EXPECT_EQ(messages, std::vector<std::string>{"first"});
    mod_clear_builtin_resolvers_for_tests();
    EXPECT_TRUE(builtin_resolvers().empty());
}

}  // namespace plugin_registry_tests
