// The MDEC section of the machine snapshot: 340 fixed bytes, then the
// parameter halfwords received so far and the output bytes. A section is
// decoded into a staging copy and checked whole before any of it is used.
#include <initializer_list>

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

// The age field means "never" when it holds AGE_NEVER, as every saved state
// has it for a machine that never decoded colour: a real decode exactly that
// many cycles old is saved one cycle older, which no reader of the age can
// tell apart, so that "never" comes back as never.
static uint64_t colour_age() {
    const int64_t last = mdec_last_color_decode_cycle;
    if (last < 0 || psx_cycle_count < static_cast<uint64_t>(last)) return AGE_NEVER;
    const uint64_t age = psx_cycle_count - static_cast<uint64_t>(last);
    return age == AGE_NEVER ? AGE_NEVER + 1 : age;
}

// The fixed part, in stored order, for writing and reading alike.
static void io_fixed(PstIo* io, MdecState& s, uint32_t& version, uint64_t& age) {
    pst_io_int(io, version);
    for (uint32_t* v : {&s.command, &s.expected_halfwords, &s.last_status, &s.decode_macroblocks, &s.decode_blocks,
                        &s.decode_stop_reason, &s.decode_input_pos, &s.decode_input_end, &s.dma_in_words,
                        &s.dma_out_words, &s.dma_read_underflows, &s.output_pos})
        pst_io_int(io, *v);
    pst_io_zeros(io, 8);  // reserved
    for (uint8_t* f : {&s.output_bit15, &s.output_signed, &s.output_depth, &s.current_block, &s.busy, &s.input_full,
                       &s.enable_dma_in, &s.enable_dma_out})
        pst_io_int(io, *f);
    pst_io_bytes(io, s.quant_luma, 64);
    pst_io_bytes(io, s.quant_chroma, 64);
    pst_io_int(io, s.scale);
    pst_io_int(io, s.input_count);
    pst_io_int(io, s.output_size);
    pst_io_int(io, age);
}

// The parameter halfwords received so far, then the output bytes.
static void io_data(PstIo* io, MdecState& s) {
    for (uint32_t i = 0; i < s.input_count; ++i) pst_io_int(io, s.params[i]);
    pst_io_bytes(io, s.output, s.output_size);
}

uint32_t mdec_snapshot_bytes() {
    const uint64_t n = uint64_t{FIXED_BYTES} + 2 * uint64_t{g_mdec.input_count} + g_mdec.output_size;
    return n > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(n);
}

void mdec_snapshot_write(uint8_t* buffer) {
    const uint32_t n = mdec_snapshot_bytes();
    if (!buffer || n == 0) return;
    uint32_t version = SECTION_VERSION;
    uint64_t age = colour_age();
    PstIo io = pst_io_writer(buffer, n);
    io_fixed(&io, g_mdec, version, age);
    io_data(&io, g_mdec);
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

// The fixed part into st, when the whole section is one the device could hold.
static bool mdec_snapshot_decode_fixed(PstIo* io, const uint8_t* buffer, uint32_t size, MdecState& st,
                                       uint64_t& age) {
    if (!buffer || size < FIXED_BYTES) return false;
    uint32_t version = 0;
    *io = pst_io_reader(buffer, size);
    io_fixed(io, st, version, age);
    return io->ok && version == SECTION_VERSION && consistent(st, size);
}

int mdec_snapshot_check(const uint8_t* buffer, uint32_t size) {
    MdecState st{};
    uint64_t age = 0;
    PstIo io{};
    return mdec_snapshot_decode_fixed(&io, buffer, size, st, age);
}

int mdec_snapshot_read(const uint8_t* buffer, uint32_t size) {
    MdecState st{};
    uint64_t age = 0;
    PstIo io{};
    if (!mdec_snapshot_decode_fixed(&io, buffer, size, st, age)) return 0;
    if (!mdec_grow_params(st.expected_halfwords) || !mdec_grow_output(st.output_size)) return 0;
    MdecState& m = g_mdec;
    st.params = m.params;
    st.params_cap = m.params_cap;
    st.output = m.output;
    st.output_cap = m.output_cap;
    // The sizes were checked against the section above, so this cannot run short.
    io_data(&io, st);
    m = st;
    if (age == AGE_NEVER) {
        mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;
        return 1;
    }
    age = age < MAX_AGE ? age : MAX_AGE;
    mdec_last_color_decode_cycle = psx_cycle_count >= age ? static_cast<int64_t>(psx_cycle_count - age) : 0;
    return 1;
}
