/*
 * Turns a guest ELF image and its side file into the Program the generator works from.
 * read_side_file parses the directives but leaves symbol names as text, and build_program resolves
 * them against the ELF. It collects the functions in ascending address order, attaches aliases and
 * flags, and only then splits the bodies into blocks, because an alias also starts a block. The
 * address methods of Program rely on the region chosen for each function there. Input that fails a
 * check throws std::runtime_error.
 */
#include "tools/gencode/program.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace gencode {
namespace {

uint32_t parse_number(const std::string& s, const std::string& where) {
    try {
        size_t used = 0;
        // Base 0 lets the prefix pick the radix: 0x10 is 16, 010 is 8. The throw below lands in
        // this function's own catch, so syntax, range and trailing characters all give one
        // message.
        unsigned long v = std::stoul(s, &used, 0);
        if (used != s.size() || v > 0xFFFFFFFFul) throw std::invalid_argument(s);
        return (uint32_t)v;
    } catch (const std::exception&) {
        throw std::runtime_error(where + ": not a number: " + s);
    }
}

uint32_t resolve(const ElfImage& elf, const std::string& s, const std::string& where) {
    // Symbols come first, so a misspelt name ends up reported as "not a number".
    if (const ElfSymbol* sym = elf.find(s)) return sym->value;
    return parse_number(s, where);
}

bool is_copied(const ElfImage& elf, uint32_t run) { return elf.stored_address(run) != run; }

}  // namespace

SideOptions read_side_file(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error(path + ": cannot open");
    SideOptions o;
    std::string line;
    for (int n = 1; std::getline(in, line); n++) {
        // Cuts at the first '#' wherever it stands; a line left blank is skipped but still counted
        // for messages.
        if (size_t h = line.find('#'); h != std::string::npos) line.resize(h);
        std::istringstream ls(line);
        std::string key, val;
        if (!(ls >> key)) continue;
        std::string where = path + ":" + std::to_string(n);
        if (!(ls >> val)) throw std::runtime_error(where + ": " + key + " needs a value");
        if (key == "form") {
            if (val != "game" && val != "bios") throw std::runtime_error(where + ": form is game or bios");
            o.bios = val == "bios";
        } else if (key == "alias") o.aliases.push_back(val);
        else if (key == "plain") o.plains.push_back(val);
        else if (key == "stub") o.stubs.push_back(val);
        else if (key == "restore_escape") o.restore_escapes.push_back(val);
        else if (key == "prefix") o.prefix = val;
        else if (key == "image_id") o.image_id = val;
        else if (key == "bundled") o.bundled = (int)parse_number(val, where);
        else if (key == "shell") o.shell_ram = parse_number(val, where);
        else if (key == "shell_entry") o.shell_entry = parse_number(val, where);
        else if (key == "deliver_event_ret") o.deliver_event_ret_at = val;
        else throw std::runtime_error(where + ": unknown directive " + key);
    }
    return o;
}

bool Function::has_block(uint32_t a) const {
    // Needs the blocks in ascending order. An address in the middle of a block gives false.
    auto it = std::lower_bound(blocks.begin(), blocks.end(), a, [](const Block& b, uint32_t x) { return b.start < x; });
    return it != blocks.end() && it->start == a;
}

const Function* Program::function_at(uint32_t start) const {
    for (const Function& f : functions)
        if (f.start == start) return &f;
    return nullptr;
}

bool Program::in_shell(uint32_t a) const {
    if (!side.shell_ram) return false;
    // Subtracting before comparing avoids a wrap in vaddr + memsz. The mask drops the segment
    // bits, so 0x80030000 and 0xA0030000 count as the same place.
    for (const ElfSegment& s : elf.segments)
        if (a >= s.vaddr && a - s.vaddr < s.memsz) return (s.vaddr & 0x1FFFFFFFu) == (side.shell_ram & 0x1FFFFFFFu);
    return false;
}

uint32_t Program::trap_address(const Function& f, uint32_t run) const {
    // Copied code is reported where it is stored, in the uncached window: stored address
    // 0x1FC10000 gives 0xBFC10000.
    if (f.region == Region::Kernel || f.region == Region::Shell)
        return 0xA0000000u | (elf.stored_address(run) & 0x1FFFFFFFu);
    return run;
}

uint32_t Program::name_address(const Function& f, uint32_t run) const {
    switch (f.region) {
    case Region::Game: return run;
    case Region::Shell: return elf.stored_address(run) & 0x1FFFFFFFu;
    // Kernel code is named by where it runs, unlike in trap_address: 0x80000500 becomes 0x500.
    default: return run & 0x1FFFFFFFu;
    }
}

