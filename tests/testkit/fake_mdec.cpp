// Fake MDEC: scripted register reads and recorded/queued DMA words.
#include "devices/mdec.h"
#include "tests/testkit/fakes.h"
#include "tests/testkit/fakes_internal.h"
#include "tests/testkit/spy.h"

// The core reaches this fake only through its device port: the anchor keeps it
// in every test that lists it, and each reset installs the port again.
extern "C" const int vandrel_fake_mdec_anchor = 1;
// Installs the port and clears nothing: the scripted values and word queues belong to the object
// returned by fake_devices().
static const FakeResetRegistration s_port([] { mdec_port_install(); });

uint32_t mdec_read(uint32_t address) {
    spy_record("mdec_read", address);
    return fake_devices().mdec_read_value;
}
void mdec_write(uint32_t address, uint32_t value) { spy_record("mdec_write", address, value); }
int mdec_dma_write_ready() { return fake_devices().mdec_write_ready; }
// Derived from the queue, so there is no separate flag to script. It turns to 0 once
// mdec_dma_read_word has taken the last word.
int mdec_dma_read_ready() { return !fake_devices().mdec_out.empty(); }
void mdec_dma_write_word(uint32_t word) {
    spy_record("mdec_dma_write_word", word);
    fake_devices().mdec_in.push_back(word);
}
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t n) {
    FakeDevices& d = fake_devices();
    uint32_t taken = n < d.mdec_words_take ? n : d.mdec_words_take;
    // Logs both the offered and the accepted count, which lets a test tell a short transfer from a
    // short request.
    spy_record("mdec_dma_write_words", fake_ptr(words), n, taken);
    d.mdec_in.insert(d.mdec_in.end(), words, words + taken);
    // May be less than n, even 0 when mdec_words_take is 0, so a caller has to continue from words
    // + taken.
    return taken;
}
uint32_t mdec_dma_read_word() {
    spy_record("mdec_dma_read_word");
    return fake_pop(fake_devices().mdec_out);
}
void mdec_debug_dma_in_start(uint32_t addr) { spy_record("mdec_debug_dma_in_start", addr); }
void mdec_debug_dma_in_end(uint32_t addr, uint32_t words) { spy_record("mdec_debug_dma_in_end", addr, words); }
void mdec_debug_dma_out_start(uint32_t addr) { spy_record("mdec_debug_dma_out_start", addr); }
void mdec_debug_dma_out_end(uint32_t addr, uint32_t words) { spy_record("mdec_debug_dma_out_end", addr, words); }
int mdec_recently_active(uint32_t n) {
    spy_record("mdec_recently_active", static_cast<uint64_t>(n));
    return fake_devices().mdec_recently_active;
}
// Weak, so a strong definition linked into the same test takes precedence without a
// duplicate-symbol error.
__attribute__((weak)) uint32_t mdec_get_decode_count() {
    spy_record("mdec_get_decode_count");
    return 0;
}
