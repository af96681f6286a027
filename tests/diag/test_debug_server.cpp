#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "diag/crash_trace.h"
#include "diag/debug_server.h"
#include "diag/debug_reply.h"
#include "diag/debug_server_internal.h"
#include "platform/net_socket.h"
#include "tests/diag/debug_client.h"
#include "tests/diag/json_check.h"
#include "tests/diag/reply_text.h"
#include "tests/diag/running_request.h"

namespace {


TEST(DebugServerStart, BindOnABusyPortFailsAndLeavesTheServerDown) {
    debug_server_shutdown();
    int err = 0;
    const char* stage = nullptr;
    int blocker = -1, port = 0;
    unsigned seed = 7;
    for (int i = 0; i < 50 && blocker < 0; ++i) {
        port = 20000 + static_cast<int>(rand_r(&seed) % 30000);
        blocker = net_listen_loopback(port, 1, &err, &stage);
    }
    ASSERT_GE(blocker, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(debug_server_init(port), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(has(out, "vandrel: debug server bind(" + std::to_string(port) + ") FAILED\n")) << out;
    EXPECT_TRUE(has(out, "vandrel: debug server: bind() on 127.0.0.1:" + std::to_string(port) + ": " +
                             std::strerror(EADDRINUSE) + "\n"))
        << out;
    int listening = 1, status_port = 0, error = 0;
    debug_server_get_status(&listening, &status_port, &error);
    EXPECT_EQ(listening, 0);
    EXPECT_EQ(status_port, port);
    EXPECT_EQ(error, EADDRINUSE);
    EXPECT_EQ(debug_server_listening_port(), 0);
    net_close_listener(blocker);
}

class DebugServer : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(debug_server_start_for_test()); }
};

TEST_F(DebugServer, RequestFramingAndIds) {
    // A bare word is a command name; ids come back as given, 0 when absent.
    EXPECT_EQ(debug_request("pause"),
              "{\"id\":0,\"ok\":false,\"error\":\"pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, "
              "gpu_frame_dump, etc.) instead of synthesizing a snapshot\"}\n");
    EXPECT_EQ(debug_request("turbo_state\r"), "{\"id\":0,\"ok\":true,\"enabled\":0}\n");
    EXPECT_EQ(debug_request("{\"cmd\":\"turbo_state\",\"id\":7}"), "{\"id\":7,\"ok\":true,\"enabled\":0}\n");
    // An unknown command is named as written, through the escaping helper.
    EXPECT_EQ(debug_request("{\"cmd\":\"no_such\",\"id\":-3}"),
              "{\"id\":-3,\"ok\":false,\"error\":\"unknown command: \\\"no_such\\\"\"}\n");
    EXPECT_EQ(debug_request("{\"cmd\":\"a\\u202Eb\\n\"}"),
              "{\"id\":0,\"ok\":false,\"error\":\"unknown command: \\\"a\\\\u202Eb\\\\n\\\"\"}\n");
    EXPECT_EQ(debug_request("no_such"), "{\"id\":0,\"ok\":false,\"error\":\"unknown command: \\\"no_such\\\"\"}\n");
    // A JSON value that is no object is no request, and says so.
    EXPECT_TRUE(has(debug_request("[1]"), "\"error\":\"request: not a JSON object: \\\"[1]\\\" (a request is "));
}

// Every complete line a connection sends is answered, in order, with one
// reply line each, however the lines arrive: in one write, with a ping the
// I/O thread answers between them, the last one ended by the end of the
// stream rather than a line feed. A line the I/O thread refuses whole is one
// of them; one past the size limit ends the connection (where the next line
// starts is not known).
TEST_F(DebugServer, EveryLineOfAConnectionIsAnsweredInOrder) {
    const std::string state = "{\"id\":0,\"ok\":true,\"enabled\":", pong = "\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
    const std::string too_long = "{\"id\":0,\"ok\":false,\"error\":\"request too long: a request line is at most 8191 "
                                 "bytes before its line feed\"}\n";
    const struct {
        std::string sent, replies;
    } cases[] = {
        {"{\"cmd\":\"turbo\",\"enabled\":1,\"id\":1}\n{\"cmd\":\"turbo_state\",\"id\":2}\n",
         "{\"id\":1,\"ok\":true,\"enabled\":1}\n{\"id\":2,\"ok\":true,\"enabled\":1}\n"},
        {"{\"cmd\":\"turbo\",\"enabled\":0}\r\n{\"cmd\":\"ping\",\"id\":5}\r\nturbo_state\n",
         state + "0}\n{\"id\":5," + pong + state + "0}\n"},
        {"{\"cmd\":\"ping\",\"id\":6}\n{\"cmd\":\"turbo_state\"}", "{\"id\":6," + pong + state + "0}\n"},
        {"turbo_state\n\nturbo_state\n", state + "0}\n" + "{\"id\":0,\"ok\":false,\"error\":\"cmd: missing (a request is a JSON object "
         "that names its command in \\\"cmd\\\", or a bare command name)\"}\n" + state + "0}\n"},
        {std::string("turbo_\0state\nturbo_state\n", 25),
         "{\"id\":0,\"ok\":false,\"error\":\"request: a NUL byte at character 7 (a request is one line of text)\"}\n" + state +
             "0}\n"},
        {"turbo_state\n" + std::string(9000, 'x') + "\nturbo_state\n", state + "0}\n" + too_long},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_request_raw(c.sent), c.replies) << c.sent.substr(0, 200);
    // 200 requests in one write, each answered in its turn.
    std::string many, replies;
    for (int i = 1; i <= 200; ++i) {
        many += "{\"cmd\":\"turbo_state\",\"id\":" + std::to_string(i) + "}\n";
        replies += "{\"id\":" + std::to_string(i) + ",\"ok\":true,\"enabled\":0}\n";
    }
    EXPECT_EQ(debug_request_raw(many), replies);
}

TEST_F(DebugServer, QuotedPingIsAnsweredByTheIoThreadAlone) {
    // The pong carries the request's id, 0 without one; the I/O thread reads
    // the request with the one reader (escapes read, any order of members).
    EXPECT_EQ(debug_request_raw("{\"cmd\":\"ping\",\"id\":5}\n", false),
              "{\"id\":5,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    EXPECT_EQ(debug_request_raw("{\"id\":-6,\"cmd\":\"\\u0070ing\"}\n", false),
              "{\"id\":-6,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    EXPECT_EQ(debug_request_raw("{\"cmd\":\"ping\"}\n", false), "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    // "ping" as another member's value or key is no ping: the command runs.
    EXPECT_EQ(debug_request("{\"cmd\":\"turbo_state\",\"id\":4,\"\\u0070ing\":\"ping\"}"),
              "{\"id\":4,\"ok\":false,\"error\":\"ping: not an argument of turbo_state (it takes none)\"}\n");
    // One the reader refuses goes on to the emulation thread, which names what
    // it refuses: an id that is no number, a key given twice, a member the
    // command does not take.
    EXPECT_TRUE(reply_is(debug_request("{\"cmd\":\"ping\",\"id\":\"five\"}"),
                         refused("id: not a whole number from -2147483648 to 2147483647", given_string("five"))));
    EXPECT_EQ(debug_request("{\"cmd\":\"ping\",\"id\":1,\"id\":2}"),
              "{\"id\":1,\"ok\":false,\"error\":\"id: given twice (a request gives each key once)\"}\n");
    EXPECT_EQ(debug_request("{\"cmd\":\"ping\",\"cmd\":\"quit\",\"id\":3}"),
              "{\"id\":3,\"ok\":false,\"error\":\"cmd: given twice (a request gives each key once)\"}\n");
    EXPECT_EQ(debug_request("{\"cmd\":\"turbo\",\"note\":\"ping\"}"),
              err("note: not an argument of turbo (it takes enabled, on)"));
    // A bare ping line reaches the command.
    std::string r = debug_request("ping");
    EXPECT_TRUE(has(r, "{\"id\":0,\"ok\":true,\"frame\":")) << r;
    // The dispatch misses that earlier tests of the run left are counted too.
    EXPECT_TRUE(has(r, ",\"dispatch_miss_total\":" + std::to_string(crash_trace_unknown_seq_get()) +
                           ",\"dispatch_miss_unique\":" + std::to_string(crash_trace_unknown_unique_count()) + "}"))
        << r;
}

// The request's reader: JSON read whole, escapes in keys read (so a key
// spelled two ways is one key), nesting bounded, nothing after the object.
TEST_F(DebugServer, RequestsAreReadWholeAsJson) {
    const std::string deep = std::string(40, '[') + std::string(40, ']');
    const struct {
        std::string request, reply;
    } cases[] = {
        {"{\"cmd\":\"turbo\",\"on\":1,\"\\u006fn\":0}", err("on: given twice (a request gives each key once)")},
        {"{\"cmd\":\"turbo\",\"on\":0,\"enabled\":1}", ok(",\"enabled\":1")},
        {"{\"cmd\":\"turbo\",\"x\":" + deep + "}",
         err("request: not a JSON object (objects and lists nested deeper than 32 levels at character 51)")},
        {"{\"cmd\":\"turbo_state\"} {}", err("request: not a JSON object (text after its closing brace at character 23)")},
        {"{\"cmd\":\"turbo_state\",}", err("request: not a JSON object (a member without a quoted key at character 22)")},
        {"{\"cmd\":\"turbo_state\"", err("request: not a JSON object (a member not followed by a comma or a closing brace at character 21)")},
        {"{\"cmd\":\"turbo_state\",\"id\":2,\"s\":\"\\x\"}", "{\"id\":2,\"ok\":false,\"error\":\"request: not a JSON object (an escape JSON does not have at character 34)\"}\n"},
        {"{\"cmd\":7}", err("cmd: not a JSON string naming a command: the number \\\"7\\\"")},
        {"{\"cmd\":\"turbo_state\",\"enabled\":1}", err("enabled: not an argument of turbo_state (it takes none)")},
        {"{\"cmd\":\"turbo\",\"enabled\":true}", refused("enabled: not a whole number from -2147483648 to 2147483647", "true")},
        {"{\"cmd\":\"turbo\",\"enabled\":null}", refused("enabled: not a whole number from -2147483648 to 2147483647", "null")},
        {"{\"cmd\":\"turbo\",\"enabled\":-0}", ok(",\"enabled\":0")},
        {"{\"cmd\":\"turbo\",\"enabled\":\"-0x0\"}", refused("enabled: not a whole number from -2147483648 to 2147483647", given_string("-0x0"))},
        {"{\"cmd\":\"turbo\",\"enabled\":\"010\"}", ok(",\"enabled\":1")},
        {"{\"cmd\":\"turbo_state\",\"id\":2,\"s\":\"\\uD800\\u0041\"}",
         "{\"id\":2,\"ok\":false,\"error\":\"request: not a JSON object (an unpaired surrogate in a \\\\u escape at character 46)\"}\n"},
        {"{\"cmd\":\"turbo_state\",\"id\":2,\"s\":\"\\uDC00\"}",
         "{\"id\":2,\"ok\":false,\"error\":\"request: not a JSON object (an unpaired surrogate in a \\\\u escape at character 40)\"}\n"},
    };
    for (const auto& c : cases) {
        const std::string reply = debug_request(c.request);
        EXPECT_TRUE(reply_is(reply, c.reply)) << c.request << "\n" << reply;
    }
    EXPECT_EQ(debug_request("{\"cmd\":\"turbo\",\"on\":0}"), ok(",\"enabled\":0"));
}

TEST_F(DebugServer, RequestLineLengthCap) {
    // 8,191 characters before the line feed are a request.
    std::string head = "{\"cmd\":\"turbo_state\",\"id\":9";
    std::string line = head + std::string(8191 - head.size() - 1, ' ') + "}";
    EXPECT_EQ(debug_request_raw(line + "\n"), "{\"id\":9,\"ok\":true,\"enabled\":0}\n");
    // A longer one is refused whole, not run cut short, and the reply arrives
    // however much more the client sends.
    head = "{\"cmd\":\"turbo\",\"enabled\":1,\"pad\":\"";
    for (size_t size : {size_t(8192), size_t(200000)}) {
        line = head + std::string(size - head.size(), 'x');
        EXPECT_EQ(debug_request_raw(line + "\n"),
                  "{\"id\":0,\"ok\":false,\"error\":\"request too long: a request line is at most 8191 bytes before its "
                  "line feed\"}\n")
            << size;
    }
    EXPECT_EQ(debug_request("turbo_state"), "{\"id\":0,\"ok\":true,\"enabled\":0}\n");
}

// One client sends half a line and waits: others are served meanwhile, and it
// is served when its line is complete.
TEST_F(DebugServer, StalledClientHoldsUpNobody) {
    const int port = debug_server_listening_port();
    const int stalled = net_connect_loopback(port);
    ASSERT_GE(stalled, 0);
    const std::string first = "{\"cmd\":\"turbo_state\",";
    ASSERT_TRUE(net_send_all(stalled, first.data(), first.size(), 1u << 20, 2000, 5000, nullptr));
    EXPECT_EQ(debug_request("{\"cmd\":\"turbo_state\",\"id\":2}"), "{\"id\":2,\"ok\":true,\"enabled\":0}\n");
    EXPECT_EQ(debug_request_raw("{\"cmd\":\"ping\"}\n", false), "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    char byte = 0;
    EXPECT_EQ(net_recv_nowait(stalled, &byte, 1), -2) << "the stalled client was answered or dropped";

    std::atomic<bool> done{false};
    std::string reply;
    std::thread rest([&] {
        const std::string second = "\"id\":1}\n";
        net_send_all(stalled, second.data(), second.size(), 1u << 20, 2000, 5000, nullptr);
        char buf[256];
        for (long n; (n = net_recv(stalled, buf, sizeof buf)) > 0;) reply.append(buf, static_cast<size_t>(n));
        done = true;
    });
    while (!done) debug_server_poll();
    rest.join();
    net_close(stalled);
    EXPECT_EQ(reply, "{\"id\":1,\"ok\":true,\"enabled\":0}\n");
}

// Clients that connect and send nothing, more of them than the server has
// slots, lock nobody out: the listener is still served, the oldest idle
// connection makes room, and a silent one is closed after a short while.
// A client with a part of its line in, cut off to make room, hears why.
TEST_F(DebugServer, IdleConnectionsLockNobodyOut) {
    const int port = debug_server_listening_port();
    const int partial = net_connect_loopback(port);
    ASSERT_GE(partial, 0);
    const std::string part = "{\"cmd\":\"turbo_state\",";
    ASSERT_TRUE(net_send_all(partial, part.data(), part.size(), 1u << 20, 2000, 5000, nullptr));
    std::vector<int> idle;
    for (int i = 0; i < DEBUG_MAX_CONNECTIONS + 8; ++i) {
        const int fd = net_connect_loopback(port);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(debug_request("{\"cmd\":\"turbo_state\",\"id\":4}"), "{\"id\":4,\"ok\":true,\"enabled\":0}\n");
    EXPECT_EQ(debug_request_raw("{\"cmd\":\"ping\"}\n", false),
              "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    // Far below the 30 s an idle connection could hold its slot for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // A client whose line is in before a crowd of silent ones arrives keeps its place.
    const int waiting = net_connect_loopback(port);
    ASSERT_GE(waiting, 0);
    const std::string line = "{\"cmd\":\"turbo_state\",\"id\":5}\n";
    ASSERT_TRUE(net_send_all(waiting, line.data(), line.size(), 1u << 20, 2000, 5000, nullptr));
    for (int i = 0; i < DEBUG_MAX_CONNECTIONS + 8; ++i) {
        const int fd = net_connect_loopback(port);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    std::string reply;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         reply.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end;) {
        debug_server_poll();
        char buf[256];
        const long n = net_recv_nowait(waiting, buf, sizeof buf);
        if (n > 0) reply.append(buf, static_cast<size_t>(n));
        if (n == 0 || n == -1) break;
    }
    net_close(waiting);
    EXPECT_EQ(reply, "{\"id\":5,\"ok\":true,\"enabled\":0}\n");
    char buf[256];
    const long n = net_recv(partial, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0),
              "{\"id\":0,\"ok\":false,\"error\":\"request: the line did not end: no byte for 250 ms while every connection "
              "was taken\"}\n");
    net_close(partial);
    // The server closes silent connections: each one reads the end, none a reply.
    for (int fd : idle) {
        char buf[64];
        EXPECT_EQ(net_recv(fd, buf, sizeof buf), 0);
        net_close(fd);
    }
}

// A client that ends its stream after its request needs no line feed: the
// request is answered as a line would be. One that sends nothing gets nothing.
TEST_F(DebugServer, ARequestEndedByTheEndOfItsStreamIsAnswered) {
    EXPECT_EQ(debug_request_raw("{\"cmd\":\"turbo_state\",\"id\":3}"), "{\"id\":3,\"ok\":true,\"enabled\":0}\n");
    EXPECT_EQ(debug_request_raw("{\"cmd\":\"ping\",\"id\":4}\r", false), "{\"id\":4,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    EXPECT_EQ(debug_request_raw("{\"cmd\":\"turbo_state\""),
              "{\"id\":0,\"ok\":false,\"error\":\"request: not a JSON object (a member not followed by a comma or a "
              "closing brace at character 21)\"}\n");
    EXPECT_EQ(debug_request_raw(std::string(8191, ' ')), "{\"id\":0,\"ok\":false,\"error\":\"cmd: missing (a request is a "
                                                         "JSON object that names its command in \\\"cmd\\\", or a bare "
                                                         "command name)\"}\n");
    EXPECT_EQ(debug_request_raw(""), "");
    EXPECT_EQ(debug_request("turbo_state"), "{\"id\":0,\"ok\":true,\"enabled\":0}\n");
}

TEST_F(DebugServer, StuckEmulationThreadGetsBusyReplyThenRecovers) {
    debug_server_set_busy_timeout_ms(200);
    EXPECT_EQ(debug_request_raw("{\"cmd\":\"turbo\",\"enabled\":1}\n", false),
              "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n");
    debug_server_set_busy_timeout_ms(30000);
    // The stale request still runs at the next poll (its reply goes nowhere),
    // and the next client is served.
    debug_server_poll();
    EXPECT_EQ(debug_request("turbo_state"), "{\"id\":0,\"ok\":true,\"enabled\":1}\n");
    EXPECT_EQ(debug_request("{\"cmd\":\"turbo\",\"enabled\":0}"), "{\"id\":0,\"ok\":true,\"enabled\":0}\n");
}

TEST_F(DebugServer, BigReplyArrivesWhole) {
    std::string r = debug_request("{\"cmd\":\"xprobe\"}");
    EXPECT_EQ(r, "{\"id\":0,\"ok\":true,\"xprobe\":{}}\n");
    EXPECT_GE(debug_server_get_tcp_stall_ms(), 0u);
}

// The getters read the running command's request as its reader read it.
TEST(DebugServerJson, IntGetter) {
    struct Case {
        const char* value;
        int expected;
    } cases[] = {
        {"\"0x10\"", 16},       {" 12", 12},          {"-5", -5},  {"\"010\"", 8},
        {"\"\\u0031\\u0032\"", 12},  // the escapes read
        {"-2147483648", -2147483647 - 1}, {"2147483647", 2147483647}, {"\"0x7FFFFFFF\"", 2147483647},
        {"null", 99},
    };
    for (const Case& c : cases) {
        const RunningRequest r(std::string("{\"cmd\":\"frame_range\",\"start\":") + c.value + "}");
        EXPECT_EQ(json_get_int(r.text(), "start", 99), c.expected) << c.value;
        EXPECT_EQ(debug_args_refusal(), nullptr) << c.value;
    }
    // A value of no whole number from -2^31 to 2^31 - 1 gives the default and
    // is refused as the reader refuses it: never taken as the nearer limit.
    for (const char* bad : {"\"abc\"", "\"0xFFFFFFFF\"", "2147483648", "-2147483649", "-4294967295", "4.5",
                            "\"12x\"", "true", "[1]"}) {
        const RunningRequest r(std::string("{\"cmd\":\"frame_range\",\"start\":") + bad + "}");
        EXPECT_EQ(json_get_int(r.text(), "start", 99), 99) << bad;
        ASSERT_NE(debug_args_refusal(), nullptr) << bad;
        EXPECT_EQ(std::string(debug_args_refusal()).rfind("start: not a whole number from -2147483648 to 2147483647: ", 0),
                  0u)
            << debug_args_refusal();
    }
    // Any other text holds no argument: the getters have no search of their own.
    EXPECT_EQ(json_get_int("{\"cmd\":\"frame_range\",\"start\":5}", "start", 99), 99);
}

// A count's getter takes a value of its own range only: one outside is
// refused naming the range, whatever the request's reader let through, and
// gives the fallback; the ends are taken, -0 as 0.
TEST(DebugServerJson, CountGetterRefusesOutsideItsOwnRange) {
    const struct {
        const char* value;
        int64_t expected;  // -9 for refused
    } cases[] = {{"1", 1}, {"2097152", 2097152}, {"\"0x200000\"", 2097152}, {"-0", -9}, {"0", -9},
                 {"-1", -9}, {"2097153", -9}, {"null", 7}};
    for (const auto& c : cases) {
        const RunningRequest r(std::string("{\"cmd\":\"read_ram\",\"len\":") + c.value + "}");
        EXPECT_EQ(debug_arg_count(r.text(), "len", 7, 1, 2097152), c.expected == -9 ? 7 : c.expected) << c.value;
        if (c.expected != -9) {
            EXPECT_EQ(debug_args_refusal(), nullptr) << c.value;
            continue;
        }
        ASSERT_NE(debug_args_refusal(), nullptr) << c.value;
        EXPECT_EQ(std::string(debug_args_refusal()).rfind("len: not a whole number from 1 to 2097152: the number", 0), 0u)
            << debug_args_refusal();
    }
    const RunningRequest r("{\"cmd\":\"get_frame\",\"frame\":-0}");
    EXPECT_EQ(debug_arg_count(r.text(), "frame", -1, 0, INT32_MAX), 0);
    EXPECT_EQ(debug_args_refusal(), nullptr);
}

TEST(DebugServerJson, StrGetter) {
    char out[16];
    const auto str = [&](const std::string& request, const char* key) {
        const RunningRequest r(request);
        return std::string(json_get_str(r.text(), key, out, sizeof out) ? out : "<absent>");
    };
    EXPECT_EQ(str("{\"cmd\":\"read_ram\",\"addr\":4096}", "addr"), "0x1000");
    EXPECT_EQ(str("{\"cmd\":\"read_ram\",\"addr\":\"4096\"}", "addr"), "4096");
    EXPECT_EQ(str("{\"cmd\":\"read_ram\",\"addr\":\"\\u0034\\u0030\\u00396\"}", "addr"), "4096");
    EXPECT_EQ(str("{\"cmd\":\"phase_hot\",\"set\":\"0123456789abcdefXYZ\"}", "set"), "0123456789abcde");
    EXPECT_EQ(str("{\"cmd\":\"read_ram\",\"len\":1}", "addr"), "<absent>");
    const auto hex = [](const std::string& value, uint32_t* v) {
        const RunningRequest r("{\"cmd\":\"read_ram\",\"addr\":" + value + "}");
        return debug_arg_hex(r.text(), "addr", v);
    };
    uint32_t v = 0;
    EXPECT_TRUE(hex("\"0XfF\"", &v));
    EXPECT_EQ(v, 0xFFu);
    EXPECT_TRUE(hex("\"\\u0066\\u0066\"", &v));
    EXPECT_EQ(v, 0xFFu);
    EXPECT_FALSE(hex("\"zz\"", &v));
    EXPECT_FALSE(hex("\"0x\"", &v));
    EXPECT_FALSE(hex("true", &v));
    // null stands for none, as it does for a number.
    {
        const RunningRequest r("{\"cmd\":\"read_ram\",\"addr\":null}");
        EXPECT_FALSE(debug_arg_hex(r.text(), "addr", &v));
        EXPECT_EQ(debug_args_refusal(), nullptr);
    }
}

TEST(DebugServerJson, EscapeAndWordArray) {
    char out[1024];
    json_escape_string(out, "a\"b\\c\n");
    EXPECT_STREQ(out, "a\\\"b\\\\c\\u000A");
    json_escape_string(out, nullptr);
    EXPECT_STREQ(out, "");
    std::string big(600, '"');  // each needs two characters: cut at 1,022, never half an escape
    json_escape_string(out, big.c_str());
    EXPECT_EQ(std::strlen(out), 1022u);
    std::string wrapped = std::string("{\"s\":\"") + out + "\"}";
    EXPECT_TRUE(json_valid(wrapped));
    // A reply is one line of UTF-8: what would steer a terminal or break the
    // line is escaped, a byte that is no UTF-8 stands as U+FFFD, every other
    // character as it is.
    const struct {
        std::string text, json;
    } cases[] = {
        {"a\x7F" "b", "a\\u007Fb"},
        {"\xC2\x85|\xE2\x80\xA8|\xE2\x80\xA9", "\\u0085|\\u2028|\\u2029"},
        {"\xFF|\xC3|\xC0\xAF|\xED\xA0\x80", "\\uFFFD|\\uFFFD|\\uFFFD\\uFFFD|\\uFFFD\\uFFFD\\uFFFD"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xC2\xA0", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xC2\xA0"},
        {std::string("\x1B[0m\0x", 6), "\\u001B[0m\\u0000x"},
    };
    for (const auto& c : cases) {
        std::string escaped;
        json_escape_append(&escaped, c.text);
        EXPECT_EQ(escaped, c.json) << c.text;
        EXPECT_TRUE(json_valid("{\"s\":\"" + escaped + "\"}")) << escaped;
    }
    std::string long_text(3000, 'x');
    EXPECT_EQ(debug_escaped(long_text.c_str()), long_text);  // a reply's text is never cut

    uint32_t words[3] = {1, 0xDEADBEEF, 3};
    char buf[64];
    size_t pos = 0;
    append_word_array(buf, sizeof buf, &pos, words, 3);
    EXPECT_STREQ(buf, "[\"0x00000001\",\"0xDEADBEEF\",\"0x00000003\"]");
    EXPECT_EQ(pos, std::strlen(buf));
    char small[28];
    pos = 0;
    append_word_array(small, sizeof small, &pos, words, 3);  // stops before overflowing
    EXPECT_STREQ(small, "[\"0x00000001\"]");
}

}  // namespace
