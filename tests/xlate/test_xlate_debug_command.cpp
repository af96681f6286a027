#include <gtest/gtest.h>

#include <string>

#include "diag/xlate_command.h"

namespace {

TEST(XlateDebugCommand, InsertsTheReportAsItStands) {
    std::string out;
    ASSERT_EQ(debug_xlate_reply(nullptr, &out), 1);
    EXPECT_EQ(out.rfind("\"xlate\":{", 0), 0u) << out;
    EXPECT_EQ(out.back(), '}');

    ASSERT_EQ(debug_xlate_reply("todo", &out), 1);
    EXPECT_EQ(out.rfind("\"xlate\":[", 0), 0u) << out;
    EXPECT_EQ(out.back(), ']');
}

}  // namespace
