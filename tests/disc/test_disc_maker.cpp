#include <gtest/gtest.h>
TEST(DiscMakerTool, Placeholder) {}
