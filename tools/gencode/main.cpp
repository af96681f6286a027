// gencode: translates one guest ELF of ours into generated functions and
// dispatch tables (game form or BIOS form, chosen by its side file).
//   gencode --elf <file> --side <file> --name <name> --out-dir <dir> [--rom <file>] [--lockstep-hooks]
//           [--parts <n>]
//     --parts: the generated functions as <name>_full_0.cpp .. <name>_full_<n-1>.cpp,
//     sources that compile in parallel, in place of <name>_full.cpp
//     --lockstep-hooks: game form only; every block first calls the block-leader
//     hook of the lockstep verifiers (a diagnostic build).
//   gencode --elf <file> --overlay --out-dir <dir> [--side <file>] [--only <symbol>[,<symbol>...]]
//     the overlay form: <base>_<checksum>.c and .ranges of a compiled-overlay
//     library (compile the source with gcc -shared -fPIC into <base>_<checksum>.so);
//     --only takes just the named functions (a shard of a few of a program's functions)
//   gencode --elf <file> --disasm      prints the decoded instructions
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "platform/file_atomic.h"
#include "platform/number_text.h"
#include "tools/gencode/emit.h"
#include "tools/gencode/program.h"

using namespace gencode;

namespace {

void write_file(const std::string& path, const std::string& text) {
    if (!platform_write_file_atomic(path.c_str(), text.data(), text.size()))
        throw std::runtime_error(path + ": cannot write");
}

// A generated source whose text is unchanged keeps its file and its time, so
// the build recompiles only the parts that differ.
void write_source(const std::string& path, const std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (old == text) return;
    }
    write_file(path, text);
}

// Bounds the number of sources of --parts.
constexpr int k_max_parts = 64;

// Drops every function but the comma-separated symbols; each must exist.
void keep_only(Program* p, const std::string& symbols) {
    std::vector<std::string> wanted;
    std::stringstream list(symbols);
    for (std::string s; std::getline(list, s, ',');) {
        if (std::none_of(p->functions.begin(), p->functions.end(), [&](const Function& f) { return f.symbol == s; }))
            throw std::runtime_error("--only: no function " + s);
        wanted.push_back(s);
    }
    p->functions.erase(std::remove_if(p->functions.begin(), p->functions.end(),
                                      [&](const Function& f) {
                                          return std::find(wanted.begin(), wanted.end(), f.symbol) == wanted.end();
                                      }),
                       p->functions.end());
}

int run(int argc, char** argv) {
    std::string elf_path, side_path, name, out_dir, rom_path, only;
    int parts = 0;
    bool disasm = false, lockstep_hooks = false, overlay = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
            return argv[++i];
        };
        if (a == "--elf") elf_path = value();
        else if (a == "--side") side_path = value();
        else if (a == "--name") name = value();
        else if (a == "--out-dir") out_dir = value();
        else if (a == "--rom") rom_path = value();
        else if (a == "--disasm") disasm = true;
        else if (a == "--overlay") overlay = true;
        else if (a == "--only") only = value();
        else if (a == "--lockstep-hooks") lockstep_hooks = true;
        else if (a == "--parts") {
            std::string v = value();
            uint32_t n = 0;
            if (!psx_number_u32(v.c_str(), PSX_NUMBER_C, &n) || n < 1 || n > static_cast<uint32_t>(k_max_parts))
                throw std::runtime_error("--parts " + v + ": not a count from 1 to " + std::to_string(k_max_parts));
            parts = static_cast<int>(n);
        }
        else throw std::runtime_error("unknown argument " + a);
    }
    if (!only.empty() && !overlay) throw std::runtime_error("--only applies to the overlay form");
    if (parts && (overlay || disasm)) throw std::runtime_error("--parts applies to the game and BIOS forms");
    if (elf_path.empty()) throw std::runtime_error("--elf is required");
    ElfImage elf = load_elf(elf_path);
    if (disasm) {
        SideOptions none;
        Program p = build_program(std::move(elf), none);
        for (const Function& f : p.functions)
            for (const Insn& in : f.insns) printf("%08x\t%08x\t%s\n", in.addr, in.word, format_objdump(in).c_str());
        return 0;
    }
    if (overlay) {
        if (out_dir.empty()) throw std::runtime_error("--overlay needs --out-dir");
        Program p = build_program(std::move(elf), side_path.empty() ? SideOptions{} : read_side_file(side_path));
        if (!only.empty()) keep_only(&p, only);
        EmittedOverlay o = emit_overlay(p);
        write_file(out_dir + "/" + o.stem + ".c", o.source);
        write_file(out_dir + "/" + o.stem + ".ranges", o.manifest);
        printf("%s\n", o.stem.c_str());
        return 0;
    }
    if (side_path.empty() || name.empty() || out_dir.empty()) throw std::runtime_error("--side, --name and --out-dir are required");
    Program p = build_program(std::move(elf), read_side_file(side_path));
    Emitted e;
    if (p.side.bios) {
        if (lockstep_hooks) throw std::runtime_error("--lockstep-hooks applies to the game form only");
        std::ifstream in(rom_path, std::ios::binary);
        if (!in) throw std::runtime_error("the BIOS form needs --rom <image>");
        std::vector<uint8_t> rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        e = emit_bios(p, name, rom);
    } else {
        e = emit_game(p, name, lockstep_hooks);
    }
    if (parts) {
        std::vector<std::string> sources = split_full(e, static_cast<size_t>(parts));
        for (size_t i = 0; i < sources.size(); i++)
            write_source(out_dir + "/" + name + "_full_" + std::to_string(i) + ".cpp", sources[i]);
    } else {
        write_source(out_dir + "/" + name + "_full.cpp", e.full);
    }
    write_source(out_dir + "/" + name + "_dispatch.cpp", e.dispatch);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        fprintf(stderr, "gencode: %s\n", e.what());
        return 1;
    }
}
