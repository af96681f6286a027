// Functions of captured code: from each entry the code is followed until an
// exit (a register jump or a jump out of the body) lies past every branch
// target seen, so loops and forward branches stay inside.
#include <algorithm>
#include <cstdio>

#include "tools/ovlcompile/ovlcompile.h"

namespace ovlcompile {
namespace {

using gencode::Insn;
using gencode::Op;

bool word_at(const CaptureWindow& w, uint32_t addr, uint32_t* out) {
    if (addr < w.load_addr || addr - w.load_addr + 4 > w.bytes.size()) return false;
    const uint8_t* p = w.bytes.data() + (addr - w.load_addr);
    *out = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return true;
}

// A seed just after a call and its delay slot is where a callee returned to.
bool return_address(const CaptureWindow& w, uint32_t seed) {
    uint32_t word = 0;
    if (!word_at(w, seed - 8, &word)) return false;
    const Op op = gencode::decode(word, seed - 8).op;
    return op == Op::JAL || op == Op::JALR || op == Op::BLTZAL || op == Op::BGEZAL;
}

bool span_of(const CaptureWindow& w, uint32_t entry, uint32_t limit, FunctionSpan* out) {
    uint32_t reach = entry;  // the furthest branch target inside the body so far
    for (uint32_t a = entry; a + 8 <= limit; a += 4) {
        uint32_t word = 0;
        if (!word_at(w, a, &word)) return false;
        const Insn in = gencode::decode(word, a);
        if (in.op == Op::INVALID) return false;
        const bool forward = in.target > a && in.target < limit;
        if ((gencode::is_branch(in.op) || in.op == Op::J) && in.target >= entry && in.target < limit)
            reach = std::max(reach, in.target);
        const bool exits = in.op == Op::JR || (in.op == Op::J && !forward);
        if (exits && a >= reach) {
            *out = {entry, a + 8};
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<FunctionSpan> find_functions(const CaptureWindow& w) {
    std::vector<uint32_t> entries;
    for (uint32_t s : w.seeds)
        if (!(s & 3) && !return_address(w, s)) entries.push_back(s);
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    std::vector<FunctionSpan> spans;
    const uint32_t window_end = w.load_addr + static_cast<uint32_t>(w.bytes.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!spans.empty() && entries[i] < spans.back().end) continue;  // inside the previous body
        const uint32_t limit = i + 1 < entries.size() ? entries[i + 1] : window_end;
        FunctionSpan span;
        if (span_of(w, entries[i], limit, &span)) spans.push_back(span);
    }
    return spans;
}

gencode::Program window_program(const CaptureWindow& w, const std::vector<FunctionSpan>& spans) {
    gencode::ElfImage elf;
    gencode::ElfSegment seg;
    seg.vaddr = seg.paddr = w.load_addr;
    seg.memsz = static_cast<uint32_t>(w.bytes.size());
    seg.data = w.bytes;
    seg.exec = true;
    elf.entry = spans.empty() ? w.load_addr : spans.front().start;
    elf.segments.push_back(std::move(seg));
    elf.exec_sections.push_back({w.load_addr, w.load_addr + static_cast<uint32_t>(w.bytes.size())});
    for (const FunctionSpan& s : spans) {
        char name[16];
        std::snprintf(name, sizeof name, "ovl_%08X", s.start);
        elf.symbols.push_back({name, s.start, s.end - s.start, true, true});
    }
    return gencode::build_program(std::move(elf), gencode::SideOptions{});
}

}  // namespace ovlcompile
