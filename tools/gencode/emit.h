// Emitters of the generated form: functions, dispatch tables and BIOS records.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/gencode/program.h"

namespace gencode {

struct Emitted {
    std::string full;      // generated functions
    std::string dispatch;  // tables (and for the BIOS, the image records)
};

// lockstep_hooks: each block calls the lockstep verifiers' leader hook first.
Emitted emit_game(const Program& p, const std::string& name, bool lockstep_hooks = false);
// rom: the ROM image the BIOS code was compiled from (its records are computed from it).
Emitted emit_bios(const Program& p, const std::string& name, const std::vector<uint8_t>& rom);

}  // namespace gencode

namespace gencode {

// The overlay form: one C99 source of a compiled-overlay library (the exported
// contract and every function of the program) and its ".ranges" manifest,
// keyed by the region base and the checksum of the loaded image.
struct EmittedOverlay {
    std::string source;
    std::string manifest;
    std::string stem;  // "<region base>_<image checksum>"
};
EmittedOverlay emit_overlay(const Program& p);

}  // namespace gencode
