// The decoder's side of DMA channels 0 (words in) and 1 (pixels out).
#include <bit>
#include <cstring>

#include "devices/mdec_internal.h"

// Moves command words in and pixels out, working on the same g_mdec counters as the register port.
// Input in blocks has the parameters copied straight into params and runs the command when the
// last one is in; if that leaves output pending, intake stops until it has been read. Output
// leaves from output_pos onwards, and drained resets both positions once the end is reached.
static_assert(std::endian::native == std::endian::little, "guest words are copied as host words");

int mdec_dma_write_ready() {
    if (mdec_output_pending()) return 0;
    if (!g_mdec.busy) return 1;
    return g_mdec.input_count < g_mdec.expected_halfwords;
}

int mdec_dma_read_ready() { return mdec_output_pending(); }

void mdec_dma_write_word(uint32_t word) { mdec_write_data(word); }

uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t n) {
    MdecState& m = g_mdec;
    uint32_t taken = 0;
    // Checked again each round, because a command finished below may have produced output. The
    // caller must keep the words not taken.
    while (taken < n && !mdec_output_pending()) {
        if (!m.busy) {
            mdec_write_data(words[taken++]);
            continue;
        }
        if (m.input_count >= m.expected_halfwords) break;
        const uint32_t missing = m.expected_halfwords - m.input_count;
        // Parameters go in as a run; an odd final high halfword is dropped.
        uint32_t w = (missing + 1) / 2;
        if (w > n - taken) w = n - taken;
        // With 5 halfwords missing, 3 words are taken but only 5 halfwords copied. start_command
        // has already made room for all of them.
        const uint32_t halves = 2 * w < missing ? 2 * w : missing;
        std::memcpy(m.params + m.input_count, words + taken, 2u * halves);
        m.input_count += halves;
        taken += w;
        if (m.input_count >= m.expected_halfwords) mdec_execute_command();
    }
    return taken;
}

// The whole output read: the buffer counts as empty again.
static void drained() {
    // Saved before the reset so that the trace can report how much was read.
    const uint32_t size = g_mdec.output_size;
    g_mdec.output_size = g_mdec.output_pos = 0;
    mdec_trace(MDEC_EV_OUTPUT_DRAINED, size);
}

// The next up-to-4 output bytes, little-endian; the output is emptied once read out.
static uint32_t next_output_word() {
    MdecState& m = g_mdec;
    const uint32_t left = m.output_size - m.output_pos;
    const uint32_t n = left < 4 ? left : 4;
    // Zeroed first, so a tail shorter than 4 bytes reads with zero upper bytes.
    uint32_t v = 0;
    std::memcpy(&v, m.output + m.output_pos, n);
    m.output_pos += n;
    if (m.output_pos >= m.output_size) drained();
    return v;
}

uint32_t mdec_dma_read_word() {
    MdecState& m = g_mdec;
    // Counts underflowing reads too, unlike the block form, which adds only the words it copied.
    m.dma_out_words += 1;
    if (!mdec_output_pending()) {
        m.dma_read_underflows += 1;
        mdec_trace(MDEC_EV_READ_UNDERFLOW, m.dma_read_underflows);
        return 0;
    }
    return next_output_word();
}

uint32_t mdec_dma_read_words(uint32_t* dst, uint32_t n) {
    MdecState& m = g_mdec;
    uint32_t copied = 0;
    // Whole words go in one copy; the loop below picks up a shorter tail. Once the output runs
    // out, the rest of dst is left untouched and the return value is below n.
    const uint32_t whole = (m.output_size - m.output_pos) / 4;  // 0 when nothing is pending
    if (whole > 0) {
        copied = whole < n ? whole : n;
        std::memcpy(dst, m.output + m.output_pos, 4u * copied);
        m.output_pos += 4 * copied;
        if (m.output_pos >= m.output_size) drained();
    }
    while (copied < n && mdec_output_pending()) dst[copied++] = next_output_word();
    m.dma_out_words += copied;
    return copied;
}

void mdec_debug_dma_in_start(uint32_t address) { mdec_trace(MDEC_EV_DMA_IN_START, address); }
void mdec_debug_dma_in_end(uint32_t, uint32_t words) {
    g_mdec.dma_in_words += words;
    mdec_trace(MDEC_EV_DMA_IN_END, words);
}
void mdec_debug_dma_out_start(uint32_t address) { mdec_trace(MDEC_EV_DMA_OUT_START, address); }
// Adds nothing to dma_out_words, since the read functions have already counted these words.
void mdec_debug_dma_out_end(uint32_t, uint32_t words) { mdec_trace(MDEC_EV_DMA_OUT_END, words); }
