// Save states the program refuses: each is a real state saved by the program
// and then altered, with a right check record, so that only the state's own
// rules can refuse it. A refused load is named and changes nothing: the run
// goes on to its normal end with the end of a run that never tried the load,
// at start-up, from the test script, from the debug server and from the
// save-state menu of the window.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <thread>

#include "disc/crc32.h"
#include "tests/app/demo_debug_run.h"
#include "tests/app/demo_slot_file.h"
#include "tests/app/vandrel_install.h"
#include "tests/app/xvfb_display.h"

// Named apart: the test files of this folder may share a translation unit.
namespace refused_load {

using namespace demo_slot;

// A refusal: how the good state is altered, and the line that names it.
struct Refusal {
    const char* name;
    std::function<void(SlotFile&)> alter;
    std::string line;  // a line of standard error that begins with this
};

const std::vector<Refusal>& refusals() {
    static const std::vector<Refusal> table = {
        {"resumes at 0", [](SlotFile& f) { put32(&f.find(1)->bytes[32 * 4], 0); },
         "savestate: LOAD FAILED slot 1 \xE2\x80\x94 resume pc=0x00000000 (null/undispatchable): address 0 is a "
         "return, not code"},
        {"resumes at the exception vector", [](SlotFile& f) { put32(&f.find(1)->bytes[32 * 4], 0x80000080u); },
         "savestate: LOAD FAILED slot 2 \xE2\x80\x94 resume pc=0x80000080 (null/undispatchable): an exception vector, "
         "entered only by a delivery"},
        {"marks given twice", [](SlotFile& f) { f.sections.push_back(*f.find(17)); },
         "boot_state: reject \xE2\x80\x94 section 17 (marks) given twice"},
        {"RAM given twice", [](SlotFile& f) { f.sections.push_back(*f.find(2)); },
         "boot_state: reject \xE2\x80\x94 section 2 (ram) given twice"},
        {"marks with a wrong length", [](SlotFile& f) { put32(&f.find(17)->bytes[4], 5); },
         "boot_state: reject \xE2\x80\x94 section 17 (marks) refused"},
        {"a dirty bitmap of 17 words", [](SlotFile& f) { f.find(14)->bytes.resize(68); },
         "boot_state: reject \xE2\x80\x94 section 14 (dirty bitmap) refused"},
        {"a GPU section one byte long", [](SlotFile& f) { f.find(7)->bytes.push_back(0); },
         "boot_state: reject \xE2\x80\x94 section 7 (gpu) refused"},
        {"no dirty bitmap", [](SlotFile& f) { f.sections.erase(f.sections.begin() + 15); },
         "boot_state: reject \xE2\x80\x94 section 14 (dirty bitmap) missing"},
        {"resumes in the scratchpad", [](SlotFile& f) { put32(&f.find(1)->bytes[32 * 4], 0x1F800000u); },
         "savestate: LOAD FAILED slot 9 \xE2\x80\x94 resume pc=0x1F800000 (null/undispatchable): in the scratchpad, "
         "where no code runs"},
        {"resumes in KSEG2", [](SlotFile& f) { put32(&f.find(1)->bytes[32 * 4], 0xFFFFFFFCu); },
         "savestate: LOAD FAILED slot 10 \xE2\x80\x94 resume pc=0xFFFFFFFC (null/undispatchable): in KSEG2, where no "
         "memory is mapped"},
    };
    return table;
}

// A member's value as it stands in a reply of the server ("" when absent).
std::string served_member(const std::string& reply, const std::string& key) {
    const std::string k = "\"" + key + "\":";
    const size_t at = reply.find(k);
    if (at == std::string::npos) return "";
    const size_t from = at + k.size();
    if (reply[from] == '"') return reply.substr(from, reply.find('"', from + 1) + 1 - from);
    return reply.substr(from, reply.find_first_of(",}", from) - from);
}

bool has_line_starting(const std::string& text, const std::string& start) {
    for (const std::string& l : lines_of(text))
        if (l.rfind(start, 0) == 0) return true;
    return false;
}

// Frames, cycles and the two CRCs of the run's end.
std::string run_end(const std::string& report_path) {
    const std::string text = read_file(report_path);
    std::string end;
    for (const char* key : {"frames", "cycles", "vram_crc32", "ram_crc32", "fatal_reason"})
        end += std::string(key) + "=" + report_field(text, key) + " ";
    return end;
}


// Asks the debug server to load a slot and waits (up to 10 s) until the
// window has taken that request; the status it then answers.
std::string served_load(DemoDebugRun& demo, int slot) {
    const std::string queued = demo.ask("savestate", "\"slot\":" + std::to_string(slot) + ",\"op\":\"load\"");
    EXPECT_EQ(served_member(queued, "ok"), "true") << queued;
    const std::string request = served_member(queued, "request");
    std::string status;
    for (int i = 0; i < 200; ++i) {
        status = demo.ask("savestate_status");
        if (served_member(status, "last_request") == request && served_member(status, "pending") == "0") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return status;
}

// One installation for the suite: a run that saves slot 0 at frame 100 gives
// the good state and the end of a run without a load; the altered states
// stand in slots 1 and up. A refused load changes no file, so the cases share them.
class VandrelRefusedLoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_v = new VandrelInstall;
        write_file(v().logs() + "/save.txt", "100 save 0\n");
        const ChildRun saving = play("plain", {"VANDREL_TEST_SCRIPT=" + v().logs() + "/save.txt"});
        s_setup_error = saving.err;
        if (saving.status != 0 || !has_line_starting(saving.err, "savestate: SAVED slot 0 ")) return;
        s_plain_end = run_end(report("plain"));
        s_ready = write_altered_slots(v(), refusals());
    }
    static void TearDownTestSuite() {
        delete s_v;
        s_v = nullptr;
        s_ready = false;
    }
    void SetUp() override {
        ASSERT_TRUE(s_ready) << "the state to alter was not saved:\n" << s_setup_error;
        ASSERT_NE(s_plain_end.find("fatal_reason=\"\""), std::string::npos) << s_plain_end;
    }

