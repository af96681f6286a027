// The guest program of the peer benchmark (bench/bench_peer.cpp): passes of
// the CPU mix (bench_cpu.S) over a 256-byte buffer, each folded into a result
// word by a function that keeps its working set on the stack. The same work
// runs on one of two areas, which differ only in where they lie:
//   0 "mix":    the buffer, the result words and the stack on pages of their own;
//   1 "shared": all of them in the 4 KiB page of the code that stores into
//               them, as a game's globals and stack share pages with its code.
// The caller sets sp to the chosen area's stack (peer_own_stack_top or
// peer_shared_stack_top, from the linker script) and calls peer_run.
#include <stdint.h>

uint32_t cpu_mix(uint8_t* buffer);

struct PeerArea {
    uint8_t buffer[256];
    uint32_t acc;     // rotated and folded once per pass
    uint32_t passes;  // passes done
};

// The linker scripts place the two sections (and the stacks behind them).
struct PeerArea peer_own_area __attribute__((section(".peer_own")));
struct PeerArea peer_shared_area __attribute__((section(".peer_shared")));

// Result words: the accumulated word, the passes, the last pass's CRC and its fold.
uint32_t peer_results[4] __attribute__((section(".peer_own")));

// Eight lanes on the stack, each rotated and added over the buffer's words.
static uint32_t __attribute__((noinline)) fold(const uint8_t* buffer, uint32_t crc) {
    volatile uint32_t lanes[8];
    for (uint32_t i = 0; i < 8; ++i) lanes[i] = crc ^ (i * 0x9E3779B9u);
    const uint32_t* words = (const uint32_t*)buffer;
    for (uint32_t i = 0; i < 64; ++i) {
        uint32_t l = lanes[i & 7];
        lanes[i & 7] = ((l << 3) | (l >> 29)) + words[i];
    }
    uint32_t x = 0;
    for (uint32_t i = 0; i < 8; ++i) x ^= lanes[i];
    return x;
}

uint32_t peer_run(uint32_t program, uint32_t passes) {
    struct PeerArea* area = program ? &peer_shared_area : &peer_own_area;
    uint32_t crc = 0, folded = 0;
    area->acc = 0;
    area->passes = 0;
    for (uint32_t i = 0; i < passes; ++i) {
        crc = cpu_mix(area->buffer);
        folded = fold(area->buffer, crc);
        area->acc = ((area->acc << 5) | (area->acc >> 27)) ^ folded;
        area->passes = i + 1;
    }
    peer_results[0] = area->acc;
    peer_results[1] = area->passes;
    peer_results[2] = crc;
    peer_results[3] = folded;
    return area->acc;
}
