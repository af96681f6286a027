// The decoder's registers, its command words and parameter collection.
#include <cstdlib>
#include <cstring>

#include "core/psx_cycles.h"
#include "devices/mdec_internal.h"

// Turns words written to the data port into commands and answers register reads. A word that
// arrives while no parameters are owed goes to start_command, which works out how many halfwords
// must follow; later words fill params until that count is met, and mdec_execute_command then runs
// at once and leaves the device idle. All of it works on g_mdec, which the DMA and decode code
// change too. Status is built afresh from it at each read.
MdecState g_mdec;
uint32_t g_mdec_decode_count;
int64_t mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;

enum : uint32_t {
    CONTROL_RESET = 1u << 31,
    CONTROL_DMA_IN = 1u << 30,
    CONTROL_DMA_OUT = 1u << 29,
    IDLE_BLOCK = 4,
    IDLE_DEPTH = 3,
    CYCLES_PER_10MS = 338688,
    CYCLES_PER_5MS = 169344,
};

// Doubles the capacity, counted in elements, until need fits: from 0 with initial 64, a need of
// 200 gives 64, 128, 256. On failure *buf and *cap stay as they were. initial must not be 0, or
// the doubling would never end.
int mdec_grow(void** buf, uint32_t* cap, uint64_t need, uint32_t elem, uint32_t initial) {
    if (need <= *cap) return 1;
    uint64_t n = *cap ? *cap : initial;
    while (n < need) n *= 2;
    if (n > 0xFFFFFFFFu) return 0;
    void* p = std::realloc(*buf, n * elem);
    if (!p) return 0;
    *buf = p;
    *cap = static_cast<uint32_t>(n);
    return 1;
}

// Everything but the buffers (whose contents then count as empty) and the tables.
static void reset_keeping_tables() {
    MdecState& m = g_mdec;
    MdecState kept = m;
    std::memset(&m, 0, sizeof m);
    // The memset wiped the pointers to the heap buffers, so they come back from the copy together
    // with their capacities.
    m.params = kept.params;
    m.params_cap = kept.params_cap;
    m.output = kept.output;
    m.output_cap = kept.output_cap;
    std::memcpy(m.quant_luma, kept.quant_luma, sizeof m.quant_luma);
    std::memcpy(m.quant_chroma, kept.quant_chroma, sizeof m.quant_chroma);
    std::memcpy(m.scale, kept.scale, sizeof m.scale);
    m.output_depth = IDLE_DEPTH;
    m.current_block = IDLE_BLOCK;
}

void mdec_init() {
    reset_keeping_tables();
    std::memset(g_mdec.quant_luma, 1, sizeof g_mdec.quant_luma);
    std::memset(g_mdec.quant_chroma, 1, sizeof g_mdec.quant_chroma);
    std::memset(g_mdec.scale, 0, sizeof g_mdec.scale);
    mdec_debug_clear();
    g_mdec_decode_count = 0;
    mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;
    mdec_self_test();
    mdec_port_install();
}

uint32_t mdec_expected_halfwords(uint32_t command) {
    switch (command >> 29) {
    // The low 16 bits count words, so 0x30000020 asks for 32 words, or 64 halfwords.
    case 1: return (command & 0xFFFFu) * 2;
    case 2: return (command & 1u) ? 64 : 32;
    case 3: return 64;
    default: return 0;
    }
}

static void start_command(uint32_t word) {
    MdecState& m = g_mdec;
    m.command = word;
    m.current_block = IDLE_BLOCK;
    m.input_full = 0;
    m.output_bit15 = (word >> 25) & 1;
    m.output_signed = (word >> 26) & 1;
    m.output_depth = (word >> 27) & 3;
    m.input_count = 0;
    m.expected_halfwords = mdec_expected_halfwords(word);
    m.busy = m.expected_halfwords != 0;
    if (m.busy && !mdec_grow_params(m.expected_halfwords)) {
        m.busy = 0;
        m.expected_halfwords = 0;
    }
}

static uint8_t param_byte(uint32_t i) { return static_cast<uint8_t>(static_cast<uint16_t>(g_mdec.params[i >> 1]) >> (8 * (i & 1))); }