namespace {

void split_blocks(const ElfImage& elf, Function& f) {
    for (uint32_t a = f.start; a < f.end; a += 4) {
        uint32_t w = 0;
        if (!elf.read_word(a, &w)) throw std::runtime_error(f.symbol + ": code outside the loaded segments");
        f.insns.push_back(decode(w, a));
    }
    // Blocks start at the entry, at aliases, behind each delay slot and at direct targets inside
    // the body. With a body of 0x1000 to 0x1018 and a branch at 0x1004 to 0x1010, the leaders are
    // 0x1000, 0x100C and 0x1010, giving blocks of 3, 1 and 2 instructions.
    std::set<uint32_t> leaders{f.start};
    std::set<uint32_t> slots;
    for (uint32_t a : f.aliases) leaders.insert(a);
    for (const Insn& in : f.insns) {
        if (!is_transfer(in.op)) continue;
        slots.insert(in.addr + 4);
        if (in.addr + 4 >= f.end) throw std::runtime_error(f.symbol + ": transfer without its delay slot");
        if (in.addr + 8 < f.end) leaders.insert(in.addr + 8);
        bool direct = is_branch(in.op) || in.op == Op::J;
        if (direct && in.target >= f.start && in.target < f.end) leaders.insert(in.target);
    }
    // Checked after the whole scan, since a later backward branch can target an earlier slot. A
    // slot belongs to its transfer's block.
    for (uint32_t l : leaders)
        if (slots.count(l)) throw std::runtime_error(f.symbol + ": a block starts in a delay slot");
    for (const Insn& in : f.insns)
        if (slots.count(in.addr) && is_transfer(in.op))
            throw std::runtime_error(f.symbol + ": a transfer in a delay slot");
    std::vector<uint32_t> ls(leaders.begin(), leaders.end());
    for (size_t i = 0; i < ls.size(); i++) {
        Block b;
        b.start = ls[i];
        uint32_t stop = i + 1 < ls.size() ? ls[i + 1] : f.end;
        b.count = (stop - b.start) / 4;
        for (uint32_t a = b.start; a < stop; a += 4)
            if (f.insns[(a - f.start) / 4].op == Op::MTC0) b.has_mtc0 = true;
        f.blocks.push_back(b);
    }
}

}  // namespace

Program build_program(ElfImage elf, SideOptions side) {
    Program p;
    p.side = std::move(side);
    p.elf = std::move(elf);
    // The parameter is moved from by now; the symbol pointers below refer to p.elf.
    const ElfImage& e = p.elf;
    auto in_exec = [&](uint32_t a) {
        for (auto [lo, hi] : e.exec_sections)
            if (a >= lo && a < hi) return true;
        return false;
    };
    std::map<uint32_t, const ElfSymbol*> funcs;
    // The first symbol at an address names the function; later ones there are dropped. The map's
    // ascending order is what the overlap check relies on.
    for (const ElfSymbol& s : e.symbols)
        if (s.func && s.size > 0 && in_exec(s.value) && !funcs.count(s.value)) funcs[s.value] = &s;
    uint32_t prev_end = 0;
    for (auto [addr, sym] : funcs) {
        if (addr & 3) throw std::runtime_error(sym->name + ": misaligned function");
        if (addr < prev_end) throw std::runtime_error(sym->name + ": overlaps the function before it");
        Function f;
        f.symbol = sym->name;
        f.start = addr;
        // Rounds down to whole instructions: a size of 0x16 becomes 0x14.
        f.end = addr + (sym->size & ~3u);
        prev_end = f.end;
        if (!p.side.bios) f.region = Region::Game;
        else if (!is_copied(e, addr)) f.region = Region::Rom;
        else {
            // The segment that holds the function decides: the shell or the kernel.
            f.region = p.in_shell(addr) ? Region::Shell : Region::Kernel;
        }
        p.functions.push_back(std::move(f));
    }
    // Hands out pointers into p.functions, so the vector must not grow from here on.
    auto owner = [&](uint32_t a) -> Function* {
        for (Function& f : p.functions)
            if (a >= f.start && a < f.end) return &f;
        return nullptr;
    };
    for (const std::string& s : p.side.aliases) {
        uint32_t a = resolve(e, s, "alias " + s);
        Function* f = owner(a);
        // The start is an entry already, and split_blocks indexes whole words, so an alias must be
        // an aligned address past the start.
        if (!f || a == f->start || (a & 3)) throw std::runtime_error("alias " + s + ": not inside a function body");
        f->aliases.push_back(a);
    }
    for (const std::string& s : p.side.plains) {
        Function* f = owner(resolve(e, s, "plain " + s));
        if (!f) throw std::runtime_error("plain " + s + ": not a function");
        f->plain = true;
    }
    for (const std::string& s : p.side.restore_escapes) {
        Function* f = owner(resolve(e, s, "restore_escape " + s));
        if (!f) throw std::runtime_error("restore_escape " + s + ": not a function");
        f->restore_escape = true;
    }
    for (Function& f : p.functions) {
        std::sort(f.aliases.begin(), f.aliases.end());
        split_blocks(e, f);
    }
    if (!p.side.deliver_event_ret_at.empty())
        p.side.deliver_event_ret = resolve(e, p.side.deliver_event_ret_at, "deliver_event_ret " + p.side.deliver_event_ret_at);
    for (const std::string& s : p.side.stubs) p.stubs.push_back(resolve(e, s, "stub " + s));
    std::sort(p.stubs.begin(), p.stubs.end());
    p.stubs.erase(std::unique(p.stubs.begin(), p.stubs.end()), p.stubs.end());
    if (!p.functions.empty()) {
        p.text_lo = p.functions.front().start & 0x1FFFFFFFu;
        // The end is exclusive and the window inclusive: an end of 0x80012000 gives 0x11FFF.
        p.text_hi = (p.functions.back().end - 1) & 0x1FFFFFFFu;
    }
    return p;
}

}  // namespace gencode
