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
    // `full` cut where a translation unit may end: its opening (includes and
    // the declarations of every function), then one piece per guest function
    // with its entry wrappers, in address order (the stubs last, together).
    std::string opening;
    std::vector<std::string> pieces;
};

// lockstep_hooks: each block calls the lockstep verifiers' leader hook first.
Emitted emit_game(const Program& p, const std::string& name, bool lockstep_hooks = false);
// rom: the ROM image the BIOS code was compiled from (its records are computed from it).
Emitted emit_bios(const Program& p, const std::string& name, const std::vector<uint8_t>& rom);

// `full` as `parts` sources that compile apart and link to the same code: each
// is the opening and a run of consecutive pieces, so that neighbours (which
// fall into one another) stay together; the runs are cut so that the costliest
// source is as cheap as it can be. The compiler's time grows faster than a
// function's length: a piece costs its length plus its square over 88,000.
// A piece is never cut: with few pieces the last sources hold the opening
// alone. The sources come costliest first (a build starts the longest first).
std::vector<std::string> split_full(const Emitted& e, size_t parts);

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
