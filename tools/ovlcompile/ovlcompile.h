// The pieces of the stand-in overlay recompiler: the windows of a capture
// store, and the functions found in a window from its entry points.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/gencode/program.h"

namespace ovlcompile {

struct CaptureWindow {
    uint32_t load_addr = 0;  // KSEG0 form
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> seeds;  // addresses control entered through the dispatcher
};

// Reads the windows of a capture store's text; throws std::runtime_error on
// text that is not one.
std::vector<CaptureWindow> parse_capture_store(const std::string& text);

struct FunctionSpan {
    uint32_t start = 0, end = 0;  // [start, end)
};

// Functions that begin at the window's entry seeds (return addresses left
// out), each ending at the last exit past every branch into it. Seeds whose
// code cannot be followed are left out.
std::vector<FunctionSpan> find_functions(const CaptureWindow& w);

// The window as a program of the generator, one function per span.
gencode::Program window_program(const CaptureWindow& w, const std::vector<FunctionSpan>& spans);

}  // namespace ovlcompile