void mdec_execute_command() {
    MdecState& m = g_mdec;
    mdec_trace(MDEC_EV_CMD_DONE, m.command);
    switch (m.command >> 29) {
    case 1: mdec_execute_decode(); break;
    case 2:
        for (uint32_t i = 0; i < 64; ++i) m.quant_luma[i] = param_byte(i);
        // Without bit 0 only 32 halfwords came in, so chroma copies the luma table, which must be
        // filled first.
        for (uint32_t i = 0; i < 64; ++i) m.quant_chroma[i] = (m.command & 1u) ? param_byte(64 + i) : m.quant_luma[i];
        break;
    case 3:
        // Stored transposed and without the low three bits: parameter 10 lands at index 17.
        for (uint32_t i = 0; i < 64; ++i) m.scale[((i & 7) << 3) | (i >> 3)] = static_cast<int16_t>(m.params[i] >> 3);
        break;
    default: break;
    }
    // Cleared only now, since the decode takes its length from input_count.
    m.expected_halfwords = 0;
    m.input_count = 0;
    m.busy = 0;
}

void mdec_write_data(uint32_t word) {
    MdecState& m = g_mdec;
    if (!(m.busy && m.input_count < m.expected_halfwords)) {
        start_command(word);
        mdec_trace(MDEC_EV_CMD_BEGIN, word);
        return;
    }
    m.params[m.input_count++] = static_cast<int16_t>(word & 0xFFFFu);
    if (m.input_count < m.expected_halfwords) m.params[m.input_count++] = static_cast<int16_t>(word >> 16);
    if (m.input_count >= m.expected_halfwords) mdec_execute_command();
}

static uint32_t status_word() {
    const MdecState& m = g_mdec;
    const bool pending = mdec_output_pending();
    const bool all_in = mdec_all_params_in();
    uint32_t s = 0;
    if (!pending) s |= 1u << 31;
    if (pending || all_in) s |= 1u << 30;
    if (m.busy) s |= 1u << 29;
    if (m.enable_dma_in && !pending && !all_in) s |= 1u << 28;
    if (m.enable_dma_out && pending) s |= 1u << 27;
    s |= static_cast<uint32_t>(m.output_depth & 3) << 25;
    s |= static_cast<uint32_t>(m.output_signed & 1) << 24;
    s |= static_cast<uint32_t>(m.output_bit15 & 1) << 23;
    s |= static_cast<uint32_t>(m.current_block & 7) << 16;
    // With 64 halfwords expected and 2 in, (65 - 2) >> 1 is 31 words, reported as 30. The longest
    // decode command gives 0xFFFE, so the count stays out of the block field above it.
    if (m.busy && m.input_count < m.expected_halfwords)
        s |= ((m.expected_halfwords + 1 - m.input_count) >> 1) - 1;  // words still missing, minus one
    else
        s |= 0xFFFFu;
    return s;
}

uint32_t mdec_read(uint32_t address) {
    if ((address & 7) == 0) return mdec_dma_read_word();
    g_mdec.last_status = status_word();
    return g_mdec.last_status;
}

void mdec_write(uint32_t address, uint32_t value) {
    if ((address & 7) == 0) {
        mdec_write_data(value);
        return;
    }
    if (value & CONTROL_RESET) {
        reset_keeping_tables();
        mdec_trace(MDEC_EV_RESET, value);
    }
    // Taken after the reset, which zeroes both flags, so one write can reset and enable.
    g_mdec.enable_dma_in = (value & CONTROL_DMA_IN) != 0;
    g_mdec.enable_dma_out = (value & CONTROL_DMA_OUT) != 0;
    mdec_trace(MDEC_EV_CTRL_WRITE, value);
}

uint32_t mdec_get_decode_count() { return g_mdec_decode_count; }

int64_t mdec_color_age_cycles() {
    const int64_t last = mdec_last_color_decode_cycle;
    // Tested before the unsigned subtraction, which would wrap if the clock stood before the last
    // decode.
    if (last < 0 || psx_cycle_count < static_cast<uint64_t>(last)) return -1;
    return static_cast<int64_t>(psx_cycle_count - static_cast<uint64_t>(last));
}

int mdec_recently_active(uint32_t n) {
    const int64_t age = mdec_color_age_cycles();
    // For n = 2 the limit is 846720 cycles. The 64-bit product keeps a large n from wrapping, and
    // an age of -1 counts as inactive.
    return age >= 0 && static_cast<uint64_t>(age) <= uint64_t{n} * CYCLES_PER_10MS + CYCLES_PER_5MS;
}
