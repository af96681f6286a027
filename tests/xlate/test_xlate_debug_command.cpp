/*
 * Checks that the debug reply is an "xlate" member holding the registered function's JSON, or null
 * without one.
 */
#include <gtest/gtest.h>

#include <string>

#include "diag/xlate_command.h"
#include "xlate/text_xlate.h"

namespace {

TEST(XlateDebugCommand, InsertsTheReportAsItStands) {
    debug_set_xlate_report(text_xlate_debug_json);
    std::string out;
    ASSERT_EQ(debug_xlate_reply(nullptr, &out), 1);
    // Searching with rfind from position 0 matches only a prefix.
    EXPECT_EQ(out.rfind("\"xlate\":{", 0), 0u) << out;
    EXPECT_EQ(out.back(), '}');

    ASSERT_EQ(debug_xlate_reply("todo", &out), 1);
    EXPECT_EQ(out.rfind("\"xlate\":[", 0), 0u) << out;
    EXPECT_EQ(out.back(), ']');
}

TEST(XlateDebugCommand, WithoutTheTranslationWiredTheReportIsNull) {
    // Clears the registration an earlier test may have left.
    debug_set_xlate_report(nullptr);
    std::string out;
    ASSERT_EQ(debug_xlate_reply("stats", &out), 1);
    EXPECT_EQ(out, "\"xlate\":null");
}

}  // namespace
