/*
 * Opens the system math library, looks up one present and one absent symbol, and checks that
 * failed opens return null, with an error text after a missing path.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/dynlib.h"

TEST(PlatformDynlib, OpensLooksUpAndReportsFailures) {
    void* lib = platform_library_open("libm.so.6");
    ASSERT_NE(lib, nullptr) << platform_library_error();
    EXPECT_NE(platform_library_symbol(lib, "cos"), nullptr);
    EXPECT_EQ(platform_library_symbol(lib, "no_such_symbol_here"), nullptr);
    platform_library_close(lib);

    EXPECT_EQ(platform_library_open("/nonexistent/lib.so"), nullptr);
    EXPECT_NE(std::string(platform_library_error()), "");
    EXPECT_EQ(platform_library_open(""), nullptr);
}
