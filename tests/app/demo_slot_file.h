// A slot file the program saved, taken apart and put together again: the
// tests alter real states the demo saves (a register, a word of RAM) and
// write them back with a right check record, so that only what was altered
// differs.
#pragma once
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "disc/crc32.h"
#include "tests/app/vandrel_install.h"

namespace demo_slot {

struct StateSection {
    uint32_t id;
    std::vector<uint8_t> bytes;  // uncompressed
};

inline uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void append32(std::vector<uint8_t>& out, uint32_t v) {
    out.resize(out.size() + 4);
    put32(&out[out.size() - 4], v);
}

// A slot file taken apart: the 36-byte header and the sections, inflated.
struct SlotFile {
    std::vector<uint8_t> header;
    std::vector<StateSection> sections;

    static SlotFile parse(const std::string& bytes) {
        SlotFile f;
        const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
        EXPECT_GT(bytes.size(), 48u);
        if (bytes.size() <= 48) return f;
        f.header.assign(d, d + 36);
        const uint32_t count = get32(d + 28);
        size_t pos = 36;
        for (uint32_t n = 0; n < count && pos + 16 <= bytes.size() - 12; ++n) {
            const uint32_t id = get32(d + pos), flag = get32(d + pos + 4);
            const size_t len = get32(d + pos + 8);  // a slot file's payloads are far below 4 GiB
            pos += 16;
            StateSection s{id, {}};
            if (flag == 1) {
                uLongf want = get32(d + pos);
                s.bytes.resize(want);
                EXPECT_EQ(uncompress(s.bytes.data(), &want, d + pos + 4, uLong(len - 4)), Z_OK) << id;
            } else {
                s.bytes.assign(d + pos, d + pos + len);
            }
            pos += len;
            f.sections.push_back(std::move(s));
        }
        EXPECT_EQ(f.sections.size(), size_t(count));
        return f;
    }
    StateSection* find(uint32_t id) {
        for (StateSection& s : sections)
            if (s.id == id) return &s;
        ADD_FAILURE() << "no section " << id;
        return &sections.front();
    }
    // Raw sections and the check record the program writes after them.
    std::string bytes() const {
        std::vector<uint8_t> out = header;
        put32(&out[28], uint32_t(sections.size()));
        for (const StateSection& s : sections) {
            append32(out, s.id);
            append32(out, 0);
            append32(out, uint32_t(s.bytes.size()));
            append32(out, 0);
            out.insert(out.end(), s.bytes.begin(), s.bytes.end());
        }
        const uint32_t body = uint32_t(out.size());
        append32(out, 0x43545350u);
        append32(out, body);
        append32(out, crc32_compute(out.data(), body));
        return std::string(out.begin(), out.end());
    }
};

// The slot files of the demo (entry 800102E0) in the BIOS's folder.
inline std::string slot_path(const VandrelInstall& v, int slot) {
    char name[64];
    std::snprintf(name, sizeof name, "/openbios/state_800102E0_slot%02d.pst", slot);
    return v.inst() + name;
}

// Slots 1 to N: the state the demo saved in slot 0, each altered by one
// case's `alter`. False when slot 0 does not hold the whole state.
template <class Case>
bool write_altered_slots(const VandrelInstall& v, const std::vector<Case>& cases) {
    const SlotFile good = SlotFile::parse(read_file(slot_path(v, 0)));
    if (good.sections.size() != 17u) return false;
    for (size_t i = 0; i < cases.size(); ++i) {
        SlotFile f = good;
        cases[i].alter(f);
        write_file(slot_path(v, int(i) + 1), f.bytes());
    }
    return true;
}

}  // namespace demo_slot
