// The debug server of the real program: vandrel --headless plays the demo
// disc with --debug-port, halts at the demo's end (PSX_EXIT_HALT) with the
// server still live, and a client over the loopback socket asks every command
// of the device, frame-history and thread families what the demo left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <csignal>
#include <cstring>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "diag/debug_args.h"
#include "diag/debug_file_out.h"
#include "platform/value_text.h"
#include "guest/demo/demo_results.h"
#include "tests/app/debug_line_client.h"
#include "tests/app/demo_game_folder.h"
#include "tests/app/demo_overlay_cache.h"
#include "video/png_decode.h"
#include "tests/app/vandrel_install.h"
#include "tests/diag/json_check.h"

namespace {

constexpr int k_card_marker_offset = 0x2000;
constexpr const char* k_snapshot_addr = "0x80010000";  // the demo's code: the same bytes every frame
const std::string k_card_marker = "VANDREL-DEBUG-CARD";

std::string request(const std::string& cmd, const std::string& extra = "", int id = 7) {
    return "{\"cmd\":\"" + cmd + "\",\"id\":" + std::to_string(id) + (extra.empty() ? "" : "," + extra) + "}";
}

// The demo halted at its end with the debug server answering on port.
class HaltedDemo {
public:
    // game, when given, writes the game file to play into the installation.
    explicit HaltedDemo(const std::vector<std::string>& env = {},
                        std::string (*game)(const VandrelInstall&) = nullptr) {
        std::vector<std::string> child_env = {"PSX_EXIT_HALT=1"};
        child_env.insert(child_env.end(), env.begin(), env.end());
        seed_card();
        const std::string game_file = game ? game(m_v) : DEMO_GAME_TOML;
        std::mt19937 pick(static_cast<unsigned>(getpid()));
        for (int attempt = 0; attempt < 8 && !m_port; ++attempt) {
            const int port = 20000 + static_cast<int>(pick() % 30000);
            m_child = child_start(m_v.work(), m_v.logs(), m_v.exe(),
                                  {"--game", game_file, "--headless", "--debug-port", std::to_string(port)},
                                  child_env);
            if (child_wait_for_output(&m_child, "vandrel: debug server LISTENING on 127.0.0.1:" + std::to_string(port),
                                      30000)) {
                m_port = port;
                // Watched from the first frame on, so that every record keeps its bytes.
                ask(request("set_snapshot", "\"slot\":0,\"addr\":\"" + std::string(k_snapshot_addr) + "\""));
                break;
            }
            kill(m_child.pid, SIGKILL);
            child_finish(&m_child);  // the port was taken: try another
        }
    }
    ~HaltedDemo() {
        if (!m_port) return;
        debug_line_request(m_port, "{\"cmd\":\"quit\"}");
        if (!m_child.ended) kill(m_child.pid, SIGKILL);
        child_finish(&m_child);
    }
    int port() const { return m_port; }
    pid_t pid() const { return m_child.pid; }
    // Waits for the demo's end: the fatal halt writes its freeze dump before it serves the socket.
    // A dump the heartbeat wrote on a busy host can come first: the halt is reached once the
    // frame count stands still, and its dump is the newest one.
    std::string wait_for_halt() {
        for (int i = 0; i < 600 && newest_dump().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (newest_dump().empty()) return "";
        std::string last = debug_line_request(m_port, "{\"cmd\":\"frame\"}");
        for (int still = 0, tries = 0; still < 2 && tries < 120; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const std::string now = debug_line_request(m_port, "{\"cmd\":\"frame\"}");
            still = now == last ? still + 1 : 0;
            last = now;
        }
        return newest_dump();
    }
    std::string ask(const std::string& request) { return debug_line_request(m_port, request); }
    const VandrelInstall& install() const { return m_v; }
    // Waits for the end of a program that was told to quit.
    ChildRun finish() {
        m_port = 0;
        return child_finish(&m_child);
    }

private:
    std::string newest_dump() const {
        std::string found;
        fs::file_time_type when{};
        for (const auto& e : fs::directory_iterator(m_v.work()))
            if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0 &&
                (found.empty() || e.last_write_time() > when)) {
                found = e.path().string();
                when = e.last_write_time();
            }
        return found;
    }
    // Card 1 beside the program, formatted with a marker the card commands must read back.
    void seed_card() {
        std::string image(131072, '\0');
        image[0] = 'M';
        image[1] = 'C';
        image.replace(k_card_marker_offset, k_card_marker.size(), k_card_marker);
        std::ofstream(m_v.in_inst("card1.mcd"), std::ios::binary) << image;
    }
    VandrelInstall m_v;
    ChildProcess m_child;
    int m_port = 0;
};

struct CommandRow {
    std::string name, extra;
    std::vector<std::string> keys;
    std::string error;     // the error text the command answers, when it fails here
    bool no_reply = false;  // the command sends nothing
};

std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

std::vector<CommandRow> read_fixture() {
    std::vector<CommandRow> rows;
    std::ifstream in(DEBUG_COMMANDS_FIXTURE);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::stringstream parts(line);
        std::string name, extra, keys;
        std::getline(parts, name, '|');
        std::getline(parts, extra, '|');
        std::getline(parts, keys);
        CommandRow row;
        row.name = trim(name);
        row.extra = trim(extra);
        keys = trim(keys);
        if (keys.rfind("! ", 0) == 0) row.error = keys.substr(2);
        row.no_reply = keys == "-";
        std::stringstream words(keys);
        for (std::string k; row.error.empty() && !row.no_reply && words >> k;) row.keys.push_back(k);
        rows.push_back(row);
    }
    return rows;
}

// True when want appears in keys in the same order (other keys may stand between).
bool keys_in_order(const std::vector<std::string>& keys, const std::vector<std::string>& want) {
    size_t at = 0;
    for (const std::string& k : keys)
        if (at < want.size() && k == want[at]) ++at;
    return at == want.size();
}

// The text of a member's value as it stands in the reply ("" when absent).
std::string member(const std::string& reply, const std::string& key) {
    const std::string k = "\"" + key + "\":";
    const size_t at = reply.find(k);
    if (at == std::string::npos) return "";
    const size_t from = at + k.size();
    return reply.substr(from, reply.find_first_of(",}", from) - from);
}

long long number(const std::string& reply, const std::string& key) {
    const std::string v = member(reply, key);
    return v.empty() ? -1 : std::stoll(v);
}

TEST(VandrelDebugServer, EveryCommandAnswersWithItsKeys) {
    HaltedDemo demo;
    ASSERT_NE(demo.port(), 0) << "the program never listened";
    ASSERT_NE(demo.wait_for_halt(), "");
    const std::vector<CommandRow> rows = read_fixture();
    std::set<std::string> names;
    for (const CommandRow& row : rows) names.insert(row.name);
    EXPECT_EQ(names.size(), 300u) << "every command of the server";
    for (const CommandRow& row : rows) {
        if (row.name == "quit") continue;
        std::string extra = row.extra;
        // The watched region is set once the server listens: on a busy host the table's early
        // frame can be recorded before that, so the frame history is read at its newest frame.
        if (row.name == "read_frame_ram")
            extra.replace(0, extra.find(','), "\"frame\":" + std::to_string(number(demo.ask(request("frame")), "frame") - 1));
        const std::string reply = demo.ask(request(row.name, extra));
        if (row.no_reply) {
            EXPECT_EQ(reply, "") << row.name;
            continue;
        }
        ASSERT_FALSE(reply.empty()) << row.name;
        EXPECT_EQ(reply.find('\n'), reply.size() - 1) << row.name << ": one line";
        EXPECT_TRUE(json_valid(reply)) << row.name << ": " << reply.substr(0, 400);
        const std::vector<std::string> keys = json_top_level_keys(reply);
        ASSERT_GE(keys.size(), 2u) << row.name << ": " << reply.substr(0, 400);
        EXPECT_EQ(keys[0], "id") << row.name;
        EXPECT_EQ(member(reply, "id"), "7") << row.name;
        if (!row.error.empty()) {
            EXPECT_EQ(reply, "{\"id\":7,\"ok\":false,\"error\":\"" + row.error + "\"}\n") << row.name;
            continue;
        }
        EXPECT_EQ(member(reply, "ok"), "true") << row.name << ": " << reply.substr(0, 400);
        EXPECT_TRUE(keys_in_order(keys, row.keys)) << row.name << ": " << reply.substr(0, 600);
    }
    EXPECT_EQ(demo.ask(request("quit")), "{\"id\":7,\"ok\":true}\n");
    // The process report keeps the halt's reason and names the way out.
    const ChildRun end = demo.finish();
    EXPECT_EQ(end.status, 0) << end.err;
    const std::string report = read_file(demo.install().in_work("psx_last_run_report.json"));
    EXPECT_EQ(report_field(report, "exit_origin"), "\"tcp_quit\"") << report.substr(0, 400);
    EXPECT_EQ(report_field(report, "reason"),
              "\"top-level dispatch returned PC=0 (abnormal boot exit \xE2\x80\x94 inspect live)\"");
    // The demo's code never stopped the interpreter: its record names no reason.
    const size_t interp = report.find("\"interp_unsupported\": {");
    ASSERT_NE(interp, std::string::npos) << report.substr(0, 400);
    EXPECT_EQ(report_field(report.substr(interp), "pc"), "\"0x00000000\"") << report.substr(interp, 300);
    EXPECT_EQ(report_field(report.substr(interp), "reason"), "\"(none)\"") << report.substr(interp, 300);
}

