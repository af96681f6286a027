// Every file the program reads, put in place as each of seven things it cannot
// use: a FIFO, a folder, a file it may not read, a link to /dev/zero, a loop of
// links, a sparse file of 2 GiB and an empty file. Through the real program,
// each run must end, or go on, within seconds; a line must name the file and
// what is wrong with it; and the file must be left as it was (same kind, size,
// content and time, nothing renamed beside it). The readers whose failure does
// not end the start-up share one run for each kind; those that end it have
// runs of their own, and the readers only a window reads share a run under
// Xvfb. A file it may not read has mode 000; the mode stops no read by root,
// so a test run as root hands the test's folder to uid 65534 and runs the
// program as that user (the kind is skipped only where root cannot).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "exec/ps1_exe_parser.h"
#include "tests/app/demo_game_folder.h"
#include "tests/app/vandrel_install.h"
#include "tests/app/xvfb_display.h"

extern char** environ;

// A namespace of its own: the test files of this folder are compiled together.
namespace hostile_files {

enum class Kind { Fifo, Folder, Unreadable, DeviceLink, LinkLoop, Sparse2GiB, Empty };

const struct KindInfo {
    Kind kind;
    const char* name;
    const char* reason;  // what the line naming the file says of it
} k_kinds[] = {
    {Kind::Fifo, "Fifo", "FIFO (named pipe)"},
    {Kind::Folder, "Folder", "folder"},
    {Kind::Unreadable, "Unreadable", "Permission denied"},
    {Kind::DeviceLink, "DeviceLink", "character device"},
    {Kind::LinkLoop, "LinkLoop", "Too many levels of symbolic links"},
    {Kind::Sparse2GiB, "Sparse2GiB", "2147483648 bytes"},
    {Kind::Empty, "Empty", "empty"},
};

// The uid and gid a run that must not read a mode-000 file drops to when the
// tests run as root, for whom the mode stops no read.
constexpr uid_t k_nobody = 65534;

// Longer than any of these runs takes, even under the sanitizers; a reader
// that waits on a FIFO or reads gigabytes takes far longer.
constexpr auto k_deadline = std::chrono::seconds(30);

void put(const std::string& path, const std::string& text) { ASSERT_TRUE(write_file(path, text)) << path; }

// `path` made into the thing of `kind`, whatever was there.
void make(Kind kind, const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    fs::create_directories(fs::path(path).parent_path(), ec);
    switch (kind) {
    case Kind::Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path; break;
    case Kind::Folder: ASSERT_TRUE(fs::create_directory(path)) << path; break;
    case Kind::Unreadable:
        put(path, "not to be read\n");
        ASSERT_EQ(chmod(path.c_str(), 0), 0) << path;
        break;
    case Kind::DeviceLink: fs::create_symlink("/dev/zero", path); break;
    case Kind::LinkLoop: fs::create_symlink(fs::path(path).filename(), path); break;
    case Kind::Sparse2GiB: {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << path;
        EXPECT_EQ(ftruncate(fd, off_t{1} << 31), 0) << path;
        close(fd);
        break;
    }
    case Kind::Empty: put(path, ""); break;
    }
}

// What a file is: its kind, mode, size, blocks, time, link target and (for a
// small regular file) content, and the names beside it that begin with its
// own (a "settings.toml.bad" would).
struct FileState {
    bool there = false;
    mode_t mode = 0;
    off_t size = 0;
    blkcnt_t blocks = 0;
    int64_t mtime_ns = 0;
    std::string link, content, siblings;
    bool operator==(const FileState&) const = default;
};

FileState state_of(const std::string& path) {
    FileState s;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return s;
    s.there = true;
    s.mode = st.st_mode;
    s.size = st.st_size;
    s.blocks = st.st_blocks;
    s.mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    std::error_code ec;
    if (S_ISLNK(st.st_mode)) s.link = fs::read_symlink(path, ec).string();
    if (S_ISREG(st.st_mode) && st.st_size < (1 << 20)) s.content = read_file(path);
    const std::string name = fs::path(path).filename().string() + ".";
    for (auto it = fs::directory_iterator(fs::path(path).parent_path(), ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        if (it->path().filename().string().rfind(name, 0) == 0) s.siblings += it->path().filename().string() + " ";
    return s;
}

std::string describe(const FileState& s) {
    return s.there ? "mode " + std::to_string(s.mode) + ", " + std::to_string(s.size) + " bytes, " +
                         std::to_string(s.blocks) + " blocks, time " + std::to_string(s.mtime_ns) + ", link \"" +
                         s.link + "\", beside: " + s.siblings
                   : "gone";
}

struct ProgramRun {
    ChildRun r;
    double seconds = 0;
    bool killed = false;
};

void chown_tree(const std::string& root) {
    std::error_code ec;
    ASSERT_EQ(lchown(root.c_str(), k_nobody, k_nobody), 0) << root;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        ASSERT_EQ(lchown(it->path().c_str(), k_nobody, k_nobody), 0) << it->path();
}

// The program in the install's working folder, as `uid` when it is not the
// tests' own; stopped in order (SIGTERM) once its standard output holds
// `stop_at`, when given, and killed at the deadline.
ProgramRun run_program(const VandrelInstall& v, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, uid_t uid, const std::string& stop_at) {
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        const size_t n = eq ? size_t(eq - *e) + 1 : std::strlen(*e);
        bool replaced = false;
        for (const std::string& x : env) replaced |= x.compare(0, n, *e, n) == 0;
        if (!replaced) envs.emplace_back(*e);
    }
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<std::string> all{v.exe()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> envp, argv;
    for (std::string& e : envs) envp.push_back(e.data());
    for (std::string& a : all) argv.push_back(a.data());
    envp.push_back(nullptr);
    argv.push_back(nullptr);
    const std::string out = v.logs() + "/child.out", err = v.logs() + "/child.err", work = v.work();
    const bool drop = uid != getuid();

    ProgramRun run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(work.c_str()) != 0) _exit(125);
        if (drop && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (pid < 0) {
        ADD_FAILURE() << "cannot fork: " << std::strerror(errno);
        return run;
    }
    int status = 0;
    bool stopped = false;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (!stop_at.empty() && !stopped && read_file(out).find(stop_at) != std::string::npos) {
            kill(pid, SIGTERM);
            stopped = true;
        }
        if (std::chrono::steady_clock::now() - start > k_deadline) {
            run.killed = true;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.r.out = read_file(out);
    run.r.err = read_file(err);
    return run;
}

// One reader: the file it reads, relative to the test's folder ("inst/...":
// beside the executable, "work/...": the working folder), and a reason of its
// own where its line words one kind otherwise.
struct Reader {
    const char* name;
    const char* file;
    Kind reworded = Kind::Fifo;
    const char* reworded_reason = nullptr;
};

std::string path_of(const VandrelInstall& v, const std::string& file) {
    const std::string root = fs::path(v.inst()).parent_path().string();
    return root + "/" + file;
}

std::string reason_for(const Reader& r, const KindInfo& k) {
    return r.reworded_reason && r.reworded == k.kind ? r.reworded_reason : k.reason;
}

// The header of the demo's executable.
Vandrel::PS1ExeHeader demo_exe_header() {
    const std::string game = read_file(DEMO_GAME_TOML);
    const size_t at = game.find("\nexe = \"");
    EXPECT_NE(at, std::string::npos);
    const size_t from = at + 8;
    std::string why;
    const auto exe = Vandrel::PS1ExeParser::parse_file(game.substr(from, game.find('"', from) - from), why);
    EXPECT_TRUE(exe.has_value()) << why;
    return exe ? exe->header : Vandrel::PS1ExeHeader{};
}

// The demo's entry address, which names its save-state files.
std::string demo_entry_hex() { return hex8(demo_exe_header().entry_pc()); }

std::string demo_bin() { return (fs::path(DEMO_CUE).parent_path() / "demo.bin").string(); }

// The demo's game.toml with `edit` applied to its text.
std::string demo_game(const std::function<void(std::string&)>& edit = {}) {
    std::string game = read_file(DEMO_GAME_TOML);
    if (edit) edit(game);
    return game;
}

void replace_line(std::string& text, const std::string& key, const std::string& line) {
    const size_t at = text.find("\n" + key + " = ");
    ASSERT_NE(at, std::string::npos) << key;
    text.replace(at + 1, text.find('\n', at + 1) - at - 1, line);
}

class HostileFiles : public ::testing::TestWithParam<KindInfo> {
protected:
    // The readers' files made hostile, the run, and the checks of each file.
    void run_and_check(VandrelInstall& v, const std::vector<Reader>& readers, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, bool ends, const std::string& stop_at = "") {
        const KindInfo& k = GetParam();
        for (const Reader& r : readers) make(k.kind, path_of(v, r.file));
        uid_t uid = getuid();
        if (k.kind == Kind::Unreadable && uid == 0) {
            chown_tree(fs::path(v.inst()).parent_path().string());
            uid = k_nobody;
        }
        std::vector<FileState> before;
        for (const Reader& r : readers) before.push_back(state_of(path_of(v, r.file)));
        const ProgramRun run = run_program(v, args, env, uid, stop_at);
        // Only where root cannot give up its rights does this kind go untested.
        if (run.r.status == 126) GTEST_SKIP() << "root cannot run the program as uid " << k_nobody;
        std::string names;
        for (const Reader& r : readers) names += std::string(r.name) + " ";
        EXPECT_FALSE(run.killed) << names << "still ran after " << run.seconds << " s";
        const std::string text = run.r.out + run.r.err;
        if (ends) {
            EXPECT_EQ(run.r.status, 1) << names << "\n" << text;
        } else {
            EXPECT_EQ(run.r.status, 0) << names << "\n" << text;
            EXPECT_NE(run.r.out.find("vandrel runtime: executing from PC"), std::string::npos) << names << "\n"
                                                                                               << text;
        }
        for (size_t i = 0; i < readers.size(); ++i) {
            const Reader& r = readers[i];
            const std::string name = fs::path(r.file).filename().string(), reason = reason_for(r, k);
            bool said = false;
            for (const std::string& line : lines_of(text))
                said |= line.find(name) != std::string::npos && line.find(reason) != std::string::npos;
            EXPECT_TRUE(said) << r.name << " (" << r.file << "): no line names it and says \"" << reason << "\"\n"
                              << text;
            const FileState after = state_of(path_of(v, r.file));
            EXPECT_EQ(after, before[i]) << r.name << " changed: " << describe(before[i]) << " -> " << describe(after);
        }
    }
};

// Every reader whose file the start-up can do without: the run goes on, and
// each says what it does instead. The demo boots from its track file given
// alone, beside a cue sheet of its name that cannot be used, and with the
// overlay cache on, so that the overlay environment files are looked for.
TEST_P(HostileFiles, ReadersTheStartUpDoesWithoutSayWhyAndTheRunGoesOn) {
    VandrelInstall v;
    write_demo_game_folder(v, "game.toml", demo_game([](std::string& g) {
        const size_t runtime = g.find("[runtime]\n");
        ASSERT_NE(runtime, std::string::npos);
        g.insert(runtime + 10, "overlay_cache = true\n");
    }));
    fs::copy_file(demo_bin(), v.in_work("x.bin"));
    const std::string slot = "inst/openbios/state_" + demo_entry_hex() + "_slot00.pst";
    const std::vector<Reader> readers = {
        {"settings.toml", "inst/settings.toml"},
        {"config.ini", "inst/config.ini"},
        {"game_options.toml", "work/game_options.toml"},
        {"translation table", "work/translations/demo.toml"},
        {"memory card", "inst/card1.mcd"},
        {"save-state slot", slot.c_str()},
        {"mod manifest", "inst/mods/packages/demo-x/1.0.0/manifest.toml"},
        {"overlay environment file", "work/.vandrel.env"},
        {"cue sheet beside its track file", "work/x.cue"},
        {"test script", "work/script.txt"},
    };
    run_and_check(v, readers, {"--headless", "--disc", "x.bin"},
                  {"PSX_LOAD_SLOT=0", "VANDREL_TEST_SCRIPT=" + v.in_work("script.txt")}, false);
}

// The readers that need the ones above to be sound: the options file the
// program keeps for a game's options, and the mods' choice; and a cue sheet's
// CD audio track file, whose sheet falls back to its data track file.
TEST_P(HostileFiles, ReadersBehindSoundFilesSayWhyAndTheRunGoesOn) {
    VandrelInstall v;
    // The layout given, so that the executable is only read for what it adds
    // (the text image guard, the hash for mods).
    const Vandrel::PS1ExeHeader h = demo_exe_header();
    write_demo_game_folder(v, "game.toml", demo_game([&](std::string& g) {
        replace_line(g, "exe", "exe = \"main.exe\"\nload_address = \"" + hex8(h.load_address()) +
                                   "\"\nentry_pc = \"" + hex8(h.entry_pc()) + "\"\ntext_size = \"" +
                                   hex8((h.payload_size() + 0xFFF) & ~0xFFFu) + "\"");
    }));
    put(v.in_work("game_options.toml"), "[[option]]\nname = \"sound\"\naddr = \"80090104\"\nsize = 1\n");
    fs::copy_file(demo_bin(), v.in_work("x.bin"));
    put(v.in_work("y.cue"), "FILE \"x.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                            "FILE \"t.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
    const std::vector<Reader> readers = {
        {"game options file", "inst/VNDR-00001.options"},
        {"mods/state.toml", "inst/mods/state.toml"},
        {"CD audio track file", "work/t.bin"},
        {"game executable beside its layout", "work/main.exe"},
    };
    // Every file here is read before the guest starts: the run is stopped in
    // order there.
    run_and_check(v, readers, {"--headless", "--disc", "y.cue"}, {}, false, "vandrel runtime: executing from PC");
}

// A reader whose file the start-up cannot do without ends it, naming the file.
TEST_P(HostileFiles, ReadersTheStartUpNeedsEndItAndSayWhy) {
    const struct {
        Reader reader;
        std::function<void(const VandrelInstall&)> setup;
        std::vector<std::string> args;
    } cases[] = {
        {{"game.toml found in the working folder", "work/game.toml"}, nullptr, {"--headless"}},
        {{"game.toml given", "work/g.toml"}, nullptr, {"--headless", "--game", "g.toml"}},
        {{"bundled BIOS", "inst/bios/openbios.bin"},
         [](const VandrelInstall& v) { write_demo_game_folder(v, "game.toml", demo_game()); },
         {"--headless"}},
        // The executable named without the layout its header gives; a file
        // larger than any executable is judged by its header alone.
        {{"game executable", "work/main.exe", Kind::Sparse2GiB, "Invalid magic identifier"},
         [](const VandrelInstall& v) {
             write_demo_game_folder(v, "game.toml",
                                    demo_game([](std::string& g) { replace_line(g, "exe", "exe = \"main.exe\""); }));
         },
         {"--headless"}},
        {{"track file of a cue sheet", "work/t.bin"},
         [](const VandrelInstall& v) {
             write_demo_game_folder(v, "game.toml", demo_game());
             put(v.in_work("y.cue"), "FILE \"t.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
         },
         {"--headless", "--disc", "y.cue"}},
        {{"cue sheet with no image beside it", "work/z.cue"},
         [](const VandrelInstall& v) { write_demo_game_folder(v, "game.toml", demo_game()); },
         {"--headless", "--disc", "z.cue"}},
        {{"CHD image", "work/z.chd"},
         [](const VandrelInstall& v) { write_demo_game_folder(v, "game.toml", demo_game()); },
         {"--headless", "--disc", "z.chd"}},
        // The disc chosen at the first run, read when game.toml names none.
        {{"disc.cfg", "inst/disc.cfg"},
         [](const VandrelInstall& v) {
             write_demo_game_folder(v, "game.toml", demo_game([](std::string& g) {
                                        const size_t at = g.find("\ndiscs = ");
                                        ASSERT_NE(at, std::string::npos);
                                        g.erase(at, g.find('\n', at + 1) - at);
                                    }));
         },
         {"--headless"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reader.name);
        VandrelInstall v;
        if (c.setup) c.setup(v);
        run_and_check(v, {c.reader}, c.args, {}, true);
    }
}

// The files only a window reads: the keyboard and controller maps, the window
// icon and, with the save-state menu open, a slot's picture.
TEST_P(HostileFiles, ReadersOfTheWindowSayWhyAndTheRunGoesOn) {
    REQUIRE_XVFB_DISPLAY(display);
    VandrelInstall v;
    write_demo_game_folder(v, "game.toml", demo_game());
    put(v.in_inst("settings.toml"), "[video]\nrenderer = \"software\"\nwindow_width = 640\n");
    put(v.in_work("script.txt"), "30 key down F7\n30+200 key down Escape\n60 quit\n");
    const std::string thumb = "inst/openbios/state_" + demo_entry_hex() + "_slot00.thumb";
    const std::vector<Reader> readers = {
        {"keybinds.ini", "inst/keybinds.ini"},
        {"input.ini", "inst/input.ini"},
        {"window icon", "inst/vandrel.png"},
        {"slot picture", thumb.c_str()},
    };
    run_and_check(v, readers, {},
                  {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "VANDREL_TEST_SCRIPT=" + v.in_work("script.txt")},
                  false);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileFiles, ::testing::ValuesIn(k_kinds),
                         [](const ::testing::TestParamInfo<KindInfo>& info) { return std::string(info.param.name); });

}  // namespace hostile_files
