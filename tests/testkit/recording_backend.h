// A renderer backend that logs every call it receives, for tests of the GPU
// core. It draws nothing; vram_read and vram_write act on the VRAM array handed
// to init, so mask checks against VRAM behave as with a real backend.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct GpuRendererBackend;

struct RecordedCall {
    std::string op;               // slot name, e.g. "draw_line"
    std::vector<double> args;     // numeric arguments in order (pointers left out)
    std::vector<uint16_t> pixels; // vram_transfer_in: the rectangle's pixels
};

// The table with every slot filled, or with the optional slots null.
const GpuRendererBackend* recording_backend();
const GpuRendererBackend* recording_backend_without_optional();

std::vector<RecordedCall>& recording_log();
void recording_clear();
size_t recording_count(const char* op);
// Slot names in call order, optionally only those listed.
std::vector<std::string> recording_ops(const std::vector<std::string>& only = {});
// The last call of op, or null.
const RecordedCall* recording_last(const char* op);
