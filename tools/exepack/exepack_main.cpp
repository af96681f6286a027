// exepack IN.elf OUT.exe [--stack ADDRESS]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/file_atomic.h"
#include "platform/value_text.h"
#include "tools/exepack/exepack.h"

static int usage() {
    std::fprintf(stderr, "usage: exepack IN.elf OUT.exe [--stack ADDRESS]\n");
    return 2;
}

int main(int argc, char** argv) {
    // The stack option is accepted only behind both file names, which makes five arguments with
    // the program name.
    if (argc != 3 && argc != 5) return usage();
    ExepackOptions options;
    if (argc == 5) {
        if (std::string(argv[3]) != "--stack") return usage();
        char* end = nullptr;
        // Base 0 lets the prefix choose the base: 0x801FFF00 is read as hexadecimal, and a leading
        // 0 alone means octal. The limit below matters where unsigned long has 64 bits.
        unsigned long v = std::strtoul(argv[4], &end, 0);
        if (!*argv[4] || *end || v > 0xFFFFFFFFul) return usage();
        options.stack_base = static_cast<uint32_t>(v);
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "exepack: cannot open %s\n", value_shown(argv[1]).c_str());
        return 1;
    }
    std::vector<uint8_t> elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> exe;
    std::string error;
    if (!exepack_elf_to_exe(elf, options, exe, error)) {
        std::fprintf(stderr, "exepack: %s: %s\n", value_shown(argv[1]).c_str(), error.c_str());
        return 1;
    }
    // Reached only once packing has succeeded, so an ELF that cannot be packed leaves an existing
    // output file alone.
    if (!platform_write_file_atomic(argv[2], exe.data(), exe.size())) {
        std::fprintf(stderr, "exepack: cannot write %s\n", value_shown(argv[2]).c_str());
        return 1;
    }
    return 0;
}
