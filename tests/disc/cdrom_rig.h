// Drives the CD-ROM controller as the guest does: port writes and reads, time
// through cdrom_advance in event-exact steps as the scheduler makes them, and
// interrupt line 2 read from the real interrupt controller. Disc images are
// written at test time with recognisable sector contents.
#pragma once
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "disc/cdrom.h"
#include "tests/disc/disc_fixture.h"
#include "tools/discmaker/cd_sector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace cdrig {

constexpr uint32_t k_port0 = 0x1F801800u, k_port1 = 0x1F801801u, k_port2 = 0x1F801802u, k_port3 = 0x1F801803u;
constexpr uint32_t k_cd_line = 1u << 2;

// User data of sector `lba` in the fixture images.
inline std::string user_bytes(uint32_t lba) { return pattern_bytes(2048, lba * 7 + 1); }

// A raw Mode 2 Form 1 image of `sectors` frames.
inline std::string raw_image(uint32_t sectors) {
    std::string out(size_t(sectors) * k_cd_frame_bytes, '\0');
    for (uint32_t i = 0; i < sectors; ++i) {
        const std::string u = user_bytes(i);
        cd_encode_mode2_form1(i, reinterpret_cast<const uint8_t*>(u.data()), k_cd_submode_data,
                              reinterpret_cast<uint8_t*>(out.data()) + size_t(i) * k_cd_frame_bytes);
    }
    return out;
}

// A 2,048-byte-per-sector image of `sectors` sectors.
inline std::string cooked_image(uint32_t sectors) {
    std::string out;
    for (uint32_t i = 0; i < sectors; ++i) out += user_bytes(i);
    return out;
}

inline void write_port(uint32_t port, uint8_t v) { cdrom_write(port, v); }
inline uint8_t read_port(uint32_t port) { return uint8_t(cdrom_read(port)); }
inline void select(uint8_t index) { write_port(k_port0, index); }

inline void command(uint8_t cmd, std::initializer_list<uint8_t> params = {}) {
    select(0);
    for (uint8_t p : params) write_port(k_port2, p);
    write_port(k_port1, cmd);
}

inline uint8_t irq_number() {
    select(1);
    return read_port(k_port3) & 7;
}

inline void ack(uint8_t bits = 0x1F) {
    select(1);
    write_port(k_port3, bits);
}

inline std::vector<uint8_t> response() {
    std::vector<uint8_t> out;
    while (read_port(k_port0) & 0x20) out.push_back(read_port(k_port1));
    return out;
}

inline bool line_raised() { return (i_stat & k_cd_line) != 0; }
inline void clear_line() { i_stat &= ~k_cd_line; }

// Advances the clock by n cycles, stepping the controller to each of its events.
inline void run_for(uint64_t n) {
    while (n > 0) {
        uint32_t m = cdrom_cycles_to_irq(0xFFFFFFFFu);
        if (m == 0) m = 1;
        uint32_t k = n < m ? uint32_t(n) : m;
        psx_cycle_count += k;
        cdrom_advance(k);
        n -= k;
    }
}

// Runs until interrupt line 2 is raised; returns the cycles it took (limit + 1 when it was not).
inline uint64_t run_until_line(uint64_t limit) {
    const uint64_t start = psx_cycle_count;
    while (!line_raised()) {
        if (psx_cycle_count - start > limit) return limit + 1;
        uint32_t m = cdrom_cycles_to_irq(0xFFFFFFFFu);
        if (m == 0) m = 1;
        uint64_t left = limit + 1 - (psx_cycle_count - start);
        uint32_t k = left < m ? uint32_t(left) : m;
        psx_cycle_count += k;
        cdrom_advance(k);
    }
    return psx_cycle_count - start;
}

// Takes the interrupt as a guest handler would: reads the number and the
// response, acknowledges and clears the line.
struct Answer {
    uint8_t irq;
    std::vector<uint8_t> bytes;
};
inline Answer take() {
    Answer a{irq_number(), response()};
    ack();
    clear_line();
    return a;
}

// Reads n bytes of the current sector through the data port.
inline std::vector<uint8_t> read_data(size_t n) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; ++i) out.push_back(read_port(k_port2));
    return out;
}

inline void request_data(bool on) {
    select(0);
    write_port(k_port3, on ? 0x80 : 0x00);
}

inline uint8_t bcd(int n) { return uint8_t((n / 10) * 16 + n % 10); }

inline void setloc_lba(int lba) {
    int a = lba + 150;
    command(0x02, {bcd(a / 4500), bcd((a % 4500) / 75), bcd(a % 75)});
}

// A command whose one answer is taken.
inline void simple(uint8_t cmd, std::initializer_list<uint8_t> params = {}) {
    command(cmd, params);
    run_until_line(100000);
    take();
}

inline void seek_to(int lba) {
    setloc_lba(lba);
    run_until_line(10000);
    take();
}

// Setmode, Setloc and ReadN, with their first answers taken; the stream then runs.
inline void start_read(uint8_t mode, int lba) {
    simple(0x0E, {mode});
    seek_to(lba);
    command(0x06);
    run_until_line(10000);
    take();
}

// The number after "name": in a JSON member list, -1 when absent.
inline long long json_field(const std::string& json, const char* name) {
    const std::string key = std::string("\"") + name + "\":";
    size_t at = json.find(key);
    if (at == std::string::npos) return -1;
    return std::strtoll(json.c_str() + at + key.size(), nullptr, 10);
}

} // namespace cdrig

// A fresh machine with the controller reset; Mount() puts an image in the drive.
class CdromTest : public ::testing::Test {
protected:
    void SetUp() override {
        psx_cycle_count = 0;
        interrupts_init();
        i_stat = 0;
        cdrom_init(nullptr);
    }
    // Leaves the drive empty for a next test in the same process.
    void TearDown() override { cdrom_init(dir_.file("no-such-disc.bin").c_str()); }
    void Mount(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(write_file(dir_.file(name), bytes));
        cdrom_init(dir_.file(name).c_str());
        ASSERT_EQ(cdrom_has_disc(), 1);
    }
    void MountRaw(uint32_t sectors = 64) { Mount("disc.bin", cdrig::raw_image(sectors)); }
    std::string Path(const std::string& name) const { return dir_.file(name); }
    TempDir dir_;
};
