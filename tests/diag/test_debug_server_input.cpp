/*
 * Drives the pad override with commands and reads it back the way a pad poll would. Each call of
 * debug_server_get_input_override stands for one frame: it returns the button word in force, or -1
 * for none, and uses up a frame of a timed press or of a route step. Plain overrides stay until
 * cleared, presses run out, and a route plays its steps in order. The override and the route
 * outlive a request, so the number and order of polls in a test are part of what it checks.
 */
#include <gtest/gtest.h>

#include <string>

#include "diag/debug_server.h"
#include "diag/machine_probe.h"
#include "tests/diag/debug_client.h"
#include "tests/diag/reply_text.h"

namespace {


// Clears the route and the override before each test, because tests end with either of them still
// set.
class DebugInput : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(debug_server_start_for_test());
        debug_request("input_route_clear");
        debug_request("clear_input");
    }
};

// Follows one override through accepted and refused requests. A refusal must leave both the
// buttons and the sticks as the last accepted request set them.
TEST_F(DebugInput, SetInputParsesButtonsAndSticks) {
    EXPECT_EQ(debug_request("{\"cmd\":\"set_input\",\"buttons\":\"0x4000\"}"), ok());
    EXPECT_EQ(debug_server_get_input_override(), 0x4000);
    EXPECT_EQ(debug_server_get_input_override(), 0x4000);  // held until cleared
    // Left unset on purpose of order: the values are read only after the call has returned 1.
    uint8_t axes[4];
    EXPECT_EQ(debug_server_get_axis_override(axes), 0);
    // The bare number 16 is the word 0x10; a stick value is one from 0 to 255,
    // a stick not given stays centred.
    EXPECT_EQ(debug_request("{\"cmd\":\"set_input\",\"buttons\":16}"), ok());
    EXPECT_EQ(debug_server_get_input_override(), 0x10);
    EXPECT_EQ(debug_server_get_axis_override(axes), 0);
    // Not of its kind: refused by name, and nothing changes.
    EXPECT_TRUE(reply_is(debug_request("{\"cmd\":\"set_input\",\"buttons\":-16}"),
                         refused("buttons: not a hexadecimal number of at most 32 bits", given_number("-16"))));
    // The quoted "20" would be 0x20 if it were taken; the checks further down still find 0x10, so
    // one bad member drops the whole request.
    EXPECT_TRUE(reply_is(debug_request("{\"cmd\":\"set_input\",\"buttons\":\"20\",\"lx\":\"left\"}"),
                         refused("lx: not a whole number from 0 to 255", given_string("left"))));
    // The last case pairs a valid lx with a bad ry: the error names ry, and lx must not be applied
    // alone.
    const struct {
        const char *members, *key, *value;
    } out_of_range[] = {{"\"lx\":256", "lx", "256"}, {"\"ry\":-4", "ry", "-4"}, {"\"lx\":255,\"ry\":-1", "ry", "-1"}};
    for (const auto& c : out_of_range)
        EXPECT_TRUE(reply_is(debug_request(std::string("{\"cmd\":\"set_input\",\"buttons\":\"20\",") + c.members + "}"),
                             refused(std::string(c.key) + ": not a whole number from 0 to 255", given_number(c.value))))
            << c.members;
    EXPECT_EQ(debug_server_get_input_override(), 0x10);
    EXPECT_EQ(debug_server_get_axis_override(axes), 0);
    EXPECT_EQ(debug_request("{\"cmd\":\"set_input\",\"buttons\":\"10\",\"lx\":255,\"ry\":-0}"), ok());
    EXPECT_EQ(debug_server_get_input_override(), 0x10);
    // Fatal on purpose: if no sticks are set, the array may hold nothing to compare.
    ASSERT_EQ(debug_server_get_axis_override(axes), 1);
    EXPECT_EQ(axes[0], 255);
    // The order is lx first and ry last. The two sticks values not given read 128, the centre.
    EXPECT_EQ(axes[1], 128);
    EXPECT_EQ(axes[3], 0);  // the JSON number -0 is 0
    EXPECT_EQ(debug_request("{\"cmd\":\"set_input\"}"), err("missing buttons"));
    // The status gives the button word in decimal, so 0x10 shows as 16. override_frames is 0 for
    // an override that has no end.
    std::string status = debug_request("pad_status");
    EXPECT_TRUE(has(status, "\"override\":16,\"override_frames\":0,\"override_axes\":[255,128,128,0],"
                            "\"override_axes_valid\":true}")) << status;
    EXPECT_TRUE(has(status, "\"slot0\":{\"buttons\":\"0x0000\",\"connected\":false")) << status;
    EXPECT_EQ(debug_request("clear_input"), ok());
    EXPECT_EQ(debug_server_get_input_override(), -1);
    EXPECT_EQ(debug_server_get_axis_override(axes), 0);
}

