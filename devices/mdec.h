// The movie decoder: run-length DCT macroblocks in through 0x1F801820 or DMA
// channel 0, decoded pixels out through the same port or DMA channel 1, and
// control/status at 0x1F801824. A command runs completely the moment its last
// parameter arrives, so all of its output is available at once.
#pragma once
#include <cstdint>

// Register access by word address (0x1F801820 data, 0x1F801824 control/status).
uint32_t mdec_read(uint32_t address);
void mdec_write(uint32_t address, uint32_t value);

// Clears the device and its tables and checks the fast decoder against the
// plain one (aborting on a difference). Once at start-up, after the DMA controller.
void mdec_init();
// Fills the machine core's device port with the MDEC (mdec_init does).
void mdec_port_install();

// DMA side. Channel 0 feeds command and parameter words; the block form returns
// how many words it took and stops at pending output or a complete command.
// Channel 1 reads output words; reading with nothing pending yields 0.
int mdec_dma_write_ready();
int mdec_dma_read_ready();
void mdec_dma_write_word(uint32_t word);
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t n);
uint32_t mdec_dma_read_word();
uint32_t mdec_dma_read_words(uint32_t* dst, uint32_t n);
void mdec_debug_dma_in_start(uint32_t addr);
void mdec_debug_dma_in_end(uint32_t addr, uint32_t words);
void mdec_debug_dma_out_start(uint32_t addr);
void mdec_debug_dma_out_end(uint32_t addr, uint32_t words);

// Movie activity, for the presentation side.
uint32_t mdec_get_decode_count();
// True while the last colour decode is at most n x 10 ms + 5 ms of guest time old.
int mdec_recently_active(uint32_t n);
// Guest cycles since the last colour decode; -1 before the first one.
int64_t mdec_color_age_cycles();

extern uint32_t g_mdec_decode_count;
extern int64_t mdec_last_color_decode_cycle;  // MDEC_NEVER_DECODED until the first colour decode
constexpr int64_t MDEC_NEVER_DECODED = -1000;

// The MDEC section of the machine snapshot: 340 bytes plus the parameters
// received and the output bytes. A null buffer writes nothing. Reading
// refuses a null buffer, any other size, an unknown version and a state the
// device could not have been in; a refused section changes nothing. Check
// says whether read would take a section, and changes nothing.
uint32_t mdec_snapshot_bytes();
void mdec_snapshot_write(uint8_t* buffer);
int mdec_snapshot_check(const uint8_t* buffer, uint32_t size);
int mdec_snapshot_read(const uint8_t* buffer, uint32_t size);

// Readers for the debug server.
struct MdecDebugState {
    uint32_t command, expected_halfwords, input_count, output_size, output_pos, output_depth, output_signed,
        output_bit15, busy, input_full, enable_dma_in, enable_dma_out, last_status, decode_macroblocks,
        decode_blocks, decode_stop_reason, decode_input_pos, decode_input_end, dma_in_words, dma_out_words,
        dma_read_underflows;
};
struct MdecTraceEntry {
    uint64_t sequence;
    uint32_t host_frame, kind, value, command, input_count, expected_halfwords, output_size, output_pos,
        macroblocks, blocks, stop_reason, underruns;
};
static_assert(sizeof(MdecTraceEntry) == 56);

void mdec_debug_get_state(MdecDebugState* out);
uint64_t mdec_debug_get_event_total();
// Entries with sequence numbers in [from, to) still in the ring, oldest first, at most max.
uint32_t mdec_debug_copy_events(uint64_t from, uint64_t to, MdecTraceEntry* dst, uint32_t max);
void mdec_debug_clear();