TEST(VandrelDebugServer, DevicesShowWhatTheDemoDid) {
    HaltedDemo demo;
    ASSERT_NE(demo.port(), 0);
    const std::string dump_path = demo.wait_for_halt();
    ASSERT_NE(dump_path, "");

    // The boot read the volume descriptor at LBA 16 and the demo its files; every read was delivered by DMA.
    const std::string state = demo.ask(request("cdrom_state"));
    EXPECT_EQ(member(state, "has_disc"), "1");
    const std::string sectors = demo.ask(request("cdrom_sector_history", "\"count\":8192,\"lba\":\"0x10\""));
    EXPECT_GE(number(sectors, "emitted"), 1) << sectors.substr(0, 300);
    EXPECT_EQ(sectors.find("\"lba\":17"), std::string::npos);
    EXPECT_NE(sectors.find("\"lba\":16"), std::string::npos);
    const std::string commands = demo.ask(request("cdrom_command_history", "\"count\":8192"));
    EXPECT_GT(number(commands, "total"), 0);
    EXPECT_NE(commands.find("\"cmd\":\"0x06\""), std::string::npos) << "no ReadN among the drive's commands";
    EXPECT_GT(number(demo.ask(request("dma_cdrom_history")), "total"), 0);
    EXPECT_GT(number(demo.ask(request("cd_read_log")), "total"), 0);

    // The MMIO traces saw the drive's and the GPU's ports; the all-writes ring the guest's stores.
    for (const char* port : {"1F801800", "1F801810", "1F801814"})
        EXPECT_GE(number(demo.ask(request("mmio_dump", "\"count\":4,\"addr\":\"" + std::string(port) + "\"")),
                         "emitted"), 1) << port;
    EXPECT_GE(number(demo.ask(request("rtrace_dump", "\"count\":4,\"addr\":\"1F801800\"")), "emitted"), 1);
    const std::string writes = demo.ask(request("wtrace_all_dump", "\"count\":4,\"newest\":1"));
    EXPECT_GT(number(writes, "total"), 0) << writes.substr(0, 300);
    EXPECT_EQ(number(writes, "emitted"), 4) << writes.substr(0, 300);

    // The tune keyed voices on; the SPU rendered sound.
    const std::string events = demo.ask(request("spu_events", "\"count\":4096"));
    EXPECT_GT(number(events, "total"), 0);
    EXPECT_NE(events.find("\"kind\":\"KEYON\""), std::string::npos);
    EXPECT_GT(number(demo.ask(request("spu_status")), "key_on_count"), 0);
    const std::string voices = demo.ask(request("spu_voices"));
    EXPECT_EQ(std::count(voices.begin(), voices.end(), '{') - 1, 24) << "24 voices";

    // The card image beside the program: present, formatted, its bytes readable.
    const std::string cards = demo.ask(request("mc_status"));
    EXPECT_NE(cards.find("\"slot0\":{\"present\":true"), std::string::npos) << cards;
    EXPECT_NE(cards.find("\"magic\":\"MC\",\"magic_hex\":\"4D43\""), std::string::npos) << cards;
    std::string marker_hex;
    for (unsigned char c : k_card_marker) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        marker_hex += two;
    }
    const std::string bytes = demo.ask(request(
        "card_buffer_dump", "\"slot\":0,\"offset\":" + std::to_string(k_card_marker_offset) +
                                ",\"len\":" + std::to_string(k_card_marker.size())));
    EXPECT_EQ(member(bytes, "hex"), "\"" + marker_hex + "\"") << bytes;

    // The port is idle at the halt: its pacing flag says so while the model stays cycle-paced.
    const std::string pace = demo.ask(request("pace_state"));
    EXPECT_EQ(member(pace, "sio_model"), "\"cycle_paced\"") << pace;
    for (const char* key : {"timing_active", "shift_active", "tx_buffered", "ack_active"})
        EXPECT_EQ(member(pace, key), "0") << key << ": " << pace;

    // One history record per host frame, each with the demo's 320 x 240 display; the
    // fingerprint of frame f carries f + 1 and the guest clock grows one VBlank a frame.
    const long long frames = number(demo.ask(request("frame")), "frame");
    const std::string history = demo.ask(request("history"));
    EXPECT_GT(frames, 100);
    EXPECT_EQ(number(history, "count"), frames);
    EXPECT_EQ(number(history, "newest"), frames - 1);
    const std::string last = demo.ask(request("get_frame", "\"frame\":" + std::to_string(frames - 1)));
    EXPECT_EQ(member(last, "frame"), std::to_string(frames - 1));
    EXPECT_NE(last.find("\"w\":320,\"h\":240"), std::string::npos) << last.substr(0, 400);
    const std::string fps = demo.ask(request("frame_fingerprint", "\"frame_lo\":50,\"frame_hi\":52"));
    EXPECT_NE(fps.find("{\"frame\":50,"), std::string::npos);
    EXPECT_NE(fps.find("\"cyc\":" + std::to_string(50ull * 564480ull)), std::string::npos) << fps.substr(0, 400);
    // Once the demo is loaded, the watched region keeps the same code bytes in every record.
    const std::string early = demo.ask(request("read_frame_ram", "\"frame\":" + std::to_string(frames - 40) +
                                                                    ",\"addr\":\"0x80010000\",\"len\":16"));
    const std::string late = demo.ask(request("read_frame_ram", "\"frame\":" + std::to_string(frames - 1) +
                                                                   ",\"addr\":\"0x80010000\",\"len\":16"));
    EXPECT_EQ(member(early, "len"), "16") << early;
    EXPECT_EQ(member(early, "hex"), member(late, "hex"));
    EXPECT_NE(member(early, "hex"), "\"00000000000000000000000000000000\"");

    // The demo's two threads switch every frame: the run loop's ring shows it,
    // while the server's thread and restore traces have no recorder.
    EXPECT_GT(number(demo.ask(request("thread_ctx_ring")), "total"), frames);
    EXPECT_EQ(number(demo.ask(request("thread_trace", "\"count\":50")), "total"), 0);
    EXPECT_EQ(number(demo.ask(request("restore_trace")), "total"), 0);

    // Interrupts, DMA and the root counter the demo armed.
    EXPECT_GT(number(demo.ask(request("irqctx_ring")), "total"), frames);
    EXPECT_GT(number(demo.ask(request("dma_trace_dump")), "total"), 0);
    EXPECT_GT(number(demo.ask(request("vblank_rate")), "delivered"), 0);
    EXPECT_NE(demo.ask(request("timers_state")).find("{\"ch\":2,"), std::string::npos);

    // The freeze dump of the halt: valid JSON with the server's own sections.
    std::ifstream in(dump_path);
    const std::string dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(json_valid(dump)) << dump_path;
    for (const char* section : {"\"frame_history\":[{", "\"thread_trace\":[]", "\"restore_trace\":[]"})
        EXPECT_NE(dump.find(section), std::string::npos) << section;
    for (const char* section : {"wtrace_all", "wtrace", "sio_pc_trace", "fn_entry", "dirty_block"})
        EXPECT_NE(dump.find(std::string("\"") + section + "\":["), std::string::npos) << section;
}

// The listening socket of port from /proc/net/tcp: its local address text, "" when none.
std::string listener_address(int port) {
    char port_hex[8];
    std::snprintf(port_hex, sizeof port_hex, "%04X", port);
    std::string found;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::stringstream f(line);
            std::string slot, local, remote, st;
            f >> slot >> local >> remote >> st;
            if (st == "0A" && local.size() > 5 && local.substr(local.size() - 4) == port_hex) found += local + " ";
        }
    }
    return found;
}

const std::string k_not_hex32 = "not a hexadecimal number of at most 32 bits";
const std::string k_hi_refused = "hi: " + k_not_hex32;

// The head of a refusal by the request's reader, as the reply's error member
// holds it: the argument and its rule, then the value given by its JSON type,
// quoted as written (the rule's explanation that follows is left out).
std::string refusal_head(const std::string& key_rule, const std::string& type, const std::string& given) {
    return key_rule + ": the " + type + " \\\"" + given + "\\\" (";
}

// The error member is the text wanted, or begins with the refusal head wanted.
bool error_is(const std::string& member_text, const std::string& want) {
    if (want.size() > 2 && want.compare(want.size() - 2, 2, " (") == 0) return member_text.rfind("\"" + want, 0) == 0;
    return member_text == "\"" + want + "\"";
}
// The halt of PSX_EXIT_HALT is the game's own end: the one reason says so.
const std::string k_halted_savestate =
    "savestate cannot run: the game's program ran to its end and PSX_EXIT_HALT holds the machine (there is no running "
    "game to save or load)";
const std::string k_len_rule = "len: not a whole number from 1 to 2097152";
const std::string k_frame_rule = "frame: not a whole number from 0 to 2147483647";
// A file name refused for a character the lines escape, shown as they show it.
std::string escaped_name_refusal(const std::string& key, const std::string& shown, const std::string& which) {
    return key + ": not a plain file name: the string \\\"" + shown + "\\\" holds " + which + " (";
}