    static const VandrelInstall& v() { return *s_v; }
    // The save states and thumbnails with their sizes and times.
    static std::map<std::string, std::string> slot_files() {
        std::map<std::string, std::string> files;
        for (const auto& [name, what] : v().disk())
            if (name.rfind("inst/openbios/", 0) == 0) files[name] = what;
        return files;
    }
    static std::string report(const std::string& name) { return v().logs() + "/" + name + ".json"; }
    // The headless demo to its end; a run that does not end within a minute
    // (one spinning where a refused state left it) is killed.
    static ChildRun play(const std::string& name, std::vector<std::string> env) {
        env.push_back("PSX_RUN_REPORT=" + report(name));
        ChildProcess c = child_start(v().work(), v().logs(), v().exe(), {"--game", DEMO_GAME_TOML, "--headless"}, env);
        if (!child_wait_for_output(&c, "vandrel runtime: execution completed", 60000) && !c.ended) kill(c.pid, SIGKILL);
        return child_finish(&c);
    }

    static inline VandrelInstall* s_v = nullptr;
    static inline bool s_ready = false;
    static inline std::string s_plain_end, s_setup_error;
};

// Every state of the table, loaded at start-up (slot 1) and by the test
// script in later frames, is refused with its line; nothing of the run
// changes, nor any slot file.
TEST_F(VandrelRefusedLoad, EveryRefusedStateLeavesTheRunAsItWas) {
    std::string script;
    for (size_t i = 0; i < refusals().size(); ++i)
        script += std::to_string(30 + 15 * i) + " load " + std::to_string(i + 1) + "\n";
    write_file(v().logs() + "/load.txt", script);
    const auto files_before = slot_files();
    const ChildRun r = play("refused", {"PSX_LOAD_SLOT=1", "VANDREL_TEST_SCRIPT=" + v().logs() + "/load.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r.out, "vandrel: PSX_LOAD_SLOT=1 staged")) << r.out;
    EXPECT_TRUE(has_line(r.out, "vandrel runtime: execution completed, PC=0x00000000")) << r.out;
    for (const Refusal& c : refusals()) EXPECT_TRUE(has_line_starting(r.err, c.line)) << c.name << "\n" << r.err;
    size_t at = 0;
    int refused = 0;
    while ((at = r.err.find("savestate: LOAD FAILED slot ", at)) != std::string::npos) ++refused, ++at;
    EXPECT_EQ(refused, int(refusals().size()) + 1) << r.err;
    EXPECT_EQ(r.err.find("savestate: LOADED"), std::string::npos) << r.err;
    EXPECT_EQ(run_end(report("refused")), s_plain_end);
    EXPECT_EQ(slot_files(), files_before) << "a refused load changed a slot file";
}

// In the window: the debug server asks for slot 9 (it resumes in the
// scratchpad) and the save-state menu loads slot 3 (its marks given twice). The server's status
// names the refusal; the game plays on to the end it has without either.
TEST_F(VandrelRefusedLoad, TheServerAndTheMenuRefuseAStateAndTheGamePlaysOn) {
    REQUIRE_XVFB_DISPLAY(display);
    // Frame 130 (the demo's frame loop): F7, "4" picks slot 3, L loads it.
    const std::string script = v().logs() + "/menu.txt";
    write_file(script, "130 key down F7\n130+100 key up F7\n130+200 key down 4\n130+250 key up 4\n"
                       "130+300 key down L\n130+350 key up L\n1800 quit\n");
    DemoDebugRun demo(v(), {"--game", DEMO_GAME_TOML, "--renderer", "software"},
                      {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "VANDREL_TEST_SCRIPT=" + script,
                       "PSX_RUN_REPORT=" + report("window")});
    ASSERT_NE(demo.port(), 0) << "the program never listened";
    const std::string status = served_load(demo, 9);
    EXPECT_EQ(served_member(status, "last_ok"), "0") << status;
    EXPECT_EQ(served_member(status, "last_error"),
              "\"the state resumes at 0x1F800000, where nothing can run (in the scratchpad, where no code runs)\"")
        << status;
    EXPECT_TRUE(demo.wait_for_output("vandrel runtime: execution completed, PC=0x00000000", 60000));
    const ChildRun r = demo.finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line_starting(r.err, refusals()[8].line)) << r.err;
    EXPECT_TRUE(has_line_starting(r.err, "savestate: LOAD FAILED slot 3 ")) << r.err;
    EXPECT_TRUE(has_line_starting(r.err, refusals()[2].line)) << r.err;
    EXPECT_EQ(r.err.find("savestate: LOADED"), std::string::npos) << r.err;
    EXPECT_EQ(run_end(report("window")), s_plain_end);
}

// Resume points where no code runs, over the address map: each region, its
// mirrors and edges, and the why each refusal names; in RAM, as the state's
// own pages and words decide (a word the interpreter does not run is written
// into the state, at pc, where one is named).
struct RefusedPc {
    uint32_t pc;
    const char* why;
    uint32_t word = 0;
};
constexpr char k_never_written[] =
    "on a RAM page never written, outside the game's text, where no BIOS function is compiled";
constexpr char k_not_run[] = "at a RAM word the interpreter does not run, where no BIOS function is compiled";
constexpr char k_last_word[] = "it runs straight on into 0x00200000, a mirror of address 0, which is a return";
constexpr char k_boot_rom[] = "in the BIOS ROM, whose boot a started game has left";
constexpr uint32_t k_cop3 = 0x4C000000u;
const RefusedPc k_refused_pcs[] = {
    // RAM the state never wrote, in the kernel area and beyond the text.
    {0x80008000u, k_never_written},
    {0x00008000u, k_never_written},
    {0xA0208000u, k_never_written},
    {0x8000CFFCu, k_never_written},
    // A written page (the overlay region counts as written) at a word the
    // interpreter does not run.
    {0x80090000u, k_not_run, k_cop3},
    {0x00490000u, k_not_run, k_cop3},
    {0xA0090000u, k_not_run, k_cop3},
    // The last word of RAM and of each KUSEG mirror: a mirror runs as the RAM
    // it mirrors, so each runs on into 0x00200000.
    {0x001FFFFCu, k_last_word},
    {0x003FFFFCu, k_last_word},
    {0x007FFFFCu, k_last_word},
    // The boot's compiled functions, in the three segments.
    {0x1FC00040u, k_boot_rom},
    {0x9FC00040u, k_boot_rom},
    {0xBFC00040u, k_boot_rom},
    {0xBFC00000u, k_boot_rom},
    {0x00200000u, "a mirror of address 0, which is a return"},
    {0x80200000u, "an exception vector, entered only by a delivery"},  // the mirror of 0x80000000
    {0xA0600080u, "an exception vector, entered only by a delivery"},  // the last mirror of 0x80
    {0x80000048u, "the exception sentinel, which is never run"},
    {0x80010002u, "not on a word boundary"},
    {0x00800000u, "where no memory is mapped"},
    {0x12345678u, "where no memory is mapped"},
    {0x9F000000u, "in expansion region 1, where no code runs"},
    {0x1F800000u, "in the scratchpad, where no code runs"},
    {0x9F8003FCu, "in the scratchpad, where no code runs"},
    {0x1F801000u, "in the I/O ports, where no code runs"},
    {0xBF801FFCu, "in the I/O ports, where no code runs"},
    {0x1F802000u, "in expansion region 2, where no code runs"},
    {0x1FA00000u, "in expansion region 3, where no code runs"},
    {0xBFC7FFFCu, "in the BIOS ROM where no BIOS function is compiled"},
    {0xBFC80000u, "where no memory is mapped"},
    {0x20000000u, "in KUSEG above 512 MiB, where no memory is mapped"},
    {0x3FC00000u, "in KUSEG above 512 MiB, where no memory is mapped"},  // an alias of the ROM's first row
    {0x7FFFFFFCu, "in KUSEG above 512 MiB, where no memory is mapped"},
    {0xC0000000u, "in KSEG2, where no memory is mapped"},
    {0xDFC00000u, "in KSEG2, where no memory is mapped"},
    {0xFFFFFFFCu, "in KSEG2, where no memory is mapped"},
};

// An installation of its own: its slots 1 to 11 take each batch of states.
class VandrelRefusedResumePoint : public VandrelRefusedLoad {};

// The good state with its resume point moved (and the word there, where a
// case names one).
SlotFile moved_state(const SlotFile& good, const RefusedPc& c) {
    SlotFile f = good;
    put32(&f.find(1)->bytes[32 * 4], c.pc);
    if (c.word) put32(&f.find(2)->bytes[c.pc & 0x1FFFFCu], c.word);
    return f;
}

// The state with these words written into its RAM (offset, word); a word on
// RAM's last page marks that page written.
SlotFile with_words(SlotFile f, const std::vector<std::pair<uint32_t, uint32_t>>& words) {
    for (const auto& [at, word] : words) {
        put32(&f.find(2)->bytes[at], word);
        if (at < 0x1FF000u) continue;
        uint8_t* bits = &f.find(14)->bytes[4 * (0x1FFu >> 5)];
        put32(bits, get32(bits) | 1u << (0x1FFu & 31));
    }
    return f;
}

// How many lines of text are line.
int line_count(const std::string& text, const std::string& line) {
    int n = 0;
    for (const std::string& l : lines_of(text)) n += l == line;
    return n;
}

// Each state is the good one with its resume point moved. A batch of eleven
// is loaded in one run: the first at start-up, then every one by the test
// script early (from frame 5, in the boot) and late (from frame 200, in the
// game's frame loop). Each load is refused with a line naming its pc and why,
// and the run ends as the run that never tried a load.
TEST_F(VandrelRefusedResumePoint, AStateIsRefusedWhereverItsResumePointCannotRun) {
    SlotFile good = SlotFile::parse(read_file(slot_path(v(), 0)));
    const std::vector<uint8_t>& written = good.find(14)->bytes;
    for (const RefusedPc& c : k_refused_pcs) {
        const uint32_t page = (c.pc & 0x1FFFFFu) >> 12;
        if (c.why != k_never_written) continue;
        ASSERT_EQ(get32(&written[4 * (page >> 5)]) >> (page & 31) & 1u, 0u) << "written: " << std::hex << c.pc;
    }
    constexpr size_t k_batch = 11;
    const size_t n = sizeof k_refused_pcs / sizeof k_refused_pcs[0];
    for (size_t first = 0; first < n; first += k_batch) {
        const size_t count = std::min(k_batch, n - first);
        std::string script;
        for (size_t i = 0; i < count; ++i) {
            write_file(slot_path(v(), int(i) + 1), moved_state(good, k_refused_pcs[first + i]).bytes());
            for (int from : {5, 200}) script += std::to_string(from + 2 * i) + " load " + std::to_string(i + 1) + "\n";
        }
        write_file(v().logs() + "/pcs.txt", script);
        const std::string name = "pcs" + std::to_string(first);
        const ChildRun r = play(name, {"PSX_LOAD_SLOT=1", "VANDREL_TEST_SCRIPT=" + v().logs() + "/pcs.txt"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has_line(r.out, "vandrel runtime: execution completed, PC=0x00000000")) << r.out;
        for (size_t i = 0; i < count; ++i) {
            char line[200];
            const RefusedPc& c = k_refused_pcs[first + i];
            std::snprintf(line, sizeof line,
                          "savestate: LOAD FAILED slot %zu \xE2\x80\x94 resume pc=0x%08X (null/undispatchable): %s",
                          i + 1, c.pc, c.why);
            EXPECT_EQ(line_count(r.err, line), i ? 2 : 3) << line << "\n" << r.err;
        }
        EXPECT_EQ(r.err.find("savestate: LOADED"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("FAIL-FAST"), std::string::npos) << r.err;
        EXPECT_EQ(run_end(report(name)), s_plain_end);
    }
}

// A mirror of RAM runs as the RAM it mirrors: the good state moved to the
// last mirror of its resume point (KSEG1) loads and the run ends as the run
// that loaded the good state itself.
TEST_F(VandrelRefusedResumePoint, AStateResumingInAMirrorOfRamRunsAsTheRamItself) {
    SlotFile f = SlotFile::parse(read_file(slot_path(v(), 0)));
    const uint32_t pc = get32(&f.find(1)->bytes[32 * 4]);
    ASSERT_LT(pc & 0x1FFFFFFFu, 0x200000u) << std::hex << pc;
    const uint32_t mirror = 0xA0600000u | (pc & 0x1FFFFFu);
    put32(&f.find(1)->bytes[32 * 4], mirror);
    write_file(slot_path(v(), 1), f.bytes());
    char loaded[96];
    std::snprintf(loaded, sizeof loaded, "savestate: LOADED slot 1 -> resuming pc=0x%08X", mirror);
    std::string end[2];
    for (int slot = 0; slot < 2; ++slot) {
        const std::string name = "mirror" + std::to_string(slot);
        write_file(v().logs() + "/load.txt", "120 load " + std::to_string(slot) + "\n");
        const ChildRun r = play(name, {"PSX_SAVESTATE_CD_BOOST=0", "VANDREL_TEST_SCRIPT=" + v().logs() + "/load.txt"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has_line(r.out, "vandrel runtime: execution completed, PC=0x00000000")) << r.out;
        if (slot) {
            EXPECT_TRUE(has_line_starting(r.err, loaded)) << r.err;
        }
        end[slot] = run_end(report(name));
    }
    EXPECT_EQ(end[1], end[0]);
    EXPECT_NE(end[0].find("fatal_reason=\"\""), std::string::npos) << end[0];
}

// A state the machine can go on from ends the same way by every path and at
// every moment: loaded at start-up, by the test script in the boot (frame 5)
// and in the game's frame loop (frame 200, after its threads have switched
// many times). The good state plays the game to its end; the others resume
// on pages the state wrote (past the text, in the kernel area, the overlay
// region) at a jump to 0 (jr zero, a NOP in its delay slot) and so return to
// the top at once.
TEST_F(VandrelRefusedResumePoint, AStateEndsTheSameWayWhenEverItIsLoaded) {
    const SlotFile good = SlotFile::parse(read_file(slot_path(v(), 0)));
    const uint32_t pcs[] = {0, 0x80015800u, 0x80006000u, 0x80016000u};
    for (uint32_t pc : pcs) {
        SCOPED_TRACE(testing::Message() << std::hex << pc);
        const int slot = pc ? 1 : 0;
        const uint32_t at = pc & 0x1FFFFFu;
        if (pc) write_file(slot_path(v(), slot), with_words(moved_state(good, {pc, ""}), {{at, 8}, {at + 4, 0}}).bytes());
        std::string ends[3];
        for (int way = 0; way < 3; ++way) {
            const std::string name = "ends" + std::to_string(way), script = v().logs() + "/" + name + ".txt";
            std::vector<std::string> env = {"PSX_SAVESTATE_CD_BOOST=0"};
            if (way == 0) env.push_back("PSX_LOAD_SLOT=" + std::to_string(slot));
            const int frame = way == 1 ? 5 : 200;
            write_file(script, way == 0 ? "" : std::to_string(frame) + " load " + std::to_string(slot) + "\n");
            env.push_back("VANDREL_TEST_SCRIPT=" + script);
            const ChildRun r = play(name, env);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(has_line_starting(r.err, "savestate: LOADED slot " + std::to_string(slot) + " ")) << r.err;
            EXPECT_TRUE(has_line(r.out, "vandrel runtime: execution completed, PC=0x00000000")) << r.out;
            // The host's frame count is not the machine's: it counts the frames before the load too.
            const std::string end = run_end(report(name));
            ends[way] = end.substr(end.find(" cycles="));
        }
        EXPECT_EQ(ends[1], ends[0]);
        EXPECT_EQ(ends[2], ends[0]);
        EXPECT_NE(ends[0].find("fatal_reason=\"\""), std::string::npos) << ends[0];
    }
}

// A thread block of the state that is not the current thread's (the kernel's
// table: word 0x108 the process block, whose first word is the current
// thread's block, word 0x110 the array of 192-byte blocks).
uint32_t other_thread_block(SlotFile& f) {
    const std::vector<uint8_t>& ram = f.find(2)->bytes;
    const uint32_t array = get32(&ram[0x110]), current = get32(&ram[get32(&ram[0x108]) & 0x1FFFFFu]);
    return array == current ? array + 192 : array;
}

// The state with that block marked runnable (status 0x4000), resuming at pc.
SlotFile waiting_thread_at(SlotFile good, uint32_t tcb, uint32_t pc) {
    std::vector<uint8_t>& ram = good.find(2)->bytes;
    put32(&ram[tcb & 0x1FFFFFu], 0x4000u);
    put32(&ram[(tcb & 0x1FFFFFu) + 0x88], pc);
    return good;
}

// A waiting thread is resumed from its block when the game switches to it, so
// a state whose waiting thread (status 0x4000, not the current one) resumes
// where nothing runs is refused, by the start-up and the test script early
// and late: at 0, on a page the state never wrote, in the boot's ROM.
TEST_F(VandrelRefusedResumePoint, AStateIsRefusedWhenAWaitingThreadCannotResume) {
    SlotFile good = SlotFile::parse(read_file(slot_path(v(), 0)));
    const uint32_t tcb = other_thread_block(good);
    const struct {
        uint32_t pc;
        const char* why;
    } cases[] = {{0, "address 0 is a return, not code"}, {0x80008000u, k_never_written}, {0xBFC00040u, k_boot_rom}};
    std::string script;
    for (size_t i = 0; i < std::size(cases); ++i) {
        write_file(slot_path(v(), int(i) + 1), waiting_thread_at(good, tcb, cases[i].pc).bytes());
        for (int from : {5, 200}) script += std::to_string(from + 2 * i) + " load " + std::to_string(i + 1) + "\n";
    }
    write_file(v().logs() + "/threads.txt", script);
    const ChildRun r = play("threads", {"PSX_LOAD_SLOT=1", "VANDREL_TEST_SCRIPT=" + v().logs() + "/threads.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (size_t i = 0; i < std::size(cases); ++i) {
        char line[300];
        std::snprintf(line, sizeof line,
                      "savestate: LOAD FAILED slot %zu \xE2\x80\x94 the waiting thread of TCB 0x%08X resumes at "
                      "0x%08X, where nothing can run (%s)",
                      i + 1, tcb, cases[i].pc, cases[i].why);
        EXPECT_EQ(line_count(r.err, line), i ? 2 : 3) << line << "\n" << r.err;
    }
    EXPECT_EQ(r.err.find("savestate: LOADED"), std::string::npos) << r.err;
    EXPECT_EQ(run_end(report("threads")), s_plain_end);
}

// A state whose resume point runs, but whose run goes straight on (no jump or
// branch before) into a word where nothing runs: the words on the way are
// written into the state (NOPs, unless a case names another; RAM's last page,
// which the demo has not written by then, is marked written), so that only
// the first word that cannot run decides. Each is refused naming that word, by the
// start-up and the test script early and late, and so is a state whose
// waiting thread resumes at such a point; the run ends as the run that never
// tried a load.
struct StraightLine {
    uint32_t pc;
    std::vector<std::pair<uint32_t, uint32_t>> words;  // RAM offset, word
    uint32_t reached;                                  // the first word that cannot run
    const char* why;
};
constexpr uint32_t k_j_text = 0x08004000u;  // j 0x?0010000
const StraightLine k_straight_lines[] = {
    // The last word of a written page, before one never written.
    {0x80007FFCu, {{0x7FFCu, 0}}, 0x80008000u, k_never_written},
    // A jump there: its delay slot is the word on the page never written.
    {0x80007FFCu, {{0x7FFCu, k_j_text}}, 0x80008000u, k_never_written},
    // The last word of the game's text, on a page never written.
    {0x80014BF8u, {{0x14BF8u, 0}}, 0x80014BFCu, k_never_written},
    // Words before the last word of RAM: in KUSEG into a mirror of 0, in the
    // last KSEG0 mirror through the first words of RAM into the sentinel, in
    // KSEG1 into a first word the interpreter does not run.
    {0x001FFFF4u, {{0x1FFFF4u, 0}, {0x1FFFF8u, 0}, {0x1FFFFCu, 0}}, 0x00200000u,
     "a mirror of address 0, which is a return"},
    {0x807FFFF8u, {{0x1FFFF8u, 0}, {0x1FFFFCu, 0}}, 0x80000048u, "the exception sentinel, which is never run"},
    {0xA01FFFFCu, {{0x1FFFFCu, 0}, {0, k_cop3}}, 0xA0200000u, k_not_run},
};

TEST_F(VandrelRefusedResumePoint, AStateIsRefusedWhereItsRunGoesStraightOnToAWordThatCannotRun) {
    SlotFile good = SlotFile::parse(read_file(slot_path(v(), 0)));
    const std::vector<uint8_t>& written = good.find(14)->bytes;
    const auto page_written = [&written](uint32_t at) {
        const uint32_t page = (at & 0x1FFFFFu) >> 12;
        return (get32(&written[4 * (page >> 5)]) >> (page & 31) & 1u) != 0;
    };
    for (uint32_t at : {0x7FFCu, 0u}) ASSERT_TRUE(page_written(at)) << "a page a case runs on: " << std::hex << at;
    for (uint32_t at : {0x8000u, 0x14BFCu, 0x1FFFFCu}) ASSERT_FALSE(page_written(at)) << "a page a case runs into: " << std::hex << at;
    // RAM's first words, which the KSEG0 case runs through, are NOPs up to the sentinel.
    std::vector<std::pair<uint32_t, uint32_t>> low;
    for (uint32_t at = 0; at < 0x48u; at += 4) low.push_back({at, 0});
    std::string script, lines[std::size(k_straight_lines) + 1];
    for (size_t i = 0; i < std::size(k_straight_lines); ++i) {
        const StraightLine& c = k_straight_lines[i];
        SlotFile f = with_words(good, c.words);
        put32(&f.find(1)->bytes[32 * 4], c.pc);
        if (c.reached == 0x80000048u) f = with_words(f, low);
        write_file(slot_path(v(), int(i) + 1), f.bytes());
        char line[300];
        std::snprintf(line, sizeof line,
                      "savestate: LOAD FAILED slot %zu \xE2\x80\x94 resume pc=0x%08X (null/undispatchable): it runs "
                      "straight on into 0x%08X, %s",
                      i + 1, c.pc, c.reached, c.why);
        lines[i] = line;
    }
    const size_t thread_slot = std::size(k_straight_lines) + 1;
    const uint32_t tcb = other_thread_block(good);
    write_file(slot_path(v(), int(thread_slot)), with_words(waiting_thread_at(good, tcb, 0x80007FFCu), {{0x7FFCu, 0}}).bytes());
    char line[300];
    std::snprintf(line, sizeof line,
                  "savestate: LOAD FAILED slot %zu \xE2\x80\x94 the waiting thread of TCB 0x%08X resumes at 0x80007FFC, "
                  "where nothing can run (it runs straight on into 0x80008000, %s)",
                  thread_slot, tcb, k_never_written);
    lines[thread_slot - 1] = line;
    for (size_t slot = 1; slot <= thread_slot; ++slot)
        for (int from : {5, 200}) script += std::to_string(from + 2 * slot) + " load " + std::to_string(slot) + "\n";
    write_file(v().logs() + "/straight.txt", script);
    const ChildRun r = play("straight", {"PSX_LOAD_SLOT=1", "VANDREL_TEST_SCRIPT=" + v().logs() + "/straight.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r.out, "vandrel runtime: execution completed, PC=0x00000000")) << r.out;
    for (size_t i = 0; i < thread_slot; ++i) EXPECT_EQ(line_count(r.err, lines[i]), i ? 2 : 3) << lines[i] << "\n" << r.err;
    EXPECT_EQ(r.err.find("savestate: LOADED"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("FAIL-FAST"), std::string::npos) << r.err;
    EXPECT_EQ(run_end(report("straight")), s_plain_end);
}

// In the window: the debug server asks for states the dispatcher cannot
// resume (a page never written, a word the interpreter does not run, the last
// word of RAM, the boot's ROM, a waiting thread at 0), and the save-state
// menu (F7) loads two of them. Each is refused with its line and the server's
// status names why; the game plays on to the end it has without them.
TEST_F(VandrelRefusedResumePoint, TheServerAndTheMenuRefuseWhatTheDispatcherCannotResume) {
    REQUIRE_XVFB_DISPLAY(display);
    SlotFile good = SlotFile::parse(read_file(slot_path(v(), 0)));
    const RefusedPc pcs[] = {{0x80008000u, k_never_written},
                             {0x80090000u, k_not_run, k_cop3},
                             {0x001FFFFCu, k_last_word},
                             {0xBFC00040u, k_boot_rom}};
    for (size_t i = 0; i < std::size(pcs); ++i)
        write_file(slot_path(v(), int(i) + 1), moved_state(good, pcs[i]).bytes());
    const uint32_t tcb = other_thread_block(good);
    write_file(slot_path(v(), 5), waiting_thread_at(good, tcb, 0).bytes());
    // Frame 130: F7, "2" picks slot 1, L loads it; F7 again, "4" picks slot 3, L.
    const std::string script = v().logs() + "/menu.txt";
    write_file(script, "130 key down F7\n130+100 key up F7\n130+200 key down 2\n130+250 key up 2\n"
                       "130+300 key down L\n130+350 key up L\n140 key down F7\n140+100 key up F7\n"
                       "140+200 key down 4\n140+250 key up 4\n140+300 key down L\n140+350 key up L\n1800 quit\n");
    DemoDebugRun demo(v(), {"--game", DEMO_GAME_TOML, "--renderer", "software"},
                      {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "VANDREL_TEST_SCRIPT=" + script,
                       "PSX_RUN_REPORT=" + report("served")});
    ASSERT_NE(demo.port(), 0) << "the program never listened";
    for (int slot = 1; slot <= 5; ++slot) {
        SCOPED_TRACE(slot);
        const std::string status = served_load(demo, slot);
        EXPECT_EQ(served_member(status, "last_ok"), "0") << status;
        char why[300];
        if (slot <= 4)
            std::snprintf(why, sizeof why, "\"the state resumes at 0x%08X, where nothing can run (%s)\"",
                          pcs[slot - 1].pc, pcs[slot - 1].why);
        else
            std::snprintf(why, sizeof why,
                          "\"the waiting thread of TCB 0x%08X resumes at 0x00000000, where nothing can run (address 0 "
                          "is a return, not code)\"",
                          tcb);
        EXPECT_EQ(served_member(status, "last_error"), why) << status;
    }
    EXPECT_TRUE(demo.wait_for_output("vandrel runtime: execution completed, PC=0x00000000", 60000));
    const ChildRun r = demo.finish();
    EXPECT_EQ(r.status, 0) << r.err;
    for (size_t i = 0; i < std::size(pcs); ++i) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "savestate: LOAD FAILED slot %zu \xE2\x80\x94 resume pc=0x%08X (null/undispatchable): %s", i + 1,
                      pcs[i].pc, pcs[i].why);
        EXPECT_EQ(line_count(r.err, line), i == 0 || i == 2 ? 2 : 1) << line << "\n" << r.err;
    }
    EXPECT_EQ(r.err.find("savestate: LOADED"), std::string::npos) << r.err;
    EXPECT_EQ(run_end(report("served")), s_plain_end);
}

}  // namespace refused_load
