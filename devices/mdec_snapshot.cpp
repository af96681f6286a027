// The MDEC section of the machine snapshot: 340 fixed bytes, then the
// parameter halfwords received so far and the output bytes. A section is
// decoded into a staging copy and checked whole before any of it is used.
#include <cstring>
#include <initializer_list>

#include "core/le_bytes.h"
#include "core/psx_cycles.h"
#include "core/pst_cursor.h"
#include "devices/mdec_internal.h"

enum : uint32_t {
    SECTION_VERSION = 1,
    FIXED_BYTES = 340,
    MAX_INPUT_COUNT = 0x400000,
    MAX_OUTPUT_SIZE = 0x800000,
    AGE_NEVER = 1000,  // what a never-decoded or future last decode is saved as
};
constexpr uint64_t MAX_AGE = uint64_t{1} << 40;

namespace {

struct Staged {
    MdecState s;
    uint64_t age;
};

}  // namespace

static uint64_t colour_age() {
    const int64_t last = mdec_last_color_decode_cycle;
    if (last < 0 || psx_cycle_count < static_cast<uint64_t>(last)) return AGE_NEVER;
    return psx_cycle_count - static_cast<uint64_t>(last);
}

static uint8_t* flag_fields(MdecState& s, int i) {
    uint8_t* const f[8] = {&s.output_bit15, &s.output_signed, &s.output_depth, &s.current_block,
                           &s.busy,         &s.input_full,    &s.enable_dma_in, &s.enable_dma_out};
    return f[i];
}

static uint32_t* head_fields(MdecState& s, int i) {
    uint32_t* const f[12] = {&s.command,         &s.expected_halfwords, &s.last_status,         &s.decode_macroblocks,
                             &s.decode_blocks,   &s.decode_stop_reason, &s.decode_input_pos,    &s.decode_input_end,
                             &s.dma_in_words,    &s.dma_out_words,      &s.dma_read_underflows, &s.output_pos};
    return f[i];
}

static void write_section(PstCursor* c) {
    MdecState& m = g_mdec;
    pst_w_u32(c, SECTION_VERSION);
    for (int i = 0; i < 12; ++i) pst_w_u32(c, *head_fields(m, i));
    pst_w_u32(c, 0);  // reserved
    pst_w_u32(c, 0);
    for (int i = 0; i < 8; ++i) pst_w_bytes(c, flag_fields(m, i), 1);
    pst_w_bytes(c, m.quant_luma, 64);
    pst_w_bytes(c, m.quant_chroma, 64);
    for (int16_t v : m.scale) pst_w_u16(c, static_cast<uint16_t>(v));
    pst_w_u32(c, m.input_count);
    pst_w_u32(c, m.output_size);
    const uint64_t age = colour_age();
    pst_w_u32(c, static_cast<uint32_t>(age));
    pst_w_u32(c, static_cast<uint32_t>(age >> 32));
    for (uint32_t i = 0; i < m.input_count; ++i) pst_w_u16(c, static_cast<uint16_t>(m.params[i]));
    if (m.output_size) pst_w_bytes(c, m.output, m.output_size);
}

uint32_t mdec_snapshot_bytes() {
    const uint64_t n = uint64_t{FIXED_BYTES} + 2 * uint64_t{g_mdec.input_count} + g_mdec.output_size;
    return n > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(n);
}

void mdec_snapshot_write(uint8_t* buffer) {
    const uint32_t n = mdec_snapshot_bytes();
    if (!buffer || n == 0) return;
    PstCursor c = pst_cursor(buffer, n);
    write_section(&c);
}

// The fixed part of a section of at least FIXED_BYTES; 0 for an unknown version.
static int read_fixed(const uint8_t* buffer, Staged* st) {
    if (le_get_u32(buffer) != SECTION_VERSION) return 0;
    MdecState& s = st->s;
    for (int i = 0; i < 12; ++i) *head_fields(s, i) = le_get_u32(buffer + 4 + 4 * i);
    for (int i = 0; i < 8; ++i) *flag_fields(s, i) = buffer[60 + i];
    std::memcpy(s.quant_luma, buffer + 68, 64);
    std::memcpy(s.quant_chroma, buffer + 132, 64);
    for (int i = 0; i < 64; ++i) s.scale[i] = static_cast<int16_t>(le_get_u16(buffer + 196 + 2 * i));
    s.input_count = le_get_u32(buffer + 324);
    s.output_size = le_get_u32(buffer + 328);
    st->age = (uint64_t{le_get_u32(buffer + 336)} << 32) | le_get_u32(buffer + 332);
    return 1;
}

// States the device itself can be in: idle with nothing collected, or busy
// with the parameter count of its command and some still missing.
static bool consistent(const MdecState& s, uint32_t size) {
    if (s.input_count > MAX_INPUT_COUNT || s.output_size > MAX_OUTPUT_SIZE || s.output_size < s.output_pos) return false;
    if (size - FIXED_BYTES != 2 * uint64_t{s.input_count} + s.output_size) return false;
    if (s.output_depth > 3 || s.current_block > 7) return false;
    for (uint8_t flag : {s.output_bit15, s.output_signed, s.busy, s.input_full, s.enable_dma_in, s.enable_dma_out})
        if (flag > 1) return false;
    if (!s.busy) return s.input_count == 0 && s.expected_halfwords == 0;
    return s.expected_halfwords == mdec_expected_halfwords(s.command) && s.input_count < s.expected_halfwords;
}

int mdec_snapshot_read(const uint8_t* buffer, uint32_t size) {
    if (!buffer || size < FIXED_BYTES) return 0;
    Staged st{};
    if (!read_fixed(buffer, &st) || !consistent(st.s, size)) return 0;
    if (!mdec_grow_params(st.s.expected_halfwords) || !mdec_grow_output(st.s.output_size)) return 0;
    MdecState& m = g_mdec;
    const uint8_t* data = buffer + FIXED_BYTES;
    st.s.params = m.params;
    st.s.params_cap = m.params_cap;
    st.s.output = m.output;
    st.s.output_cap = m.output_cap;
    m = st.s;
    for (uint32_t i = 0; i < m.input_count; ++i) m.params[i] = static_cast<int16_t>(le_get_u16(data + 2 * i));
    if (m.output_size) std::memcpy(m.output, data + 2 * m.input_count, m.output_size);
    const uint64_t age = st.age < MAX_AGE ? st.age : MAX_AGE;
    mdec_last_color_decode_cycle = psx_cycle_count >= age ? static_cast<int64_t>(psx_cycle_count - age) : 0;
    return 1;
}