// Without "frames" a press lasts two polls and the third returns -1. With "frames" 0 it does not
// run out, which five polls in a row check.
TEST_F(DebugInput, PressLastsItsFrames) {
    EXPECT_EQ(debug_request("{\"cmd\":\"press\",\"buttons\":8}"), ok());
    EXPECT_EQ(debug_server_get_input_override(), 8);
    EXPECT_EQ(debug_server_get_input_override(), 8);
    EXPECT_EQ(debug_server_get_input_override(), -1);
    EXPECT_EQ(debug_request("{\"cmd\":\"press\",\"buttons\":4,\"frames\":0}"), ok());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(debug_server_get_input_override(), 4);
    // press treats -1 as no buttons at all, unlike set_input, which refuses a negative number by
    // naming the rule.
    EXPECT_EQ(debug_request("{\"cmd\":\"press\",\"buttons\":-1}"), err("missing buttons"));
    EXPECT_EQ(debug_server_get_input_override(), 4);  // a refusal changes nothing
    EXPECT_TRUE(reply_is(debug_request("{\"cmd\":\"press\",\"buttons\":2,\"frames\":\"2x\"}"),
                         refused("frames: not a whole number from -2147483648 to 2147483647", given_string("2x"))));
    EXPECT_EQ(debug_server_get_input_override(), 4);
}

// Plays a route of three frames of 0x10 and one of 0x20. It cannot start while empty, and cannot
// grow while it plays.
TEST_F(DebugInput, RoutePlaysStepsThenFallsBack) {
    EXPECT_EQ(debug_request("input_route_start"), err("input route is empty"));
    EXPECT_EQ(debug_request("{\"cmd\":\"input_route_append\",\"frames\":3,\"buttons\":16}"), ok(",\"steps\":1"));
    EXPECT_EQ(debug_request("{\"cmd\":\"input_route_append\",\"frames\":1,\"buttons\":32}"), ok(",\"steps\":2"));
    // Set before the start so that the last poll can tell whether the start removed it: if not,
    // that poll would return 1 instead of -1.
    EXPECT_EQ(debug_request("{\"cmd\":\"set_input\",\"buttons\":\"0x1\"}"), ok());
    std::string start = debug_request("input_route_start");
    EXPECT_TRUE(has(start, "\"steps\":2,\"start_frame\":")) << start;
    EXPECT_EQ(debug_request("{\"cmd\":\"input_route_append\",\"frames\":1,\"buttons\":1}"),
              err("input route is active"));
    // Asking for the status uses up no frame; the three polls of the first step are still to come.
    EXPECT_EQ(debug_request("input_route_status"), ok(",\"active\":true,\"steps\":2,\"index\":0,\"remaining\":3"));
    int seen[5];
    // Five polls for four frames of route: polls 0 to 2 belong to the first step, poll 3 to the
    // second, and poll 4 finds the route finished.
    for (int& s : seen) s = debug_server_get_input_override();
    EXPECT_EQ(seen[0], 0x10);
    EXPECT_EQ(seen[2], 0x10);
    EXPECT_EQ(seen[3], 0x20);
    EXPECT_EQ(seen[4], -1);  // the start cleared the plain override
    // A finished route keeps its steps; index 2 equals the number of steps, which marks the end.
    EXPECT_EQ(debug_request("input_route_status"), ok(",\"active\":false,\"steps\":2,\"index\":2,\"remaining\":0"));
}

// A missing member gets the same answer as a bad one. 65536 is 0x10000, the first value that does
// not fit in 16 bits.
TEST_F(DebugInput, RouteAppendRefusals) {
    struct Case {
        const char* request;
        const char* error;
    } cases[] = {
        {"{\"cmd\":\"input_route_append\",\"buttons\":1}", "frames must be positive"},
        {"{\"cmd\":\"input_route_append\",\"frames\":0,\"buttons\":1}", "frames must be positive"},
        {"{\"cmd\":\"input_route_append\",\"frames\":1}", "buttons must be a 16-bit pad word"},
        {"{\"cmd\":\"input_route_append\",\"frames\":1,\"buttons\":65536}", "buttons must be a 16-bit pad word"},
    };
    for (const Case& c : cases) EXPECT_EQ(debug_request(c.request), err(c.error)) << c.request;
    // The route's 4,096 steps and one past them, as the lines of one connection:
    // each is answered in its turn, the last one refused.
    std::string lines, replies;
    // The count starts at 1 because the fixture emptied the route and the refused cases above
    // added no step.
    for (int i = 1; i <= 4097; ++i) {
        lines += "{\"cmd\":\"input_route_append\",\"frames\":1,\"buttons\":1}\n";
        replies += i <= 4096 ? ok(",\"steps\":" + std::to_string(i)) : err("input route is full");
    }
    EXPECT_EQ(debug_request_raw(lines), replies);
    EXPECT_EQ(debug_request("input_route_clear"), ok());
    EXPECT_EQ(debug_request("input_route_status"), ok(",\"active\":false,\"steps\":0,\"index\":0,\"remaining\":0"));
}

}  // namespace
