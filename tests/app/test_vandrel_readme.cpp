// The README's own examples, taken out of README.md and run as they stand, so
// that what a new user copies from it works: here the debug-server example,
// its first block in one shell (the program, held at the demo's end) and its
// second in another (the client's requests), in a folder laid out as a build
// from source leaves it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/app/png_image.h"
#include "tests/app/vandrel_install.h"

namespace {

// The text of the README section under `heading`, up to the next heading.
std::string readme_section(const std::string& readme, const std::string& heading) {
    const size_t at = readme.find("\n" + heading + "\n");
    if (at == std::string::npos) return "";
    const size_t from = at + heading.size() + 2;
    const size_t end = readme.find("\n#", from);
    return readme.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// The indented code blocks of a Markdown text, each without its indent.
std::vector<std::string> code_blocks(const std::string& text) {
    std::vector<std::string> blocks;
    bool in_block = false;
    for (const std::string& line : lines_of(text)) {
        if (line.rfind("    ", 0) == 0) {
            if (!in_block) blocks.emplace_back();
            blocks.back() += line.substr(4) + "\n";
            in_block = true;
        } else {
            in_block = false;
        }
    }
    return blocks;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A loopback port nothing listens on now.
int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

// The folder a build from source leaves: build/release with the program, its
// BIOS and the demo's folder (its game.toml names the demo's disc where the
// build made it).
void lay_out_build(const std::string& root) {
    const fs::path release = fs::path(root) / "build/release", demo = release / "demo";
    fs::create_directories(release / "bios");
    fs::create_directories(demo / "translations");
    fs::copy_file(VANDREL_EXE, release / "vandrel");
    fs::copy_file(VANDREL_BIOS_ROM, release / "bios/openbios.bin");
    const fs::path built = fs::path(DEMO_GAME_TOML).parent_path();
    fs::copy_file(built / "game.toml", demo / "game.toml");
    fs::copy_file(built / ".gitignore", demo / ".gitignore");
    fs::copy_file(DEMO_TRANSLATION, demo / "translations/demo.toml");
}

// The README's debug-server section: its two blocks, the program's first.
std::vector<std::string> debug_example_blocks() {
    return code_blocks(readme_section(read_file(VANDREL_README), "### Trying the debug server"));
}

// The README's first block run in `root` as a shell runs it, on the example's
// port or, when another program has that, on another one; returns once the
// program holds the machine at the demo's end (its port in *port, "" when it
// never got there).
ChildProcess start_held_example(const std::string& root, const std::string& block, std::string* port) {
    const std::string logs = root + "/logs";
    fs::create_directories(logs);
    ChildProcess server;
    port->clear();
    for (int attempt = 0; attempt < 4 && port->empty(); ++attempt) {
        const std::string p = std::to_string(free_port());
        // A session of its own, so that the program under the shell ends with it whatever happens.
        server = child_start(root, logs, "/usr/bin/setsid", {"/bin/bash", "-c", replaced(block, "4370", p)});
        if (child_wait_for_error_output(&server, "PSX_EXIT_HALT holds the machine", 60000)) *port = p;
        else if (!server.ended) kill(-server.pid, SIGKILL);
        if (port->empty()) child_finish(&server);
    }
    return server;
}

// Waits up to 20 s for the shell of the first block to end (killing its
// session after that) and reads what it printed.
ChildRun finish_example(ChildProcess* server) {
    if (!child_wait_for_output(server, "\x01 (never printed)", 20000) && !server->ended) kill(-server->pid, SIGKILL);
    return child_finish(server);
}

// What the program held at the game's own end prints: no line speaks of a fault.
void expect_held_lines(const ChildRun& end, const std::string& port) {
    EXPECT_TRUE(has_line(end.out, "vandrel: debug server LISTENING on 127.0.0.1:" + port)) << end.out;
    EXPECT_TRUE(has_line(end.err, "vandrel: the game's program ran to its end (top-level dispatch returned "
                                  "PC=0x00000000); PSX_EXIT_HALT holds the machine: the debug server stays live on "
                                  "port " + port + " until {\"cmd\":\"quit\"}"))
        << end.err;
    EXPECT_EQ(end.err.find("FATAL"), std::string::npos) << end.err;
}

// The README's two blocks: the program held at the demo's end answers the
// client's four requests, writes the picture asked for, and ends with status 0
// at "quit".
TEST(VandrelReadme, TheDebugServerExampleRunsAsWritten) {
    const std::vector<std::string> blocks = debug_example_blocks();
    ASSERT_EQ(blocks.size(), 2u) << "the section's blocks: the program's and the client's";
    ASSERT_NE(blocks[0].find("--debug-port 4370"), std::string::npos) << blocks[0];
    TempDir root;
    ASSERT_EQ(child_run(root.path(), "/bin/sh", {"-c", "command -v nc"}).status, 0)
        << "nc is not installed (scripts/install-deps.sh installs netcat-openbsd)";
    lay_out_build(root.path());
    std::string port;
    ChildProcess server = start_held_example(root.path(), blocks[0], &port);
    ASSERT_FALSE(port.empty()) << read_file(server.err_path);
    const ChildRun client = child_run(root.path(), "/bin/bash", {"-c", replaced(blocks[1], "4370", port)});
    const ChildRun end = finish_example(&server);

    EXPECT_EQ(client.status, 0) << client.err;
    const std::vector<std::string> replies = lines_of(client.out);
    ASSERT_EQ(replies.size(), 4u) << client.out << client.err;
    for (size_t i = 0; i < replies.size(); ++i)
        EXPECT_EQ(replies[i].rfind("{\"id\":" + std::to_string(i + 1) + ",\"ok\":true", 0), 0u) << replies[i];
    EXPECT_EQ(replies[0], "{\"id\":1,\"ok\":true,\"pong\":true,\"io_thread\":true}");
    EXPECT_EQ(replies[1].rfind("{\"id\":2,\"ok\":true,\"frame\":", 0), 0u) << replies[1];
    EXPECT_EQ(replies[2], "{\"id\":3,\"ok\":true,\"path\":\"shot.png\",\"width\":320,\"height\":240}");
    EXPECT_EQ(replies[3], "{\"id\":4,\"ok\":true}");
    const PngImage shot = load_png(root.file("build/release/demo/shot.png"));
    EXPECT_EQ(shot.w, 320);
    EXPECT_EQ(shot.h, 240);
    EXPECT_EQ(end.status, 0) << end.err;
    expect_held_lines(end, port);
}

// Ctrl+C in the first block's terminal, where the machine is held at the
// game's own end, ends the run as "quit" does: in order, with status 0.
TEST(VandrelReadme, CtrlCEndsTheHeldExampleWithStatusZero) {
    const std::vector<std::string> blocks = debug_example_blocks();
    ASSERT_FALSE(blocks.empty());
    TempDir root;
    lay_out_build(root.path());
    std::string port;
    ChildProcess server = start_held_example(root.path(), blocks[0], &port);
    ASSERT_FALSE(port.empty()) << read_file(server.err_path);
    // The terminal's Ctrl+C goes to every process of its foreground group.
    EXPECT_EQ(kill(-server.pid, SIGINT), 0);
    const ChildRun end = finish_example(&server);
    EXPECT_EQ(end.status, 0) << end.err;
    expect_held_lines(end, port);
    EXPECT_EQ(report_field(read_file(root.file("build/release/demo/psx_last_run_report.json")), "exit_origin"),
              "\"sigint\"");
}

#ifdef DEMO_MODS_DIR
// The mods example: the package unpacked as the section's last block does,
// the blocks before it written as mods/state.toml, and the next start prints the
// line the section promises, and no line about the choice.
TEST(VandrelReadme, TheModsExampleRunsAsWritten) {
    const std::vector<std::string> blocks =
        code_blocks(readme_section(read_file(VANDREL_README), "## Mods by hand"));
    // mods/state.toml in two blocks (a blank line between them), then the unpacking.
    ASSERT_EQ(blocks.size(), 3u) << "the section's blocks: mods/state.toml and the unpacking";
    TempDir root;
    lay_out_build(root.path());
    const fs::path release = root.file("build/release");
    fs::create_directories(release / "guest/demo/mods");
    fs::copy_file(fs::path(DEMO_MODS_DIR) / "demo-wide.zip", release / "guest/demo/mods/demo-wide.zip");
    const ChildRun unpack = child_run(root.path(), "/bin/bash", {"-c", blocks[2]});
    ASSERT_EQ(unpack.status, 0) << unpack.err;
    ASSERT_TRUE(write_file((release / "mods/state.toml").string(), blocks[0] + "\n" + blocks[1]));
    const ChildRun r = child_run((release / "demo").string(), (release / "vandrel").string(),
                                 {"--game", "game.toml", "--headless"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r.out, "vandrel: mod selected fixed display aspect 21:9")) << r.out;
    EXPECT_EQ(r.err.find("state.toml: "), std::string::npos) << r.err;
}
#endif

// The runner's example in its section, run as it stands at the root of a
// build: the demo's disc plays headless and the summary says how it ended.
TEST(VandrelReadme, TheRunnerExampleRunsAsWritten) {
    std::string example;
    for (const std::string& block : code_blocks(readme_section(read_file(VANDREL_README), "## The headless runner")))
        if (block.rfind("build/release/guestrun --bios build/", 0) == 0) example = block;
    ASSERT_FALSE(example.empty()) << "the section shows no example run";
    TempDir root;
    lay_out_build(root.path());
    fs::copy_file(GUESTRUN, root.file("build/release/guestrun"));
    for (const char* name : {"demo.cue", "demo.bin"})
        fs::create_symlink(fs::path(DEMO_CUE).parent_path() / name, root.file("build/release/demo/") + name);
    const ChildRun r = child_run(root.path(), "/bin/bash", {"-c", example});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"exit_reason\""), std::string::npos) << r.out;
}

}  // namespace
