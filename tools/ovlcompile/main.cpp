// vandrel-ovlc: the stand-in for the external overlay recompiler that
// background compilation runs. It reads the capture store, turns each captured
// window's functions into a compiled-overlay library with tools/gencode's
// overlay form, compiles it with gcc or tcc into the cache folder of the game's
// configuration, and prints one line per library and one result line:
//   PSX_SHARD_PUBLISHED <library path>
//   PSX_SHARD_RESULT ok=<n> failed=<n> skipped=<n>
// and ends with status 0 only when no library failed (1 otherwise, as for a
// bad command line or configuration).
// vandrel-ovlc --game-toml FILE [--captures FILE] [--out-dir DIR]
//              [--compiler gcc|tcc] [--tcc PATH] [--recompiler X] [--runtime-include X] [--cps]
// --captures and --out-dir default to PSX_OVERLAY_CAPTURES and PSX_OVERLAY_CACHE_DIR.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "config/game_config.h"
#include "config/overlay_codegen_hash.h"
#include "overlays/overlay_abi.h"
#include "platform/file_atomic.h"
#include "platform/process_run.h"
#include "platform/value_text.h"
#include "tools/gencode/emit.h"
#include "tools/ovlcompile/ovlcompile.h"

namespace fs = std::filesystem;

namespace {

struct Options {
    std::string captures, game_toml, out_dir, compiler = "gcc", tcc = "tcc";
};

Options parse(int argc, char** argv) {
    Options o;
    if (const char* c = std::getenv("PSX_OVERLAY_CAPTURES")) o.captures = c;
    if (const char* d = std::getenv("PSX_OVERLAY_CACHE_DIR")) o.out_dir = d;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
            return argv[++i];
        };
        if (a == "--captures") o.captures = value();
        else if (a == "--game-toml") o.game_toml = value();
        else if (a == "--out-dir") o.out_dir = value();
        else if (a == "--compiler") o.compiler = value();
        else if (a == "--tcc") o.tcc = value();
        else if (a == "--recompiler" || a == "--runtime-include") value();  // this stand-in is both
        else if (a == "--cps") continue;
        else throw std::runtime_error("unknown argument " + a);
    }
    if (o.game_toml.empty() || o.captures.empty() || o.out_dir.empty())
        throw std::runtime_error("--game-toml, the capture store and the cache folder are required");
    if (o.compiler != "gcc" && o.compiler != "tcc") throw std::runtime_error("--compiler is gcc or tcc");
    return o;
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot read");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const fs::path& path, const std::string& text) {
    if (!platform_write_file_atomic(path.c_str(), text.data(), text.size()))
        throw std::runtime_error(path.string() + ": cannot write");
}

// Compiles one library into folder; false when the compiler fails.
bool compile(const Options& o, const fs::path& folder, const gencode::EmittedOverlay& e) {
    const fs::path build = folder / (".build-" + std::to_string(getpid()));
    fs::create_directories(build);
    const fs::path src = build / (e.stem + ".c"), lib = build / (e.stem + ".so");
    write_text(src, e.source);
    std::vector<std::string> argv;
    if (o.compiler == "gcc")
        argv = {"gcc", "-std=c99", "-shared", "-fPIC", "-O2", "-fvisibility=hidden", "-o", lib.string(), src.string()};
    else
        argv = {o.tcc, "-shared", "-o", lib.string(), src.string()};
    const PlatformProcessResult r = platform_run_process(argv);
    bool ok = r.started && r.exit_code == 0;
    if (!r.started)
        std::printf("vandrel-ovlc: cannot run %s (error %d)\n", value_shown(argv[0]).c_str(), r.error_number);
    if (ok) {
        // The manifest first: the library is announced only once both are in place.
        write_text(folder / (e.stem + ".ranges"), e.manifest);
        std::error_code ec;
        fs::rename(lib, folder / (e.stem + ".so"), ec);
        ok = !ec;
    }
    std::error_code ec;
    fs::remove_all(build, ec);
    return ok;
}

int run(int argc, char** argv) {
    const Options o = parse(argc, argv);
    const VandrelV4::GameConfig g = VandrelV4::load_game_config(o.game_toml);
    char folder_text[1024];
    if (!overlay_cache_folder(o.out_dir.c_str(), g.id.c_str(), o.compiler.c_str(),
                              VandrelV4::overlay_codegen_config_hash(g), folder_text, sizeof folder_text))
        throw std::runtime_error("the cache folder's path is too long");
    const fs::path folder = folder_text;
    fs::create_directories(folder);
    unsigned ok = 0, failed = 0, skipped = 0;
    for (const ovlcompile::CaptureWindow& w : ovlcompile::parse_capture_store(read_all(o.captures))) {
        const std::vector<ovlcompile::FunctionSpan> spans = ovlcompile::find_functions(w);
        if (spans.empty()) {
            ++skipped;
            continue;
        }
        gencode::EmittedOverlay e;
        try {
            e = gencode::emit_overlay(ovlcompile::window_program(w, spans));
        } catch (const std::exception& ex) {
            std::printf("vandrel-ovlc: window 0x%08X: %s\n", w.load_addr, ex.what());
            ++failed;
            continue;
        }
        if (fs::exists(folder / (e.stem + ".so"))) {
            ++skipped;
            continue;
        }
        if (!compile(o, folder, e)) {
            ++failed;
            continue;
        }
        ++ok;
        std::printf("PSX_SHARD_PUBLISHED %s\n", (folder / (e.stem + ".so")).c_str());
        std::fflush(stdout);
    }
    std::printf("PSX_SHARD_RESULT ok=%u failed=%u skipped=%u\n", ok, failed, skipped);
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::printf("vandrel-ovlc: %s\n", e.what());
        return 1;
    }
}
