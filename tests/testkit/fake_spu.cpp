// Fake SPU: scripted register reads and recorded/queued DMA words.
#include "devices/spu.h"
#include "tests/testkit/fakes.h"
#include "tests/testkit/fakes_internal.h"
#include "tests/testkit/spy.h"

// The core reaches this fake only through its device port: the anchor keeps it
// in every test that lists it, and each reset installs the port again.
extern "C" const int vandrel_fake_spu_anchor = 1;
static const FakeResetRegistration s_port([] { spu_port_install(); });

uint32_t spu_read(uint32_t address) {
    spy_record("spu_read", address);
    return fake_devices().spu_read_value;
}
void spu_write(uint32_t address, uint32_t value) { spy_record("spu_write", address, value); }
uint32_t spu_ctrl_read() { return fake_devices().spu_ctrl; }
const uint16_t* spu_ctrl_word() { return nullptr; }  // the sample event asks spu_ctrl_read
void spu_dma_write(uint32_t word) {
    spy_record("spu_dma_write", word);
    fake_devices().spu_dma_in.push_back(word);
}
uint32_t spu_dma_read() {
    spy_record("spu_dma_read");
    return fake_pop(fake_devices().spu_dma_out);
}
void spu_cd_audio_push(const int16_t* frames, int count) { spy_record("spu_cd_audio_push", fake_ptr(frames), count); }
void spu_cd_audio_reset() { spy_record("spu_cd_audio_reset"); }
