/*
 * Sends debug commands as lines of text to a server started in the same process and compares the
 * replies, mostly character by character. Memory commands reach a 64 KiB array through bus
 * functions that the fixture installs in the machine probe, so the bytes in a reply can be worked
 * out from the address. Other tests hand the server a CPU or a save-state port through its C++
 * calls and look at it through commands. Slots, ranges and settings carry over from one request to
 * the next, so the order of requests within a test matters.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/cpu_state.h"
#include "core/frame_counters.h"
#include "diag/debug_server.h"
#include "diag/machine_probe.h"
#include "tests/diag/debug_client.h"
#include "tests/diag/reply_text.h"

namespace {

// A 64 KiB guest memory seen through the probe's bus functions.
uint8_t g_mem[0x10000];
// Counts byte reads only; bus_read32 leaves it alone. A test sets it to 0 just before the request
// it measures.
uint32_t g_bus_reads = 0;
// The mask makes the 64 KiB repeat through the whole address space: 0x80000020 and 0x20 name the
// same byte, and a 2 MiB read passes over the array 32 times without leaving it.
uint32_t bus_read8(uint32_t a) {
    ++g_bus_reads;
    return g_mem[a & 0xFFFF];
}
// Builds the word with the lowest address in the lowest byte. Each byte's address is masked on its
// own, so a word at 0xFFFE takes its upper half from 0x0000 instead of running off the array.
uint32_t bus_read32(uint32_t a) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(g_mem[(a + i) & 0xFFFF]) << (8 * i);
    return v;
}
// The cast keeps the low byte, so 0x1AB is stored as 0xAB even if the caller passes the value
// uncut.
void bus_write8(uint32_t a, uint32_t v) { g_mem[a & 0xFFFF] = static_cast<uint8_t>(v); }


// Gives each test a server, a memory bus and freshly filled memory. TearDown takes back the probe
// and the CPU pointer only; watchpoints, the break range and a save-state port are undone by the
// tests that set them.
class DebugCommands : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes googletest skip the test body, so no request goes to a server
        // that did not start.
        ASSERT_TRUE(debug_server_start_for_test());
        DiagMachineProbe p{};
        p.bus_read8 = bus_read8;
        p.bus_read32 = bus_read32;
        p.bus_write8 = bus_write8;
        diag_probe_set(&p);
        // Each byte is the low byte of seven times its address, so neighbours differ and a read
        // that is off by one shows. Address 0x1002 holds 0x0E, since 0x1002 * 7 = 0x700E. Filling
        // again for each test also undoes earlier write_ram requests.
        for (uint32_t i = 0; i < sizeof g_mem; ++i) g_mem[i] = static_cast<uint8_t>(i * 7);
    }
    // A CPU registered by a test is a local of its body and gone by now; clearing the pointer
    // keeps a later get_registers from reading it.
    void TearDown() override {
        diag_probe_set(nullptr);
        debug_server_set_cpu(nullptr);
    }
};


// Rule text shared by the length refusals below; 2097152 is 2 MiB, the largest length taken.
const std::string k_read_ram_len = "len: not a whole number from 1 to 2097152";

// A quoted address is read as hexadecimal with or without 0x, while a bare number is decimal:
// "4096" means 0x4096, but 4096 means 0x1000. A missing length counts as 1, a missing address is
// an error.
TEST_F(DebugCommands, ReadRamAddressesAndLengths) {
    EXPECT_EQ(debug_request("{\"cmd\":\"read_ram\",\"addr\":\"0x1000\",\"len\":3}"),
              ok(",\"addr\":\"0x00001000\",\"len\":3,\"hex\":\"00070e\""));
    // dump_ram answers in the same form as read_ram. The byte is 1a because 0x4096 * 7 = 0x1C41A.
    EXPECT_EQ(debug_request("{\"cmd\":\"dump_ram\",\"addr\":\"4096\",\"len\":1}"),
              ok(",\"addr\":\"0x00004096\",\"len\":1,\"hex\":\"1a\""));
    // Leading zeros are taken however many there are.
    EXPECT_EQ(debug_request("{\"cmd\":\"read_ram\",\"addr\":\"0x" + std::string(28, '0') + "1000\"}"),
              ok(",\"addr\":\"0x00001000\",\"len\":1,\"hex\":\"00\""));
    // Reset so that the count below belongs to the big read alone.
    g_bus_reads = 0;
    std::string big = debug_request("{\"cmd\":\"read_ram\",\"addr\":\"0x0\",\"len\":2097152}");
    EXPECT_TRUE(has(big, "\"len\":2097152,")) << big.substr(0, 80);
    // One bus read for each byte asked for: the length was neither cut nor rounded up.
    EXPECT_EQ(g_bus_reads, 2097152u);
    // Each byte becomes two hex digits, so the reply is as long as one with an empty hex string
    // plus 2 * 2097152 = 4194304 characters.
    EXPECT_EQ(big.size(), std::string(ok(",\"addr\":\"0x00000000\",\"len\":2097152,\"hex\":\"\"")).size() + 4194304);
    EXPECT_EQ(debug_request("{\"cmd\":\"read_ram\"}"), err("missing addr"));
    // A bare JSON number is its decimal value (-0 is 0); a length is one from
    // 1 to 2,097,152, and the reply shows the length read.
    struct Taken {
        // Members pasted into the request object after "cmd".
        const char* args;
        // What must follow "ok":true in the reply. It stops before the hex digits, which the fixed
        // text could not hold for the longest read.
        const char* head;
    } taken[] = {
        {"\"addr\":4096", ",\"addr\":\"0x00001000\",\"len\":1,"},
        {"\"addr\":\"4096\"", ",\"addr\":\"0x00004096\",\"len\":1,"},
        {"\"addr\":4294967295", ",\"addr\":\"0xFFFFFFFF\",\"len\":1,"},
        {"\"addr\":-0", ",\"addr\":\"0x00000000\",\"len\":1,"},
        {"\"addr\":\"0x0\",\"len\":1", ",\"addr\":\"0x00000000\",\"len\":1,"},
        {"\"addr\":\"0x0\",\"len\":\"0x200000\"", ",\"addr\":\"0x00000000\",\"len\":2097152,"},
    };
    for (const Taken& c : taken) {
        const std::string reply = debug_request(std::string("{\"cmd\":\"read_ram\",") + c.args + "}");
        // find has to return 0, so the head must open the reply. Only 80 characters are compared
        // and printed, because the 0x200000 case answers with more than four million.
        EXPECT_EQ(reply.substr(0, 80).find(std::string("{\"id\":0,\"ok\":true") + c.head), 0u)
            << c.args << ": " << reply.substr(0, 80);
    }
    // Given but not of its kind: refused by name with the rule, never read as absent or cut.
    struct Case {
        const char* args;
        // Owns its text, since refused() builds it while the table is set up. The expected error
        // quotes the value as it was sent, so -0 must come back as -0 and not as 0.
        std::string error;
    } cases[] = {
        {"\"addr\":\"xyz\"", refused("addr: not a hexadecimal number of at most 32 bits", given_string("xyz"))},
        {"\"addr\":\"0x100001000\"", refused("addr: not a hexadecimal number of at most 32 bits", given_string("0x100001000"))},
        {"\"addr\":4294967296", refused("addr: not a hexadecimal number of at most 32 bits", given_number("4294967296"))},
        {"\"addr\":-4096", refused("addr: not a hexadecimal number of at most 32 bits", given_number("-4096"))},
        {"\"addr\":4096.5", refused("addr: not a hexadecimal number of at most 32 bits", given_number("4096.5"))},
        {"\"addr\":\"0x0\",\"len\":\"abc\"", refused(k_read_ram_len, given_string("abc"))},
        {"\"addr\":\"0x0\",\"len\":4.5", refused(k_read_ram_len, given_number("4.5"))},
        {"\"addr\":\"0x0\",\"len\":99999999999", refused(k_read_ram_len, given_number("99999999999"))},
        // Out of its own range, never taken as the nearer bound.
        {"\"addr\":\"0x0\",\"len\":0", refused(k_read_ram_len, given_number("0"))},
        {"\"addr\":\"0x0\",\"len\":-1", refused(k_read_ram_len, given_number("-1"))},
        {"\"addr\":\"0x0\",\"len\":-0", refused(k_read_ram_len, given_number("-0"))},
        {"\"addr\":\"0x0\",\"len\":2097153", refused(k_read_ram_len, given_number("2097153"))},
        {"\"addr\":\"0x0\",\"len\":\"0x7FFFFFFF\"", refused(k_read_ram_len, given_string("0x7FFFFFFF"))},
        {"\"addr\":\"0x0\",\"len\":\"0xFFFFFFFF\"", refused(k_read_ram_len, given_string("0xFFFFFFFF"))},
        {"\"addr\":\"0x0\",\"len\":2147483648", refused(k_read_ram_len, given_number("2147483648"))},
        {"\"addr\":\"0x0\",\"len\":true", refused(k_read_ram_len, "true")},
        // No JSON: a bare word is no value.
        {"\"addr\":ff", "{\"id\":0,\"ok\":false,\"error\":\"addr: not a JSON value: \\\"ff\\\" (a number, a string in double quotes, true, false or null)\"}\n"},
    };
    for (const Case& c : cases) {
        const std::string reply = debug_request(std::string("{\"cmd\":\"read_ram\",") + c.args + "}");
        EXPECT_TRUE(reply_is(reply, c.error)) << c.args << "\n" << reply;
    }
    // Without a probe there is no bus to read, and a well-formed request gets an error instead of
    // bytes.
    diag_probe_set(nullptr);
    EXPECT_EQ(debug_request("{\"cmd\":\"read_ram\",\"addr\":\"0\"}"), err("no memory bus"));
}

// The frame history's snapshot address is read by the one hexadecimal reader.
TEST_F(DebugCommands, SnapshotAddressForms) {
    struct Case {
        // Goes into the request as it stands, quotes included, so one table can send strings, bare
        // numbers and true. The limit is on the value, not on the digits: forty digits ending in
        // 10 are taken as 0x10, while 100000000 needs 33 bits and is refused.
        const char* addr;
        std::string reply;
    } cases[] = {
        {"\"0x80001000\"", ok(",\"slot\":3,\"addr\":\"0x80001000\"")},
        {"\"1f800000\"", ok(",\"slot\":3,\"addr\":\"0x1F800000\"")},
        {"\"0X0000000000000000000000000000000000000010\"", ok(",\"slot\":3,\"addr\":\"0x00000010\"")},
        {"\"0x\"", refused("addr: not a hexadecimal number of at most 32 bits", given_string("0x"))},
        {"\"12g\"", refused("addr: not a hexadecimal number of at most 32 bits", given_string("12g"))},
        {"\"100000000\"", refused("addr: not a hexadecimal number of at most 32 bits", given_string("100000000"))},
        {"4096", ok(",\"slot\":3,\"addr\":\"0x00001000\"")},
        {"-1", refused("addr: not a hexadecimal number of at most 32 bits", given_number("-1"))},
        {"\"\"", refused("addr: not a hexadecimal number of at most 32 bits", given_string(""))},
        {"-0", ok(",\"slot\":3,\"addr\":\"0x00000000\"")},
        {"\"-0\"", refused("addr: not a hexadecimal number of at most 32 bits", given_string("-0"))},
        {"true", refused("addr: not a hexadecimal number of at most 32 bits", "true")},
    };
    for (const Case& c : cases) {
        const std::string reply =
            debug_request(std::string("{\"cmd\":\"set_snapshot\",\"slot\":3,\"addr\":") + c.addr + "}");
        EXPECT_TRUE(reply_is(reply, c.reply)) << c.addr << "\n" << reply;
    }
    // Leaves slot 3 at address 0 instead of at one of the table's addresses.
    EXPECT_EQ(debug_request("{\"cmd\":\"set_snapshot\",\"slot\":3,\"addr\":\"0\"}"),
              ok(",\"slot\":3,\"addr\":\"0x00000000\""));
}

// Writes one byte, then reads it back as part of a word, so both commands must agree on the
// address and on the byte order.
TEST_F(DebugCommands, WriteRamAndMemWords) {
    EXPECT_EQ(debug_request("{\"cmd\":\"write_ram\",\"addr\":\"0x20\",\"val\":\"0x1AB\"}"), ok());
    EXPECT_EQ(g_mem[0x20], 0xAB);
    EXPECT_EQ(debug_request("{\"cmd\":\"write_ram\",\"addr\":\"0x20\"}"), err("missing val"));
    // The first word is the written AB followed by the pattern bytes E7, EE and F5 from 0x21 to
    // 0x23, lowest address in the lowest byte. The second starts at 0x24, where 0x24 * 7 = 0xFC.
    EXPECT_EQ(debug_request("{\"cmd\":\"mem_words\",\"addr\":\"0x20\",\"count\":2}"),
              ok(",\"addr\":\"0x00000020\",\"words\":[\"0xF5EEE7AB\",\"0x110A03FC\"]"));
    std::string many = debug_request("{\"cmd\":\"mem_words\",\"addr\":\"0\",\"count\":256}");
    size_t words = 0;
    // The search starts at "words" because the reply's own "addr" value also begins with "0x and
    // would make the count 257.
    for (size_t at = many.find("\"0x", many.find("words")); at != std::string::npos; at = many.find("\"0x", at + 1))
        ++words;
    EXPECT_EQ(words, 256u);
    EXPECT_EQ(debug_request("{\"cmd\":\"mem_words\",\"addr\":\"0x20\",\"count\":1}"),
              ok(",\"addr\":\"0x00000020\",\"words\":[\"0xF5EEE7AB\"]"));
    // A count is one from 1 to 256: another is refused, naming the range, and nothing is read.
    for (const char* count : {"1000", "257", "0", "-1", "4.5"})
        EXPECT_TRUE(reply_is(debug_request(std::string("{\"cmd\":\"mem_words\",\"addr\":\"0\",\"count\":") + count + "}"),
                             refused("count: not a whole number from 1 to 256", given_number(count))))
            << count;
}

// A watch takes the lowest free slot and does not look for duplicates, so the same address can
// fill all eight. The ninth request is refused.
TEST_F(DebugCommands, WatchpointSlots) {
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(debug_request("{\"cmd\":\"watch\",\"addr\":\"0x100\"}"),
                  ok(",\"slot\":" + std::to_string(i) + ",\"addr\":\"0x00000100\""));
    EXPECT_EQ(debug_request("{\"cmd\":\"watch\",\"addr\":\"0x200\"}"), err("all watchpoint slots full (max 8)"));
    // Two slots hold 0x100: unwatch frees the lower one, which the next watch takes.
    EXPECT_EQ(debug_request("{\"cmd\":\"unwatch\",\"addr\":\"0x100\"}"), ok());
    // Slot 0 in the reply shows that unwatch freed one slot only, the lowest, and that it is used
    // again first.
    EXPECT_EQ(debug_request("{\"cmd\":\"watch\",\"addr\":\"0x300\"}"), ok(",\"slot\":0,\"addr\":\"0x00000300\""));
    EXPECT_EQ(debug_request("{\"cmd\":\"unwatch\",\"addr\":\"0x999\"}"), err("watchpoint not found"));
    // Each unwatch frees one slot, so the seven still holding 0x100 need a request each; the
    // eighth finds nothing and its reply is ignored. With 0x300 gone too, the table is empty.
    for (int i = 0; i < 8; ++i) debug_request("{\"cmd\":\"unwatch\",\"addr\":\"0x100\"}");
    debug_request("{\"cmd\":\"unwatch\",\"addr\":\"0x300\"}");
    EXPECT_EQ(debug_server_check_watchpoints(), 0);  // no persistent client: nothing reported
}

// Arms a range, lets one target hit it and checks that the range then switches itself off but
// keeps its bounds and what it recorded. The two refused requests in between must leave the armed
// range as it was.
TEST_F(DebugCommands, DirtyBreakRangeIsOneShot) {
    EXPECT_EQ(debug_request("{\"cmd\":\"dirty_break_range\",\"lo\":\"0x80010000\",\"hi\":\"0x80020000\"}"),
              ok(",\"active\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\""));
    EXPECT_EQ(debug_request("{\"cmd\":\"dirty_break_range\",\"lo\":\"0x5\",\"hi\":\"0x5\"}"), err("invalid range"));
    EXPECT_EQ(debug_request("{\"cmd\":\"dirty_break_range\",\"lo\":\"0x5\"}"), err("missing hi"));
    // The upper bound is not part of the range: 0x80020000 itself does not hit.
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80020000u, nullptr), 0);
    // Registers 31, 4 and 29 come back as ra, a0 and sp in the recorded hit; their values differ
    // so that a mix-up shows.
    CPUState cpu{};
    cpu.gpr[31] = 0x8001F000;
    cpu.gpr[4] = 4;
    cpu.gpr[29] = 0x801FFF00;
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010010u, &cpu), 1);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010010u, &cpu), 0);  // disarmed itself
    std::string state = debug_request("dirty_break_state");
    EXPECT_TRUE(has(state, "\"active\":false,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\",\"hits\":1,"
                           "\"target\":\"0x80010010\",\"ra\":\"0x8001F000\",\"a0\":\"0x00000004\"")) << state;
    EXPECT_TRUE(has(state, "\"sp\":\"0x801FFF00\",\"frame\":0,\"paused\":false}")) << state;
    EXPECT_EQ(debug_request("dirty_break_clear"), ok());
}

// Cases run in order on one server. Turbo turns any positive number into 1, passes over a negative
// "enabled" in favour of "on", and is left on by the third case. The savestate cases run with no
// port installed, so even a well-formed load is refused.
TEST_F(DebugCommands, TurboSavestateAndRemovedCommands) {
    struct Case {
        const char* request;
        std::string reply;
    } cases[] = {
        {"{\"cmd\":\"turbo\",\"enabled\":5}", ok(",\"enabled\":1")},
        {"{\"cmd\":\"turbo\",\"on\":0}", ok(",\"enabled\":0")},
        {"{\"cmd\":\"turbo\",\"enabled\":-1,\"on\":1}", ok(",\"enabled\":1")},
        {"{\"cmd\":\"turbo\"}", err("missing enabled")},
        {"{\"cmd\":\"savestate\",\"op\":\"save\"}", err("missing slot")},
        {"{\"cmd\":\"savestate\",\"slot\":-1,\"op\":\"save\"}", err("slot: a slot is a whole number from 0")},
        {"{\"cmd\":\"savestate\",\"slot\":\"x\",\"op\":\"save\"}", refused("slot: not a whole number from -2147483648 to 2147483647", given_string("x"))},
        {"{\"cmd\":\"savestate\",\"slot\":3.7,\"op\":\"save\"}", refused("slot: not a whole number from -2147483648 to 2147483647", given_number("3.7"))},
        {"{\"cmd\":\"savestate\",\"slot\":1}", err("missing op")},
        {"{\"cmd\":\"savestate\",\"slot\":1,\"op\":\"Save\"}", refused("op: not one of save|load", given_string("Save"))},
        {"{\"cmd\":\"savestate\",\"slot\":1,\"op\":\"load\"}",
         err("savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)")},
        {"continue", err("continue is removed (pause is removed; nothing to resume)")},
        {"get_registers", err("no cpu")},
    };
    for (const Case& c : cases) {
        const std::string reply = debug_request(c.request);
        EXPECT_TRUE(reply_is(reply, c.reply)) << c.request << "\n" << reply;
    }
    // Still on from the third case: the request without "enabled" changed nothing.
    EXPECT_EQ(debug_server_turbo_enabled(), 1);
    std::string step = debug_request("step"), run = debug_request("run_to_frame");
    EXPECT_TRUE(has(step, "\"error\":\"step is removed;")) << step;
    EXPECT_TRUE(has(run, "\"error\":\"run_to_frame is removed;")) << run;
}

// With the save-state service installed, a request is queued (not carried
// out) and the status members follow "ok".
TEST_F(DebugCommands, SavestateRequestsGoToTheInstalledService) {
    // Static, so that the lambdas can use them without a capture; a lambda with a capture does not
    // convert to a plain function pointer.
    static int s_saved = -1, s_loaded = -1;
    DebugSavestatePort port{};
    // Records the slot before judging it, so a refused slot still shows that the service was
    // asked. Slots below 12 are accepted.
    port.request_save = [](int slot) { return (s_saved = slot) < 12 ? 1 : 0; };
    // The comma operator records the slot and then returns 0, which refuses each load.
    port.request_load = [](int slot) { return (s_loaded = slot), 0; };
    port.status_json = [](char* out, size_t size) -> size_t {
        return static_cast<size_t>(std::snprintf(out, size, "\"generation\":2,\"pending\":1"));
    };
    debug_server_set_savestate_port(&port);
    EXPECT_EQ(debug_request("{\"cmd\":\"savestate\",\"slot\":3,\"op\":\"save\"}"), ok(",\"op\":\"save\",\"slot\":3"));
    EXPECT_EQ(s_saved, 3);
    // slot_count is still 0 here, so the server has no limit to check and passes slot 12 on; the
    // refusal comes from the service.
    EXPECT_EQ(debug_request("{\"cmd\":\"savestate\",\"slot\":12,\"op\":\"save\"}"),
              err("savestate request refused (check configuration / netplay host)"));
    EXPECT_EQ(s_saved, 12);
    // Told how many slots there are, the server names a slot past them.
    port.slot_count = 12;
    debug_server_set_savestate_port(&port);
    // Slot 12 was the last one recorded, so the marker is reset; otherwise a second call with 12
    // could not be told from no call.
    s_saved = -1;
    EXPECT_EQ(debug_request("{\"cmd\":\"savestate\",\"slot\":12,\"op\":\"save\"}"),
              err("savestate request refused: there is no slot 12 (the slots are 0 to 11)"));
    EXPECT_EQ(s_saved, -1);
    EXPECT_EQ(debug_request("{\"cmd\":\"savestate\",\"slot\":5,\"op\":\"load\"}"),
              err("savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)"));
    EXPECT_EQ(s_loaded, 5);
    EXPECT_EQ(debug_request("savestate_status"), ok(",\"generation\":2,\"pending\":1"));
    // The port is a local of this test and TearDown does not remove it. With no port,
    // savestate_status still succeeds but adds no members.
    debug_server_set_savestate_port(nullptr);
    EXPECT_EQ(debug_request("savestate_status"), ok());
}

// Each register holds its own number, so the first entries and the last, 0x1F for register 31,
// show both the order and the count of the list.
TEST_F(DebugCommands, GetRegistersReadsTheRegisteredCpu) {
    CPUState cpu{};
    for (uint32_t i = 0; i < 32; ++i) cpu.gpr[i] = i;
    cpu.pc = 0x80012345;
    cpu.cop0[12] = 0x40000401;
    debug_server_set_cpu(&cpu);
    EXPECT_EQ(debug_cpu_ptr, &cpu);
    std::string r = debug_request("get_registers");
    EXPECT_TRUE(has(r, "\"gpr\":[\"0x00000000\",\"0x00000001\",")) << r;
    EXPECT_TRUE(has(r, "\"0x0000001F\"],\"hi\":")) << r;
    EXPECT_TRUE(has(r, "\"cop0_sr\":\"0x40000401\"")) << r;
    EXPECT_TRUE(has(r, "\"pc\":\"0x80012345\"}")) << r;
}

}  // namespace