// A port another program listens on: the start-up names the port and the cause,
// and the run goes on without the server.
TEST(VandrelDebugServer, BusyPortIsNamedWithItsCause) {
    VandrelInstall v;
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    int port = 0;
    std::mt19937 pick(static_cast<unsigned>(getpid()) + 11);
    for (int attempt = 0; attempt < 50 && !port; ++attempt) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(20000 + pick() % 30000));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(holder, 1) == 0)
            port = ntohs(a.sin_port);
    }
    ASSERT_NE(port, 0);
    const ChildRun r = v.run({"--game", DEMO_GAME_TOML, "--headless", "--debug-port", std::to_string(port)});
    close(holder);
    const std::string p = std::to_string(port);
    EXPECT_NE(r.out.find("vandrel: debug server bind(" + p + ") FAILED\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("vandrel: debug server: bind() on 127.0.0.1:" + p + ": " + std::strerror(EADDRINUSE) + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("LISTENING"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(VandrelDebugServer, BadInputGetsErrorsAndTheServerKeepsServing) {
    HaltedDemo demo;
    ASSERT_NE(demo.port(), 0);
    ASSERT_NE(demo.wait_for_halt(), "");
    const int port = demo.port();
    char port_hex[8];
    std::snprintf(port_hex, sizeof port_hex, "%04X", port);
    EXPECT_EQ(listener_address(port), std::string("0100007F:") + port_hex + " ") << "listens on 127.0.0.1 only";

    struct Case {
        std::string bytes;
        std::string error;  // the reply's error text
    } cases[] = {
        {std::string(9000, 'x'), "request too long: a request line is at most 8191 bytes before its line feed"},
        {std::string("\x01\xff\x7f\x00garbage\n", 12),
         "request: not UTF-8 (the byte 0xFF at character 2 starts no UTF-8 character)"},
        {"{\"cmd\":\"screenshot_file\",\"path\":\"\xE9.png\"}\n",
         "request: not UTF-8 (the byte 0xE9 at character 34 starts a UTF-8 character broken by a byte that does not "
         "continue it)"},
        // Positions count characters; a surrogate's sequence is named as such.
        {"{\"cmd\":\"screenshot_file\",\"path\":\"\xC3\xA9\xFF.png\"}\n",
         "request: not UTF-8 (the byte 0xFF at character 35 starts no UTF-8 character)"},
        {"{\"cmd\":\"ping\",\"\xED\xA0\x80\":1}\n",
         "request: not UTF-8 (the byte 0xED at character 16 starts a UTF-8 sequence that encodes a surrogate (U+D800 "
         "to U+DFFF))"},
        {"[1]\n", "request: not a JSON object: \\\"[1]\\\" ("},
        {"{\"id\":7}\n", "cmd: missing ("},
        // A NUL byte would hide what follows it: the line is refused whole, also
        // where what comes before it would be a ping the I/O thread answers.
        {std::string("{\"cmd\":\"ping\"}\0{\"cmd\":\"quit\"}\n", 30),
         "request: a NUL byte at character 15 (a request is one line of text)"},
        {std::string("{\"cmd\":\"screenshot_file\",\"path\":\"a\0/../../b.png\"}\n", 50),
         "request: a NUL byte at character 35 (a request is one line of text)"},
        // Numbers past their argument's range are refused naming it, never taken as the nearer limit.
        {"{\"cmd\":\"ping\",\"id\":4294967295}\n",
         refusal_head("id: not a whole number from -2147483648 to 2147483647", "number", "4294967295")},
        {"{\"cmd\":\"ping\",\"id\":-4294967295}\n",
         refusal_head("id: not a whole number from -2147483648 to 2147483647", "number", "-4294967295")},
        {request("get_frame", "\"frame\":2147483648") + "\n", refusal_head(k_frame_rule, "number", "2147483648")},
        // Each argument's own range: a frame is never negative, a length at least 1.
        {request("get_frame", "\"frame\":-1") + "\n", refusal_head(k_frame_rule, "number", "-1")},
        {request("display_ring_aux", "\"frame\":-1,\"path\":\"aux.png\"") + "\n", refusal_head(k_frame_rule, "number", "-1")},
        {request("display_ring_get", "\"frame\":\"-1\",\"path\":\"get.png\"") + "\n", refusal_head(k_frame_rule, "string", "-1")},
        {request("read_ram", "\"addr\":\"0x80000000\",\"len\":-1") + "\n", refusal_head(k_len_rule, "number", "-1")},
        {request("read_ram", "\"addr\":\"0x80000000\",\"len\":0") + "\n", refusal_head(k_len_rule, "number", "0")},
        {request("read_ram", "\"addr\":\"0x80000000\",\"len\":2097153") + "\n", refusal_head(k_len_rule, "number", "2097153")},
        // A boolean is no number.
        {request("read_ram", "\"addr\":\"0x80000000\",\"len\":true") + "\n", k_len_rule + ": true ("},
        {request("no_such_command") + "\n", "unknown command: \\\"no_such_command\\\""},
        {request("x\\u202Ey") + "\n", "unknown command: \\\"x\\\\u202Ey\\\""},
        // File names that hold a character the lines escape are refused naming it.
        {request("screenshot_file", "\"path\":\"\\u202Egnp.exe\"") + "\n", escaped_name_refusal("path", "\\\\u202Egnp.exe", "U+202E")},
        {request("event_ring_dump", "\"path\":\"ring\xEF\xBB\xBF.json\"") + "\n",
         escaped_name_refusal("path", "ring\\\\uFEFF.json", "U+FEFF")},
        {request("overlay_dump", "\"dir\":\"ov\\u00ADl\"") + "\n", escaped_name_refusal("dir", "ov\\\\u00ADl", "U+00AD")},
        {request("screenshot_file", "\"path\":\"a\\u200Db.png\"") + "\n", escaped_name_refusal("path", "a\\\\u200Db.png", "U+200D")},
        {request("get_frame") + "\n", "missing frame"},
        {request("get_frame", "\"frame\":2000000000") + "\n", "frame not in buffer"},
        {request("frame_range", "\"start\":0,\"end\":500") + "\n", "max 200 frames per request"},
        {request("set_snapshot", "\"slot\":9,\"addr\":\"0x80000000\"") + "\n", "invalid slot (0-3)"},
        {request("sio_trace_window") + "\n", "missing seq"},
        {request("restore_trace_window") + "\n", "missing byte_seq"},
        {request("sio_irq_window", "\"byte_seq\":-5") + "\n", "missing byte_seq"},
        {request("card_buffer_dump", "\"slot\":2") + "\n", "bad slot"},
        {request("card_buffer_dump", "\"offset\":-1") + "\n", "bad offset"},
        {request("card_buffer_dump", "\"len\":0") + "\n", "bad len"},
        {request("card_buffer_dump", "\"slot\":1,\"offset\":131072") + "\n", "slot empty or read failed"},
        {request("audio_wav") + "\n", "missing path"},
        {request("audio_wav", "\"path\":\"../escape.wav\"") + "\n",
         refusal_head("path: not a plain file name in the working folder", "string", "../escape.wav")},
        {request("audio_wav", "\"path\":\"t.wav\",\"tap\":4") + "\n", "dump failed (bad tap/path or empty ring)"},
        // Halted, the guest never reaches the point where a save state is carried out.
        {request("savestate", "\"slot\":0,\"op\":\"save\"") + "\n", k_halted_savestate},
        {request("savestate", "\"slot\":0,\"op\":\"load\"") + "\n", k_halted_savestate},
        // Hexadecimal arguments wider than 32 bits, or not hexadecimal, are refused, not cut.
        {request("callret_watch", "\"lo\":\"0x10\",\"hi\":\"0x100000010\"") + "\n",
         refusal_head(k_hi_refused, "string", "0x100000010")},
        {request("read_ram", "\"addr\":\"0x180000000\"") + "\n", refusal_head("addr: " + k_not_hex32, "string", "0x180000000")},
        // A bare JSON number is its decimal value: one that is no 32-bit value is refused.
        {request("fn_filter", "\"lo\":4294967312") + "\n", refusal_head("lo: " + k_not_hex32, "number", "4294967312")},
        {request("cyc_watch", "\"pc\":-80010000") + "\n", refusal_head("pc: " + k_not_hex32, "number", "-80010000")},
        // Leading zeros are taken, so a longer text is refused only for its value.
        {request("read_ram", "\"addr\":\"0x" + std::string(24, '0') + "180000000\"") + "\n",
         refusal_head("addr: " + k_not_hex32, "string", "0x" + std::string(24, '0') + "180000000")},
        // Counts of no whole number of 32 bits are refused by name, never read as absent or cut.
        {request("read_ram", "\"addr\":\"0x0\",\"len\":\"abc\"") + "\n", refusal_head(k_len_rule, "string", "abc")},
        {request("read_ram", "\"addr\":\"0x0\",\"len\":4.5") + "\n", refusal_head(k_len_rule, "number", "4.5")},
        {request("read_ram", "\"addr\":\"0x0\",\"len\":4294967296") + "\n", refusal_head(k_len_rule, "number", "4294967296")},
        {request("savestate", "\"slot\":-1,\"op\":\"save\"") + "\n", "slot: a slot is a whole number from 0"},
        {request("savestate", "\"slot\":\"x\",\"op\":\"save\"") + "\n",
         refusal_head("slot: not a whole number from -2147483648 to 2147483647", "string", "x")},
        {request("savestate", "\"slot\":3.7,\"op\":\"save\"") + "\n",
         refusal_head("slot: not a whole number from -2147483648 to 2147483647", "number", "3.7")},
        {request("dirty_insn_gate", "\"lo\":\"0x1000\",\"hi\":\"zz\"") + "\n", refusal_head(k_hi_refused, "string", "zz")},
        // A member the command does not take, a key twice, a value of no JSON.
        {request("frame", "\"note\":1") + "\n", "note: not an argument of frame (it takes none)"},
        {request("read_ram", "\"addr\":\"0x0\",\"x\":{\"a\":1,\"a\":2}") + "\n",
         "a: given twice (a request gives each key once)"},
        {request("read_ram", "\"addr\":0x10") + "\n", "addr: not a JSON value: \\\"0x10\\\" ("},
        {request("dirty_insn_gate", "\"lo\":\"0x2000\",\"hi\":\"0x1000\"") + "\n",
         "lo above hi; gate left unchanged"},
    };
    for (const Case& c : cases) {
        const std::string reply = debug_line_exchange(port, c.bytes);
        EXPECT_TRUE(json_valid(reply)) << reply;
        EXPECT_EQ(member(reply, "ok"), "false") << reply;
        const std::string text = member(reply, "error").empty() ? member(reply, "err") : member(reply, "error");
        EXPECT_TRUE(error_is(text, c.error)) << c.error << "\n" << reply;
        // One line, also once the client has read the reply's escapes.
        EXPECT_EQ(text.find("\\u000A"), std::string::npos) << reply;
    }
    EXPECT_FALSE(fs::exists(fs::path(demo.install().work()).parent_path() / "escape.wav"));
    EXPECT_EQ(member(demo.ask(request("savestate_status")), "pending"), "0") << "nothing was left pending";
    // The refused requests changed nothing.
    EXPECT_NE(demo.ask(request("dirty_insn_gate")).find("\"gate_lo\":\"0x00000000\",\"gate_hi\":\"0x00000000\""),
              std::string::npos);
    EXPECT_EQ(member(demo.ask(request("callret_watch")), "armed"), "false");
    EXPECT_EQ(member(demo.ask(request("fn_filter")), "lo"), "\"0x00000000\"");

    // A bare JSON number for a hexadecimal key is its decimal value: 80010000 is 0x04C4DB10.
    EXPECT_EQ(member(demo.ask(request("cyc_watch", "\"pc\":80010000")), "anchor"), "\"0x04C4DB10\"");
    demo.ask(request("cyc_watch_clear"));
    // A length from 1 to 2,097,152 is read whole; the JSON number -0 is the frame 0.
    EXPECT_EQ(member(demo.ask(request("read_ram", "\"addr\":\"0x80000000\",\"len\":1")), "len"), "1");
    const std::string most = demo.ask(request("read_ram", "\"addr\":\"0x80000000\",\"len\":2097152"));
    EXPECT_EQ(member(most, "len"), "2097152") << most.substr(0, 120);
    EXPECT_EQ(member(most, "hex").size(), 2u * 2097152u + 2u);
    EXPECT_EQ(demo.ask(request("get_frame", "\"frame\":-0")), demo.ask(request("get_frame", "\"frame\":0")));
    // Each listing answers at its largest count; one past it is refused naming the range.
    for (const char* cmd : {"sio_trace", "cdrom_trace_dump", "dma_trace_dump", "spu_events", "audio_events",
                            "parity_dump", "thread_trace", "card_txn_dump", "irqctx_ring", "mdec_trace"}) {
        const DebugArg* row = debug_arg_find(cmd, "count");
        ASSERT_NE(row, nullptr) << cmd;
        const std::string reply = demo.ask(request(cmd, "\"count\":" + std::to_string(row->hi)));
        EXPECT_TRUE(json_valid(reply)) << cmd << ": " << reply.substr(0, 300);
        EXPECT_EQ(member(reply, "ok"), "true") << cmd << ": " << reply.substr(0, 300);
        const std::string past = demo.ask(request(cmd, "\"count\":" + std::to_string(row->hi + 1)));
        EXPECT_TRUE(error_is(member(past, "error"), refusal_head("count: not a whole number from " + std::to_string(row->lo) +
                                                                     " to " + std::to_string(row->hi),
                                                                 "number", std::to_string(row->hi + 1))))
            << cmd << ": " << past.substr(0, 300);
    }

    // A client that connects and sends nothing holds up nobody.
    const int idle = debug_line_connect(port);
    ASSERT_GE(idle, 0);
    EXPECT_EQ(debug_line_exchange(port, "{\"cmd\":\"ping\"}\n", 5000),
              "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    EXPECT_EQ(member(demo.ask(request("frame")), "ok"), "true");
    close(idle);
}

// Processor time the process used so far (all its threads), in seconds.
double cpu_seconds(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) return -1;
    std::istringstream fields(stat.substr(name_end + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Halted after a fatal stop, the program waits for clients without keeping a
// processor busy, and still answers them. 2.5 s resolve 5 % of a processor
// in the kernel's ticks of 10 ms twelve times over.
TEST(VandrelDebugServer, AHaltedProgramSleepsWhileItWaitsForClients) {
    HaltedDemo demo;
    ASSERT_NE(demo.port(), 0);
    ASSERT_NE(demo.wait_for_halt(), "");
    const double cpu_before = cpu_seconds(demo.pid());
    ASSERT_GE(cpu_before, 0);
    const auto wall_before = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const double cpu = cpu_seconds(demo.pid()) - cpu_before;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    EXPECT_LT(cpu, 0.05 * wall) << cpu << " s of processor time in " << wall << " s";
    EXPECT_EQ(member(demo.ask(request("frame")), "ok"), "true");
}

// A local process that keeps connecting and sends nothing: however many such
// sockets are open, a well-behaved client is still answered, by the I/O thread
// and by the emulation thread, and the silent sockets are closed soon.
TEST(VandrelDebugServer, IdleSocketsLockNobodyOut) {
    HaltedDemo demo;
    ASSERT_NE(demo.port(), 0);
    std::vector<int> idle;
    for (int i = 0; i < 40; ++i) {
        const int fd = debug_line_connect(demo.port());
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(debug_line_exchange(demo.port(), "{\"cmd\":\"ping\"}\n", 20000),
              "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    EXPECT_EQ(member(debug_line_exchange(demo.port(), request("frame") + "\n", 20000), "ok"), "true");
    // Far below the 30 s an idle socket could hold its slot for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    for (int fd : idle) {
        EXPECT_EQ(debug_line_read_all(fd, 12000), "") << "a silent socket gets no reply";
        close(fd);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << "silent sockets are closed soon";
}

// Every count of every command takes both ends of its own range, and the
// numbers just past them are refused naming that range: the commands read
// their counts within the very range the argument table gives.
TEST(VandrelDebugServer, EveryCountTakesTheEndsOfItsOwnRangeOnly) {
    HaltedDemo demo;
    ASSERT_NE(demo.port(), 0);
    ASSERT_NE(demo.wait_for_halt(), "");
    size_t count = 0, counts = 0;
    const DebugArg* rows = debug_arg_table(&count);
    for (size_t i = 0; i < count; ++i) {
        const DebugArg& a = rows[i];
        if (a.type != DEBUG_ARG_COUNT || !a.command) continue;
        ++counts;
        const std::string with = a.with ? std::string(",") + a.with : "";
        const auto ask = [&](int64_t v) {
            return demo.ask(request(a.command, "\"" + std::string(a.key) + "\":" + std::to_string(v) + with));
        };
        for (const int64_t v : {a.lo, a.hi}) {
            const std::string reply = ask(v);
            EXPECT_EQ(reply.find("\"error\":\"" + std::string(a.key) + ": "), std::string::npos)
                << a.command << " " << a.key << " " << v << ": " << reply.substr(0, 300);
        }
        const std::string rule = std::string(a.key) + ": not a whole number from " + std::to_string(a.lo) + " to " +
                                 std::to_string(a.hi);
        for (const int64_t v : {a.lo - 1, a.hi + 1}) {
            if (v < INT32_MIN || v > INT32_MAX) continue;
            const std::string reply = ask(v);
            EXPECT_TRUE(error_is(member(reply, "error"), refusal_head(rule, "number", std::to_string(v))))
                << a.command << " " << a.key << " " << v << ": " << reply.substr(0, 300);
        }
    }
    EXPECT_GT(counts, 80u);
}

// The lines of one connection, as a client that writes them at once and then
// ends its stream sends them: each gets its reply line in order, the I/O
// thread's pong among the game's replies, the last one without a line feed too.
TEST(VandrelDebugServer, EveryLineOfAConnectionIsAnsweredInOrder) {
    HaltedDemo demo;
    ASSERT_NE(demo.port(), 0);
    ASSERT_NE(demo.wait_for_halt(), "");
    const std::string frame = demo.ask(request("frame", "", 1));
    const std::string sent = request("frame", "", 1) + "\n" + request("ping", "", 2) + "\r\n" + request("no_such", "", 3) +
                             "\n" + request("get_frame", "\"frame\":-1", 4) + "\n" + request("frame", "", 5);
    const std::vector<std::string> replies = lines_of(debug_line_exchange(demo.port(), sent, 20000));
    ASSERT_EQ(replies.size(), 5u) << sent;
    EXPECT_EQ(replies[0] + "\n", frame);
    EXPECT_EQ(replies[1], "{\"id\":2,\"ok\":true,\"pong\":true,\"io_thread\":true}");
    EXPECT_EQ(replies[2], "{\"id\":3,\"ok\":false,\"error\":\"unknown command: \\\"no_such\\\"\"}");
    EXPECT_EQ(replies[3].rfind("{\"id\":4,\"ok\":false,\"error\":\"frame: not a whole number from 0 to 2147483647: ", 0), 0u)
        << replies[3];
    // The machine stands still: the same frame, under the last request's number.
    EXPECT_EQ("{\"id\":1," + replies[4].substr(std::string("{\"id\":5,").size()) + "\n", frame);
    EXPECT_EQ(replies[4].rfind("{\"id\":5,\"ok\":true,\"frame\":", 0), 0u) << replies[4];
}

// A client that sends a part of its line and then nothing is told why and
// closed after the same 2 s as a silent one, not after 30 s; one whose bytes
// keep coming, each within 2 s of the one before, is served when its line ends.
TEST(VandrelDebugServer, AHalfLineIsAnsweredAfterTwoSecondsOfSilence) {
    HaltedDemo demo;
    ASSERT_NE(demo.port(), 0);
    const int half = debug_line_connect(demo.port());
    ASSERT_GE(half, 0);
    const std::string part = "{\"cmd\":\"fra";
    ASSERT_EQ(send(half, part.data(), part.size(), MSG_NOSIGNAL), static_cast<ssize_t>(part.size()));
    const auto start = std::chrono::steady_clock::now();
    const int trickle = debug_line_connect(demo.port());
    ASSERT_GE(trickle, 0);
    std::thread trickler([trickle] {
        const std::string line = request("frame") + "\n";
        for (size_t at = 0; at < line.size(); at += line.size() / 4 + 1) {
            const std::string piece = line.substr(at, line.size() / 4 + 1);
            if (send(trickle, piece.data(), piece.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(piece.size())) return;
            if (at + piece.size() < line.size()) std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        }
    });
    EXPECT_EQ(debug_line_read_all(half, 10000),
              "{\"id\":0,\"ok\":false,\"error\":\"request: the line did not end: no line feed within 2 s of its last "
              "byte\"}\n");
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 1.5) << "not before it has been silent for 2 s";
    EXPECT_LT(waited, 6.0) << "closed after the idle time, not the 30 s a whole line may take";
    close(half);
    trickler.join();
    const std::string reply = debug_line_read_all(trickle, 20000);
    close(trickle);
    EXPECT_EQ(member(reply, "ok"), "true") << "3.6 s in all, never 2 s silent: " << reply;
}

// Clients that each ask for a large reply and never read it, more of them than
// the server holds replies for: a client that reads is still answered, by the
// I/O thread and by the emulation thread, while every one of them stays
// connected. Room is made by cutting off the replies that waited longest for
// their clients; a reply whose client reads is never cut.
TEST(VandrelDebugServer, ClientsThatDoNotReadTheirRepliesLockNobodyOut) {
    HaltedDemo demo;
    ASSERT_NE(demo.port(), 0);
    ASSERT_NE(demo.wait_for_halt(), "") << "halted, RAM reads the same for every client";
    const std::string big = request("read_ram", "\"addr\":\"0x80000000\",\"len\":2097152") + "\n";
    std::vector<int> stalled;
    for (int i = 0; i < 40; ++i) {
        // A small receive window, so that the reply cannot vanish into the kernel's buffers.
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        const int window = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(demo.port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(send(fd, big.data(), big.size(), MSG_NOSIGNAL), static_cast<ssize_t>(big.size()));
        stalled.push_back(fd);
    }
    // The I/O thread's answer: well below the 15 s after which the server gives up on a reply not taken.
    EXPECT_EQ(debug_line_exchange(demo.port(), "{\"cmd\":\"ping\"}\n", 10000),
              "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    // The emulation thread's answers come in turn, after the 40 large replies it makes first.
    EXPECT_EQ(member(debug_line_exchange(demo.port(), request("frame") + "\n", 60000), "ok"), "true");
    const std::string whole = debug_line_exchange(demo.port(), big, 60000);
    ASSERT_EQ(whole.size(), 2u * 2097152u + 62u) << whole.substr(0, 200);
    ASSERT_EQ(whole.back(), '\n');
    // Every stalled client gets its reply whole or a cut-off start of it; at
    // least eight of them made room for the others.
    int cut = 0;
    for (int fd : stalled) {
        const std::string got = debug_line_read_all(fd, 10000);
        close(fd);
        EXPECT_TRUE(got.size() <= whole.size() && whole.compare(0, got.size(), got) == 0)
            << got.size() << " bytes: " << got.substr(0, 100);
        cut += got.size() < whole.size();
    }
    EXPECT_GE(cut, 8);
}

// What one connection got back, read as it streams in: its size, its first
// bytes and a hash of the whole (FNV-1a), so that many large replies can be
// checked at once without holding them.
struct StreamedReply {
    size_t size = 0;
    std::string head;
    uint64_t hash = 0xCBF29CE484222325ull;
    bool connected = false;
};

StreamedReply exchange_streamed(int port, const std::string& bytes, int timeout_ms) {
    StreamedReply r;
    const int fd = debug_line_connect(port);
    if (fd < 0) return r;
    r.connected = true;
    if (send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
        shutdown(fd, SHUT_WR);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        std::vector<char> buf(1 << 16);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i) r.hash = (r.hash ^ static_cast<unsigned char>(buf[i])) * 0x100000001B3ull;
            if (r.head.size() < 120) r.head.append(buf.data(), std::min<size_t>(static_cast<size_t>(n), 120));
            r.size += static_cast<size_t>(n);
        }
    }
    close(fd);
    return r;
}

// A crowd of clients that want more 1 MiB replies at once than the server
// holds for its clients (64 MiB), each sending pings and "read_ram" requests
// one connection after another (the full house of connections is the idle
// and stalled-client tests' case): every request gets
// its whole reply or the one-line busy reply, and a client that arrives
// meanwhile has its ping answered within a second.
TEST(VandrelDebugServer, EveryClientOfACrowdIsAnswered) {
    HaltedDemo demo;
    ASSERT_NE(demo.port(), 0);
    ASSERT_NE(demo.wait_for_halt(), "") << "halted, RAM reads the same for every client";
    const std::string pong = "{\"id\":3,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
    const std::string busy = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";
    const std::string ping = "{\"cmd\":\"ping\",\"id\":3}\n";
    const std::string read = request("read_ram", "\"addr\":\"0x80000000\",\"len\":1048576") + "\n";
    const StreamedReply whole = exchange_streamed(demo.port(), read, 30000);
    ASSERT_EQ(whole.size, 2u * 1048576u + 62u) << whole.head;
    constexpr int k_rounds = 3;
    for (int clients : {100, 200}) {
        std::atomic<int> unanswered{0}, busy_replies{0}, running{clients};
        std::mutex first_mutex;
        std::string first_bad;
        std::vector<std::thread> crowd;
        for (int i = 0; i < clients; ++i)
            crowd.emplace_back([&, i] {
                for (int round = 0; round < 2 * k_rounds; ++round) {
                    const bool is_ping = (round + i) % 2 == 0;
                    const StreamedReply r = exchange_streamed(demo.port(), is_ping ? ping : read, 60000);
                    const bool good = is_ping ? r.size == pong.size() && r.head == pong
                                              : r.size == whole.size && r.hash == whole.hash;
                    if (good) continue;
                    if (r.head == busy && r.size == busy.size()) {
                        ++busy_replies;
                        continue;
                    }
                    ++unanswered;
                    std::lock_guard<std::mutex> lock(first_mutex);
                    if (first_bad.empty())
                        first_bad = (r.connected ? "" : "(no connection) ") + std::to_string(r.size) + " bytes: " +
                                    r.head.substr(0, 80);
                }
                --running;
            });
        // A newcomer while the crowd is at it. A client whose requests all met
        // the busy reply can be done early, so the crowd is at it while any of
        // its clients still is.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        double slowest_ms = 0;
        int probes = 0;
        for (; probes < 5 && running.load() > 0; ++probes) {
            const auto t0 = std::chrono::steady_clock::now();
            const StreamedReply r = exchange_streamed(demo.port(), ping, 10000);
            slowest_ms = std::max(
                slowest_ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            EXPECT_EQ(r.head, pong) << clients << " clients";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (std::thread& t : crowd) t.join();
        EXPECT_GT(probes, 0) << "the crowd was gone before the newcomer came";
        EXPECT_LT(slowest_ms, 1000) << clients << " clients";
        EXPECT_EQ(unanswered.load(), 0) << clients << " clients; " << busy_replies.load() << " busy; first: " << first_bad;
    }
    EXPECT_EQ(member(demo.ask(request("frame")), "ok"), "true");
}

// A PNG file the program wrote, decoded by the image library: RGBA rows.
struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgba;
};

Picture decode_png(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Picture p;
    unsigned char* px = png_decode_rgba(reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()), &p.w, &p.h);
    if (!px) return Picture{};
    p.rgba.assign(px, px + static_cast<size_t>(p.w) * p.h * 4);
    png_decode_free(px);
    return p;
}

// VRAM words of a rectangle through "vram_peek", row by row, in pieces it takes.
std::vector<uint16_t> peek_vram(HaltedDemo& demo, int x, int y, int w, int h) {
    std::vector<uint16_t> words(static_cast<size_t>(w) * h);
    for (int y0 = 0; y0 < h; y0 += 128)
        for (int x0 = 0; x0 < w; x0 += 128) {
            const int pw = std::min(128, w - x0), ph = std::min(128, h - y0);
            const std::string reply = demo.ask(request(
                "vram_peek", "\"x\":" + std::to_string(x + x0) + ",\"y\":" + std::to_string(y + y0) +
                                 ",\"w\":" + std::to_string(pw) + ",\"h\":" + std::to_string(ph)));
            std::string hex = member(reply, "hex");
            hex = hex.size() >= 2 ? hex.substr(1, hex.size() - 2) : "";
            if (hex.size() != static_cast<size_t>(pw) * ph * 4) return {};
            for (int r = 0; r < ph; ++r)
                for (int c = 0; c < pw; ++c)
                    words[static_cast<size_t>(y0 + r) * w + x0 + c] = static_cast<uint16_t>(
                        std::stoul(hex.substr((static_cast<size_t>(r) * pw + c) * 4, 4), nullptr, 16));
        }
    return words;
}

// Pixels of a picture that differ from the 15-bit words shown as 8-bit channels.
int mismatches(const Picture& p, const std::vector<uint16_t>& words) {
    if (words.size() != static_cast<size_t>(p.w) * p.h) return -1;
    int bad = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        const uint16_t v = words[i];
        const unsigned char* px = &p.rgba[i * 4];
        if (px[0] != ((v & 31u) << 3) || px[1] != (((v >> 5) & 31u) << 3) || px[2] != (((v >> 10) & 31u) << 3)) ++bad;
    }
    return bad;
}

TEST(VandrelDebugServer, CapturesEqualVramAndTracesShowTheDemo) {
    HaltedDemo demo({"PSX_FNTRACE_ARM=all"});
    ASSERT_NE(demo.port(), 0);
    ASSERT_NE(demo.wait_for_halt(), "");
    const std::string work = demo.install().work();

    // The display window as the demo left it, through both capture paths.
    const std::string gpu = demo.ask(request("gpu_state"));
    const int dx = static_cast<int>(number(gpu, "display_x")), dy = static_cast<int>(number(gpu, "display_y"));
    const int dw = static_cast<int>(number(gpu, "width")), dh = static_cast<int>(number(gpu, "height"));
    ASSERT_EQ(dw, 320) << gpu.substr(0, 300);
    ASSERT_EQ(dh, 240);
    const std::string shot = demo.ask(request("screenshot_file", "\"path\":\"shot.png\""));
    EXPECT_NE(shot.find("\"path\":\"shot.png\",\"width\":320,\"height\":240"), std::string::npos) << shot;
    const Picture display = decode_png(work + "/shot.png");
    ASSERT_EQ(display.w, 320);
    ASSERT_EQ(display.h, 240);
    EXPECT_EQ(mismatches(display, peek_vram(demo, dx, dy, dw, dh)), 0);

    // A VRAM window that crosses the bottom edge wraps to row 0.
    EXPECT_EQ(member(demo.ask(request("dump_buffer", "\"y\":400,\"path\":\"vram.png\"")), "y"), "400");
    const Picture vram = decode_png(work + "/vram.png");
    ASSERT_EQ(vram.w, 512);
    ASSERT_EQ(vram.h, 240);
    std::vector<uint16_t> words = peek_vram(demo, 0, 400, 512, 112);
    const std::vector<uint16_t> top = peek_vram(demo, 0, 0, 512, 128);
    words.insert(words.end(), top.begin(), top.end());
    EXPECT_EQ(mismatches(vram, words), 0);
    std::set<uint16_t> distinct(words.begin(), words.end());
    EXPECT_GT(distinct.size(), 2u) << "the demo drew into the window compared";

    // The display ring keeps the newest frame's picture.
    const std::string ring = demo.ask(request("display_ring_stats"));
    EXPECT_EQ(member(ring, "valid"), "64") << ring;
    const std::string newest = member(ring, "newest_frame");
    EXPECT_EQ(member(demo.ask(request("display_ring_get", "\"frame\":" + newest + ",\"path\":\"ring.png\"")), "width"),
              "320");
    EXPECT_EQ(decode_png(work + "/ring.png").h, 240);
    const std::string aux = demo.ask(request("display_ring_aux", "\"frame\":" + newest + ",\"path\":\"ring.vram\""));
    EXPECT_EQ(member(aux, "vram_words"), "524288") << aux;
    EXPECT_EQ(fs::file_size(work + "/ring.vram"), 1048576u);

    // Every function the demo dispatched was recorded, its own code among them.
    EXPECT_GT(number(demo.ask(request("dispatch_stats")), "static_hits"), 0);
    const std::string traced =
        demo.ask(request("fntrace_dump", "\"target_lo\":\"0x80010000\",\"target_hi\":\"0x80100000\",\"count\":16"));
    EXPECT_EQ(member(traced, "armed"), "0") << "armed for every function, not by list";
    EXPECT_EQ(number(traced, "emitted"), 16) << traced.substr(0, 400);
    EXPECT_EQ(member(demo.ask(request("fntrace_arm", "\"target\":\"0x80010000\"")), "armed"), "1");
    EXPECT_EQ(member(demo.ask(request("fntrace_arm", "\"target\":\"0x80010000\"")), "armed"), "1");

    // The overlay the demo loads at 0x80100000 changed RAM: it is dumped as one region.
    const std::string regions = demo.ask(request("overlay_dump", "\"dir\":\"ovl\""));
    const size_t at = regions.find("\"addr\":\"0x00100000\"");
    ASSERT_NE(at, std::string::npos) << regions.substr(0, 400);
    const std::string region = regions.substr(at, regions.find('}', at) - at);
    const std::string file = member("{" + region + "}", "file");
    ASSERT_GE(file.size(), 2u);
    std::ifstream in(work + "/ovl/" + file.substr(1, file.size() - 2), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::to_string(bytes.size()), member("{" + region + "}", "size"));
    const std::string mem = demo.ask(request("mem_words", "\"addr\":\"0x80100000\",\"count\":4"));
    for (int i = 0; i < 4 && bytes.size() >= 16; ++i) {
        char word[16];
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + 4 * i, 4);
        std::snprintf(word, sizeof word, "\"0x%08X\"", v);
        EXPECT_NE(mem.find(word), std::string::npos) << mem;
    }
}

TEST(VandrelDebugServer, CapturePathsStayInTheWorkingDirectory) {
    HaltedDemo demo;
    ASSERT_NE(demo.port(), 0);
    ASSERT_NE(demo.wait_for_halt(), "");
    const fs::path work = demo.install().work();
    const fs::path outside = work.parent_path() / "outside.png";
    std::ofstream(outside) << "keep";
    fs::create_symlink(outside, work / "link.png");
    // A name elsewhere is refused by the request's reader, a link by the command.
    const std::string refused = "\"path: not a plain file name in the working folder: the string \\\"";
    const std::string link_refused = "\"path must be a file name in the working directory\"";
    const std::string long_name = std::string(300, 'a') + ".png";
    const std::vector<std::string> hostile = {outside.string(), "../outside.png", "sub/x.png", "link.png", long_name,
                                              ".."};
    for (const std::string& path : hostile)
        for (const char* cmd : {"screenshot_file", "screenshot", "dump_buffer", "screenshot_hires",
                                "dirty_insn_dump_file", "overlay_fp_dump"}) {
            const std::string reply = demo.ask(request(cmd, "\"path\":\"" + path + "\""));
            if (path == "link.png")
                EXPECT_EQ(member(reply, "error"), link_refused) << cmd << " " << path << ": " << reply;
            else
                EXPECT_EQ(member(reply, "error").rfind(refused, 0), 0u) << cmd << " " << path << ": " << reply;
        }
    EXPECT_EQ(member(demo.ask(request("display_ring_get", "\"frame\":1,\"path\":\"../outside.png\"")), "error")
                  .rfind(refused, 0),
              0u);
    EXPECT_EQ(member(demo.ask(request("overlay_dump", "\"dir\":\"../escape\"")), "error")
                  .rfind("\"dir: not a plain file name in the working folder: the string \\\"../escape\\\" (", 0),
              0u);
    EXPECT_EQ(member(demo.ask(request("ws_census", "\"start\":0,\"end\":1,\"out\":\"/tmp/census.csv\"")), "error")
                  .rfind("\"out: not a plain file name in the working folder: the string \\\"/tmp/census.csv\\\" (", 0),
              0u);
    std::ifstream in(outside);
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "keep");
    EXPECT_TRUE(fs::is_symlink(work / "link.png"));
    EXPECT_FALSE(fs::exists(work.parent_path() / "escape"));

    // A name with JSON escapes (as json.dumps writes it) is read as its
    // characters: the picture is written under the name read, which the reply gives.
    const struct {
        std::string json, name;
    } escaped[] = {
        {"\\u00e9.png", "\xC3\xA9.png"},
        {"\\u0041.png", "A.png"},
        {"\\ud83d\\ude00\\u0020x.png", "\xF0\x9F\x98\x80 x.png"},
        {"\xC3\xA9" "2.png", "\xC3\xA9" "2.png"},
    };
    for (const auto& e : escaped) {
        const std::string reply = demo.ask(request("screenshot_file", "\"path\":\"" + e.json + "\""));
        EXPECT_EQ(member(reply, "ok"), "true") << e.json << ": " << reply;
        EXPECT_EQ(member(reply, "path"), "\"" + e.name + "\"") << reply;
        EXPECT_EQ(read_file((work / e.name).string()).substr(0, 4), "\x89PNG") << e.name;
    }
    // An escape that makes a folder of the name is refused for the name read.
    EXPECT_EQ(member(demo.ask(request("screenshot_file", "\"path\":\"a\\/b.png\"")), "error")
                  .rfind(refused + "a/b.png\\\" (", 0),
              0u);

    // A name that is a hard link to a file elsewhere gets a census of its own.
    ASSERT_EQ(link(outside.c_str(), (work / "census.csv").c_str()), 0);
    const std::string census = demo.ask(request("ws_census", "\"start\":0,\"end\":100000,\"out\":\"census.csv\""));
    EXPECT_GT(number(census, "rows"), 0) << census;
    std::ifstream(outside) >> kept;
    EXPECT_EQ(kept, "keep");
    std::string header;
    std::ifstream(work / "census.csv") >> header;
    EXPECT_EQ(header.rfind("frame,src_addr,", 0), 0u) << header;

    // One name rule for every command that writes a file: the longest name the
    // writer can replace is written by each, one character more refused by all.
    struct Writer {
        std::string cmd, key, extra, refusal;
    } writers[] = {
        {"screenshot_file", "path", "", refused},
        {"dump_buffer", "path", "", refused},
        {"dirty_insn_dump_file", "path", "", refused},
        {"overlay_fp_dump", "path", "", refused},
        {"event_ring_dump", "path", "", refused},
        {"ws_census", "out", "\"start\":0,\"end\":100000,", "\"out" + refused.substr(5)},
        {"overlay_dump", "dir", "", "\"dir" + refused.substr(5)},
        {"audio_wav", "path", "\"count\":100,", refused},
    };
    const size_t longest = debug_out_name_max();
    for (size_t i = 0; i < sizeof writers / sizeof writers[0]; ++i) {
        const Writer& w = writers[i];
        const std::string name = std::to_string(i) + std::string(longest - 1, 'n');
        const std::string written = demo.ask(request(w.cmd, w.extra + "\"" + w.key + "\":\"" + name + "\""));
        EXPECT_EQ(member(written, "ok"), "true") << w.cmd << ": " << written.substr(0, 300);
        EXPECT_TRUE(fs::exists(work / name)) << w.cmd;
        const std::string too_long = demo.ask(request(w.cmd, w.extra + "\"" + w.key + "\":\"" + name + "x\""));
        // The sound commands name their error "err".
        EXPECT_EQ((member(too_long, "error") + member(too_long, "err")).rfind(w.refusal, 0), 0u)
            << w.cmd << ": " << too_long.substr(0, 300);
        std::error_code no_such;
        EXPECT_FALSE(fs::exists(work / (name + "x"), no_such)) << w.cmd;
    }

    // A write that fails is reported, not answered with names of files that are not there.
    fs::create_directory(work / "taken");
    std::ofstream(work / "plain") << "x";
    EXPECT_EQ(member(demo.ask(request("overlay_fp_dump", "\"path\":\"taken\"")), "error"), "\"cannot write file\"");
    const std::string regions = demo.ask(request("overlay_dump", "\"dir\":\"plain\""));
    EXPECT_EQ(member(regions, "ok"), "false") << regions.substr(0, 300);
    EXPECT_EQ(member(regions, "error").rfind("\"cannot write plain/", 0), 0u) << regions.substr(0, 300);

    // Failures the commands name for requests they cannot serve.
    struct Case {
        std::string cmd, extra, error;
    } cases[] = {
        {"display_ring_get", "", "missing frame"},
        {"display_ring_get", "\"frame\":3", "missing path"},
        {"display_ring_get", "\"frame\":3,\"path\":\"old.png\"", "frame not in display ring"},
        {"wide_shot", "", "native-wide not engaged (extra=0; need a wide game frame)"},
        {"present_shot", "",
         "present_shot unavailable (headless, or the Vulkan backend which has no present readback)"},
        {"frame_perf", "", "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)"},
        {"gl_vram_diff", "", "GL pipeline inactive"},
        {"gpu_frame_dump", "", "missing frame"},
        {"ws_margin", "", "missing value (>=0 to force, -1 to clear)"},
        {"ws_hud_mode", "", "missing tag_rects (0|1)"},
        {"ws_aspect", "\"num\":16", "need num>0 den>0 (4 3 = squash off)"},
        {"ws_aspect_cone_site", "", "missing address"},
        {"ws_census", "\"start\":1", "missing start/end (or action on|off)"},
        {"fntrace_arm", "", "missing target"},
        {"overlay_native_event_granularity", "", "missing mode (conservative|normal)"},
    };
    for (const Case& c : cases) {
        const std::string reply = demo.ask(request(c.cmd, c.extra));
        EXPECT_EQ(member(reply, "ok"), "false") << c.cmd;
        EXPECT_NE(reply.find("\"error\":\"" + c.error + "\"}"), std::string::npos) << c.cmd << ": " << reply;
    }
}

TEST(VandrelDebugServer, InspectionCommandsReadTheirArgumentsAsDocumented) {
    HaltedDemo demo;
    ASSERT_NE(demo.port(), 0);
    ASSERT_NE(demo.wait_for_halt(), "");
    struct Case {
        std::string cmd, extra, want;  // want: a piece of the reply
    } cases[] = {
        {"vram_peek", "\"w\":1", "\"w\":1,\"h\":1,\"hex\":\""},
        {"vram_peek", "\"w\":128", "\"w\":128,\"h\":1,\"hex\":\""},
        // A count out of its own range is refused naming it, never taken as the nearer bound.
        {"vram_peek", "\"w\":0", "\"error\":\"w: not a whole number from 1 to 128: the number \\\"0\\\" ("},
        {"vram_peek", "\"w\":500", "\"error\":\"w: not a whole number from 1 to 128: the number \\\"500\\\" ("},
        {"vram_peek", "\"w\":\"wide\"", "\"error\":\"w: not a whole number from 1 to 128: the string \\\"wide\\\" ("},
        {"scanline", "\"on\":1,\"pct\":40", "\"scanlines\":1,\"strength_pct\":40"},
        {"scanline", "\"pct\":150", "\"error\":\"pct: not a whole number from 0 to 100: the number \\\"150\\\" ("},
        {"scanline", "\"pct\":4.5", "\"error\":\"pct: not a whole number from 0 to 100: the number \\\"4.5\\\" ("},
        {"scanline", "", "\"scanlines\":1,\"strength_pct\":40"},
        {"scanline", "\"on\":0", "\"scanlines\":0,\"strength_pct\":40"},
        {"pgxp", "\"tolerance\":\"0.5\"", "\"tolerance\":0.500,"},
        // A tolerance is a decimal read whole; one that is none is refused and changes nothing.
        {"pgxp", "\"tolerance\":true", "\"error\":\"tolerance: not a decimal number from -1024 to 1024: true ("},
        {"pgxp", "\"tolerance\":\"1e999\"", "tolerance: not a decimal number from -1024 to 1024: the string \\\"1e999\\\""},
        {"pgxp", "\"tolerance\":1e999", "tolerance: not a decimal number from -1024 to 1024: the number \\\"1e999\\\""},
        {"pgxp", "\"tolerance\":\"5abc\",\"cpu_mode\":1", "tolerance: not a decimal number from -1024 to 1024: the string"},
        {"pgxp", "", "\"cpu_mode\":0,\"tolerance\":0.500,"},
        {"pgxp", "\"tolerance\":-0.25", "\"tolerance\":-0.250,"},
        // A key given twice is refused before the command runs: the second
        // "cmd" would have ended the run.
        {"pgxp", "\"tolerance\":0.75,\"tolerance\":1", "\"error\":\"tolerance: given twice (a request gives each key once)\""},
        {"frame", "\"cmd\":\"quit\"", "\"error\":\"cmd: given twice (a request gives each key once)\""},
        // A member the command does not take is named, though its value reads like a key.
        {"pgxp", "\"note\":\"tolerance\"", "\"error\":\"note: not an argument of pgxp (it takes geometry, texture, cpu_mode, tolerance)\""},
        // The JSON number -0 is 0; a text is never "-0".
        {"pgxp", "\"tolerance\":\"-0\"", "\"error\":\"tolerance: not a decimal number from -1024 to 1024: the string \\\"-0\\\" ("},
        {"pgxp", "", "\"tolerance\":-0.250,"},
        {"pgxp", "\"tolerance\":-0", "\"tolerance\":0.000,"},
        {"pgxp", "", "\"tolerance\":0.000,"},
        {"ws_dome", "", "\"on\":1,\"num\":16,\"den\":9"},
        {"ws_backdrop_margin", "\"m\":-5", "\"margin\":-5,\"mode\":\"whole-row\""},
        {"ws_backdrop_margin", "", "\"margin\":-5,\"mode\":\"whole-row\""},
        {"ws_margin", "\"value\":-1", "\"override\":-1,"},
        {"ws_census", "\"action\":\"on\"", "\"on\":1,\"seq\":"},
        {"fntrace_arm", "\"target\":\"0\"", "{\"id\":7,\"ok\":true}"},
        {"fntrace_armed", "", "\"count\":0,\"targets\":[]"},
        {"fn_filter", "\"hi\":\"0x80020000\"", "\"lo\":\"0x00000000\",\"hi\":\"0x80020000\",\"active\":1"},
        {"fn_entry_dump", "", "\"total\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],\"emitted\":0"},
        {"overlay_native_event_granularity", "\"mode\":\"Conservative\"",
         "\"error\":\"mode: not one of conservative|normal: the string \\\"Conservative\\\" (a JSON string)\""},
        {"overlay_native_event_granularity", "\"mode\":\"normal\"", "\"event_granularity\":\"normal\""},
        {"xlate", "\"sub\":\"nosuch\"", "\"error\":\"sub: not one of stats|reload|vpatch|glyph|todo|all: the string"},
        {"xlate", "\"sub\":\"all\"", "{\"id\":7,\"ok\":true,\"xlate\":"},
        {"overlay_irq_ratelimit", "\"n\":0", "\"irq_suppress\":1,\"ratelimit\":1"},
        {"overlay_native_block", "\"clear\":1,\"addr\":\"80123450\"", "\"count\":1,"},
        {"overlay_native_block", "\"clear\":1,\"addr\":\"80123450\"", "\"blocked\":[\"0x00123450\"]"},
        {"bioscall_dump", "\"tail\":5", "\"total\":0,\"tail\":0,\"entries\":[]"},
        {"dirty_insn_gate", "\"hi\":\"0x2000\"", "\"gate_lo\":\"0x00000000\",\"gate_hi\":\"0x00002000\""},
        {"dirty_insn_gate", "\"lo\":\"0x000000001000\"", "\"gate_lo\":\"0x00001000\",\"gate_hi\":\"0x00002000\""},
        {"dirty_insn_gate", "", "\"gate_lo\":\"0x00001000\",\"gate_hi\":\"0x00002000\""},
        {"dirty_insn_gate", "\"hi\":\"1000\"", "\"gate_lo\":\"0x00001000\",\"gate_hi\":\"0x00001000\""},  // closed
        {"autocompile_run", "", "\"started\":0,\"backend\":\"gcc\""},
    };
    for (const Case& c : cases) {
        const std::string reply = demo.ask(request(c.cmd, c.extra));
        EXPECT_NE(reply.find(c.want), std::string::npos) << c.cmd << " " << c.extra << ": " << reply.substr(0, 300);
    }
    // Two summaries in a row agree: the table is refilled from the records still held.
    EXPECT_EQ(demo.ask(request("unknown_dispatch_log")), demo.ask(request("unknown_dispatch_log")));

    // write_ram writes one byte: a size asking for more is refused and writes
    // nothing; size 1 writes the low 8 bits of val.
    const auto word = [&] {
        const std::string reply = demo.ask(request("mem_words", "\"addr\":\"0x801FFF00\",\"count\":1"));
        const size_t at = reply.find("\"words\":[\"0x");
        return at == std::string::npos ? -1ll : static_cast<long long>(std::strtoul(reply.c_str() + at + 10, nullptr, 16));
    };
    const std::string at = "\"addr\":\"0x801FFF00\",\"val\":\"0x1234\"";
    const long long before = word();
    EXPECT_NE(demo.ask(request("write_ram", at + ",\"size\":2"))
                  .find("\"error\":\"size: write_ram writes one byte, the low 8 bits of val: give 1 or none\""),
              std::string::npos);
    EXPECT_EQ(word(), before);
    EXPECT_EQ(demo.ask(request("write_ram", at + ",\"size\":1")), "{\"id\":7,\"ok\":true}\n");
    EXPECT_EQ(word(), (before & ~0xFFll) | 0x34);
}

}  // namespace
namespace {

// Every address the server or the environment takes is read whole: a value
// past 32 bits or with characters that are no digits is refused with its key,
// never cut or read as 0, and what it would have armed stays as it was.
TEST(VandrelDebugServer, AddressesThatAreNoNumbersOf32BitsAreRefused) {
    HaltedDemo demo({"PSX_PC_PROBE=0x80010000,zz", "PSX_FN_FILTER=0x10,0x180000000",
                     "PSX_OVERLAY_REGION_FLOOR=0x1F0000zz"});
    ASSERT_NE(demo.wait_for_halt(), "");
    const std::string not_a_number = " is not a number of at most 32 bits";
    // A list past 511 characters, whose copy cut there would end in "0x800", still a number.
    std::string long_list;
    for (int i = 0; i < 50; ++i) long_list += "0x80010000,";
    long_list += "0x80012345";
    // Thirty-three targets: one more than are watched.
    std::string over_cap;
    for (int i = 0; i < 33; ++i) over_cap += "0x80010000,";
    // A list as the reply's error shows it: quoted as every line quotes a value, in JSON.
    const auto json_quoted = [](const std::string& text) {
        std::string out;
        for (const char c : value_quote(text)) out += c == '"' ? std::string("\\\"") : std::string(1, c);
        return out;
    };
    const struct {
        std::string cmd, members, error;
    } cases[] = {
        {"cyc_watch", "\"pc\":\"0x180010000\"", refusal_head("pc: " + k_not_hex32, "string", "0x180010000")},
        {"cyc_watch", "\"pc\":\"zz\"", refusal_head("pc: " + k_not_hex32, "string", "zz")},
        {"cyc_watch", "\"pc\":\"0x80010000\",\"end\":\"0x80010zz0\"", refusal_head("end: " + k_not_hex32, "string", "0x80010zz0")},
        {"pc_probe_arm", "\"pcs\":\"0x80010000 0x180010000\"",
         "pcs: item \\\"0x180010000\\\" of \\\"0x80010000 0x180010000\\\"" + not_a_number},
        {"pc_probe_arm", "\"qz_intro\":1,\"pcs\":\"zz\"", "pcs: item \\\"zz\\\" of \\\"zz\\\"" + not_a_number},
        {"ws_aspect_cone_site", "\"address\":\"0x180010000\"", refusal_head("address: " + k_not_hex32, "string", "0x180010000")},
        {"ws_aspect_cone_site", "\"address\":\"zz\"", refusal_head("address: " + k_not_hex32, "string", "zz")},
        {"ws_dbg_stretch", "\"lo\":\"0x1zz\"", refusal_head("lo: " + k_not_hex32, "string", "0x1zz")},
        {"xprobe_watch", "\"targets\":\"0x8001A954, 0x180010000\"",
         "targets: item \\\"0x180010000\\\" of \\\"0x8001A954, 0x180010000\\\"" + not_a_number},
        {"overlay_dump", "\"lo\":\"0x98zz\"", refusal_head("lo: not a number of at most 32 bits", "string", "0x98zz")},
        {"pc_probe_arm", "\"pcs\":\"" + long_list + "\"", "pcs: longer than a list may be (511 characters)"},
        {"xprobe_watch", "\"targets\":\"" + long_list + "\"", "targets: longer than a list may be (511 characters)"},
        {"xprobe_watch", "\"targets\":\"" + over_cap + "\"",
         "targets: " + json_quoted(over_cap) + " holds 33 targets, more than the 32 allowed"},
        {"xprobe_watch", "\"targets\":\"" + over_cap + "zz\"",
         "targets: item \\\"zz\\\" of " + json_quoted(over_cap + "zz") + not_a_number},
        // Numeric text is read whole: no blank before it either.
        {"thread_trace", "\"seq_lo\":\" 5\"", refusal_head("seq_lo: not a whole number from 0 to 9223372036854775807", "string", " 5")},
        // There are twelve slots: a save past them says so, and nothing about loading.
        {"savestate", "\"slot\":12,\"op\":\"save\"",
         "savestate request refused: there is no slot 12 (the slots are 0 to 11)"},
    };
    for (const auto& c : cases) {
        const std::string reply = demo.ask(request(c.cmd, c.members));
        EXPECT_EQ(member(reply, "ok"), "false") << c.cmd << " " << c.members << ": " << reply;
        // Looked for whole in the reply (an error may hold a ","), or its head.
        const bool head = c.error.size() > 2 && c.error.compare(c.error.size() - 2, 2, " (") == 0;
        EXPECT_NE(reply.find("\"error\":\"" + c.error + (head ? "" : "\"}")), std::string::npos)
            << c.cmd << " " << c.members << ": " << reply;
    }
    // Nothing was armed by the refused values, the environment's list included.
    EXPECT_EQ(member(demo.ask(request("cyc_watch_dump")), "armed"), "0");
    EXPECT_EQ(member(demo.ask(request("pc_probe_dump")), "armed"), "0");
    EXPECT_EQ(member(demo.ask(request("xprobe_watch")), "count"), "0");
    const std::string stats = demo.ask(request("fn_stats"));
    EXPECT_EQ(member(stats, "filter_lo"), "\"0x00000000\"") << stats;
    // Values that are numbers still arm.
    EXPECT_EQ(member(demo.ask(request("cyc_watch", "\"pc\":\"080010000\"")), "anchor"), "\"0x80010000\"");
    EXPECT_EQ(member(demo.ask(request("pc_probe_arm", "\"pcs\":\"0x80010000\\t65540\"")), "n_pcs"), "2");

    demo.ask("{\"cmd\":\"quit\"}");
    const ChildRun r = demo.finish();
    // The start-up's check names each and takes none.
    const std::string unset = "; not taken (the variable counts as unset)";
    EXPECT_TRUE(has_line(r.err, "vandrel: PSX_PC_PROBE: item \"zz\" of \"0x80010000,zz\"" + not_a_number + unset))
        << r.err;
    EXPECT_TRUE(has_line(r.err, "vandrel: PSX_FN_FILTER: item \"0x180000000\" of \"0x10,0x180000000\"" +
                                    not_a_number + unset))
        << r.err;
    EXPECT_TRUE(has_line(r.err, "vandrel: PSX_OVERLAY_REGION_FLOOR: \"0x1F0000zz\"" + not_a_number + unset))
        << r.err;
}

// Probes armed from the environment count the BIOS call vector and the demo's
// vertical-blank query, each entered every frame. The probes keep the list's
// first sixteen pcs and name the rest.
TEST(VandrelDebugServer, PcProbesArmedAtStartCountTheDemosHits) {
    std::string list = "0xB0,0x80010000";
    for (int i = 0; i < 16; ++i) list += ",0x8002" + std::to_string(1000 + i);
    HaltedDemo demo({"PSX_PC_PROBE=" + list});
    ASSERT_NE(demo.wait_for_halt(), "");
    const std::string dump = demo.ask(request("pc_probe_dump"));
    EXPECT_TRUE(json_valid(dump)) << dump.substr(0, 400);
    EXPECT_EQ(member(dump, "armed"), "1");
    EXPECT_EQ(member(dump, "n_pcs"), "16");
    EXPECT_EQ(member(dump, "sample_max"), "48");
    for (const char* pc : {"0x000000B0", "0x00010000"}) {
        const size_t at = dump.find(std::string("{\"pc\":\"") + pc + "\",\"count\":");
        ASSERT_NE(at, std::string::npos) << pc << ": " << dump.substr(0, 400);
        EXPECT_GT(number(dump.substr(at), "count"), 0) << pc;
    }
    demo.ask("{\"cmd\":\"quit\"}");
    const ChildRun r = demo.finish();
    EXPECT_TRUE(has_line(r.err, "vandrel: PSX_PC_PROBE: " + value_quote(list) +
                                    ": 2 pc(s) past the 16 probes are not probed"))
        << r.err;
}

}  // namespace
namespace {

// Every value of key in a reply, in order, as the text between the colon and
// the next comma or closing brace (strings keep their quotes).
std::vector<std::string> values_of(const std::string& reply, const std::string& key) {
    std::vector<std::string> out;
    const std::string k = "\"" + key + "\":";
    for (size_t at = reply.find(k); at != std::string::npos; at = reply.find(k, at + 1)) {
        const size_t from = at + k.size();
        out.push_back(reply.substr(from, reply.find_first_of(",}", from) - from));
    }
    return out;
}

uint32_t hex_value(const std::string& quoted) {
    return static_cast<uint32_t>(std::stoul(quoted.substr(1), nullptr, 16));
}

constexpr uint32_t k_vblank_handler = 0x80010000;   // the vertical-blank query the demo's VBlank handler calls
constexpr uint32_t k_frame_word = DEMO_RESULTS_ADDR + offsetof(DemoResults, frame);
constexpr uint32_t k_demo_text_end = DEMO_OVERLAY_ADDR;
constexpr uint64_t k_cycles_per_frame = 564480;     // NTSC: 33.8688 MHz / 60

// Traces armed while the BIOS still boots (the demo's frame loop starts tens
// of frames later) and at the program's start follow the demo as it plays:
// the stores to its frame word, the arguments of each call of its overlay,
// the cycles and registers of the query its VBlank handler makes, its stack
// switches between the two threads.
TEST(VandrelDebugServer, TracesArmedEarlyFollowTheDemo) {
    HaltedDemo demo({"PSX_FNTRACE_ARM=0x80100000"});  // the overlay's entry, frame(frame, acc)
    ASSERT_NE(demo.port(), 0);
    const std::string frame_word = hex8(k_frame_word), handler = hex8(k_vblank_handler);
    const std::string word_range = "\"lo\":\"" + frame_word + "\",\"hi\":\"" + hex8(k_frame_word + 4) + "\"";
    EXPECT_EQ(member(demo.ask(request("wtrace_range", word_range)), "ok"), "true");
    EXPECT_EQ(member(demo.ask(request("cyc_watch", "\"pc\":\"" + handler + "\",\"n\":8")), "max_hits"), "8");
    EXPECT_EQ(member(demo.ask(request("pc_probe_arm", "\"pcs\":\"0x" + handler + "\"")), "n_pcs"), "1");
    const std::string dump_path = demo.wait_for_halt();
    ASSERT_NE(dump_path, "");
    std::vector<std::string> replies;
    auto ask = [&](const std::string& cmd, const std::string& extra = "") {
        replies.push_back(demo.ask(request(cmd, extra)));
        return replies.back();
    };

    // Each frame's store to the frame word, with the value and the demo's own pc.
    const std::string writes = ask("wtrace_dump", "\"addr_lo\":\"" + frame_word + "\",\"addr_hi\":\"" +
                                                      hex8(k_frame_word + 4) + "\",\"count\":2048");
    const std::vector<std::string> news = values_of(writes, "new"), pcs = values_of(writes, "pc");
    ASSERT_GE(news.size(), DEMO_FRAMES) << writes.substr(0, 400);
    for (uint32_t i = 0; i < DEMO_FRAMES; ++i)
        EXPECT_EQ(hex_value(news[news.size() - DEMO_FRAMES + i]), i) << writes.substr(0, 400);
    for (const std::string& pc : pcs) {
        EXPECT_GE(hex_value(pc), 0x80010000u) << pc;
        EXPECT_LT(hex_value(pc), k_demo_text_end) << pc;
    }

    // The overlay's calls: its first argument is the frame number, in both register-snapshot traces.
    const std::string saved =
        ask("sreg_trace_dump", "\"func_lo\":\"80100000\",\"func_hi\":\"80100001\",\"count\":4096");
    const std::vector<std::string> a0 = values_of(saved, "a0"), tcbs = values_of(saved, "tcb");
    ASSERT_EQ(a0.size(), DEMO_FRAMES) << saved.substr(0, 400);
    for (uint32_t i = 0; i < DEMO_FRAMES; ++i) EXPECT_EQ(hex_value(a0[i]), i);
    EXPECT_NE(hex_value(tcbs.front()), 0u);
    EXPECT_EQ(tcbs.front(), tcbs.back()) << "the boot thread calls the overlay";
    const std::string focus = ask("call_focus_dump", "\"func\":\"80100000\",\"newest\":1,\"count\":2");
    EXPECT_EQ(values_of(focus, "a0"), (std::vector<std::string>{"\"0x00000077\"", "\"0x00000076\""})) << focus;
    const std::vector<std::string> ras = values_of(focus, "ra");
    ASSERT_EQ(ras.size(), 2u);
    EXPECT_LT(hex_value(ras[0]), k_demo_text_end);

    // The VBlank handler's query: one cycle-watch hit a frame, and PC-probe hits taken inside the exception.
    const std::string cycles = ask("cyc_watch_dump");
    EXPECT_EQ(member(cycles, "hits"), "8") << cycles;
    EXPECT_EQ(member(cycles, "armed"), "0");
    const std::vector<std::string> at = values_of(cycles, "cycles");
    ASSERT_EQ(at.size(), 8u);
    for (size_t i = 1; i < at.size(); ++i) {
        const uint64_t step = std::stoull(at[i]) - std::stoull(at[i - 1]);
        EXPECT_GT(step, k_cycles_per_frame * 9 / 10) << cycles;
        EXPECT_LT(step, k_cycles_per_frame * 11 / 10) << cycles;
    }
    EXPECT_GE(number(ask("pc_probe_dump"), "count"), DEMO_FRAMES);
    const std::string probes = ask("probe_trace", "\"count\":4");
    EXPECT_EQ(values_of(probes, "pc"), std::vector<std::string>(4, "\"0x" + handler + "\"")) << probes;
    EXPECT_EQ(values_of(probes, "in_exc"), std::vector<std::string>(4, "1")) << probes;

    // The two threads run on stacks in different regions.
    const std::string stacks = ask("sp_ring", "\"count\":8");
    EXPECT_GT(number(stacks, "total"), 2 * DEMO_FRAMES) << stacks.substr(0, 300);
    std::set<std::string> threads;
    for (const std::string& t : values_of(stacks, "tcb")) threads.insert(t);
    EXPECT_GE(threads.size(), 2u) << stacks;

    // The most entered function of the entry trace is the overlay, once a frame.
    const std::string check = ask("freeze_check", "\"window\":65536");
    EXPECT_EQ(member(check, "window"), "65536");
    EXPECT_EQ(member(check, "recent_total"), std::to_string(DEMO_FRAMES));
    EXPECT_NE(check.find("\"hist\":[{\"func\":\"0x80100000\",\"count\":120}]}"), std::string::npos) << check;

    for (const std::string& r : replies) EXPECT_TRUE(json_valid(r)) << r.substr(0, 300);

    // The halt's freeze dump lists the frame-word stores in its write section.
    std::ifstream in(dump_path);
    const std::string dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t section = dump.find("\"wtrace\":[{\"seq\":");
    ASSERT_NE(section, std::string::npos);
    EXPECT_NE(dump.find("\"addr\":\"0x" + hex8(k_frame_word & 0x1FFFFFFFu) + "\"", section), std::string::npos);
}

// The overlay from a prepared native cache is a candidate of the overlay
// loader: "insn_freeze" counts the dispatches of its entry and, at the nth,
// freezes the instruction log, which stops the entry trace while the overlay
// runs on; "insn_freeze" again lifts the freeze.
TEST(VandrelDebugServer, InsnFreezeStopsTheEntryTraceAtTheOverlaysNthCall) {
    HaltedDemo demo({"PSX_FNTRACE_ARM=0x80100000"}, [](const VandrelInstall& v) {
        const std::string toml = write_game_toml(v, "overlay_cache = true\n");
        prepare_cache(v, toml, "gcc");
        return toml;
    });
    ASSERT_NE(demo.port(), 0);
    EXPECT_EQ(demo.ask(request("insn_freeze", "\"addr\":\"80100000\",\"nth\":3")),
              "{\"id\":7,\"ok\":true,\"freeze_addr\":\"0x00100000\",\"nth\":3}\n");
    ASSERT_NE(demo.wait_for_halt(), "");
    const std::string status = demo.ask(request("insn_freeze_status"));
    EXPECT_EQ(member(status, "count"), std::to_string(DEMO_FRAMES)) << status;
    EXPECT_EQ(member(status, "frozen"), "1") << status;
    EXPECT_EQ(number(demo.ask(request("fntrace_dump", "\"count\":1")), "total"), 3);
    EXPECT_EQ(number(demo.ask(request("call_focus_stats")), "total"), DEMO_FRAMES) << "the overlay ran on";
    EXPECT_EQ(member(demo.ask(request("insn_freeze")), "nth"), "1");
    const std::string lifted = demo.ask(request("insn_freeze_status"));
    EXPECT_TRUE(json_valid(lifted)) << lifted;
    EXPECT_NE(lifted.find("\"nth\":1,\"count\":0,\"frozen\":0,"), std::string::npos) << lifted;
}

// The demo's game.toml binds its vertical-blank query to the native stand-in:
// the VBlank handler's count queries run natively, and a run ends where a run
// without the binding ends, to the cycle.
TEST(VandrelDebugServer, TheDemosVsyncQueryRunsNativelyAndTheRunEndsAlike) {
    HaltedDemo demo;
    ASSERT_NE(demo.port(), 0);
    ASSERT_NE(demo.wait_for_halt(), "");
    const std::string stats = demo.ask(request("vsync_query_hle"));
    EXPECT_GE(number(stats, "handled"), DEMO_FRAMES) << "a query every VBlank: " << stats;
    EXPECT_EQ(number(stats, "calls"), number(stats, "handled")) << stats;
    EXPECT_EQ(member(stats, "fallback_mode"), "0") << stats;
    EXPECT_EQ(member(stats, "fallback_layout"), "0") << stats;

    VandrelInstall v;
    std::string unbound = read_file(DEMO_GAME_TOML);
    const size_t at = unbound.find("[load_accel.vsync_query]");
    ASSERT_NE(at, std::string::npos);
    unbound.erase(at, unbound.find("\n\n", at) - at);
    const std::string unbound_toml = write_demo_game_folder(v, "unbound.toml", unbound);
    std::string ends[2];
    for (int bound = 0; bound < 2; ++bound) {
        const std::string report = v.logs() + "/report.json";
        const ChildRun r = v.run({"--game", bound ? DEMO_GAME_TOML : unbound_toml, "--headless"},
                                 {"PSX_RUN_REPORT=" + report});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(has_line(r.out, "vandrel: vsync query at 0x80010000 runs natively (count at 0x80090000)"), bound == 1)
            << r.out;
        const std::string text = read_file(report);
        for (const char* key : {"frames", "cycles", "vram_crc32", "ram_crc32"}) ends[bound] += report_field(text, key) + " ";
    }
    EXPECT_EQ(ends[1], ends[0]);
}

// The demo's library of its own text (its vertical-blank query) in the overlay
// cache is queued for image warming when the loader starts and mapped by the
// warming thread five seconds later; the text never changes while the demo
// runs, so the library is never loaded for real.
TEST(VandrelDebugServer, TheDemosTextLibraryIsWarmedAhead) {
    HaltedDemo demo({}, [](const VandrelInstall& v) {
        const std::string toml = write_game_toml(v, "overlay_cache = true\n");
        prepare_cache(v, toml, "gcc", DEMO_TEXT_SHARD_DIR);
        return toml;
    });
    ASSERT_NE(demo.port(), 0);
    std::string status = demo.ask(request("overlay_loader_status"));
    EXPECT_EQ(member(status, "image_warm_pending"), "1") << status;
    EXPECT_EQ(member(status, "image_warm_loaded"), "0") << status;
    ASSERT_NE(demo.wait_for_halt(), "");
    for (int i = 0; i < 150 && member(status, "image_warm_loaded") != "1"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        status = demo.ask(request("overlay_loader_status"));
    }
    EXPECT_EQ(member(status, "image_warm_loaded"), "1") << status;
    EXPECT_EQ(member(status, "image_warm_pending"), "0") << status;
    EXPECT_EQ(member(status, "regions"), "0") << "loaded for real: " << status;
}

// A stop whose I/O thread does not end (held by the test hook after its
// work) still ends within the thread's deadline: the line names the thread
// and says it is left, and "quit" ends the program with its status.
TEST(VandrelDebugServer, AQuitEndsWithinItsDeadlineWhenTheIoThreadDoesNotEnd) {
    VandrelInstall v;
    ChildProcess child;
    int port = 0;
    std::mt19937 pick(static_cast<unsigned>(getpid()) ^ 0x51u);
    for (int attempt = 0; attempt < 8 && !port; ++attempt) {
        const int p = 20000 + static_cast<int>(pick() % 30000);
        child = child_start(v.work(), v.logs(), v.exe(), {"--game", DEMO_GAME_TOML, "--headless", "--debug-port",
                                                          std::to_string(p)},
                            {"VANDREL_TEST_HOLD_THREAD=the debug server's I/O thread"});
        if (child_wait_for_output(&child, "vandrel: debug server LISTENING on 127.0.0.1:" + std::to_string(p), 30000))
            port = p;
        else if (!child.ended) kill(child.pid, SIGKILL);
        if (!port) child_finish(&child);
    }
    ASSERT_NE(port, 0);
    const auto asked = std::chrono::steady_clock::now();
    debug_line_request(port, "{\"cmd\":\"quit\",\"id\":1}");
    child_wait_for_output(&child, "\x01 (never printed)", 15000);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    if (!child.ended) kill(child.pid, SIGKILL);
    const ChildRun r = child_finish(&child);
    EXPECT_LT(took.count(), 10000) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("\nvandrel: the debug server's I/O thread has not ended 2000 ms after it was asked to; "
                         "it is left\n"),
              std::string::npos)
        << r.err;
}

}  // namespace
