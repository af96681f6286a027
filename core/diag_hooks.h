// What the machine and the devices report to the diagnostics, which live above
// them: the debug server's traces, thread and restore logs, request pump and
// pause; the starvation watchdog and PC sampler; the event, device and parity
// trace rings; the dispatch ring of the crash report; and the sound path's
// recorder. The diagnostics fill these slots when they are wired
// (diag_hooks_install, audio_trace_hooks_install); until then every report is
// dropped, every query answers 0 and the parity trace is never armed.
#pragma once
#include <cstdint>

struct CPUState;

typedef uint32_t (*ParityWordReader)(void* ctx, uint32_t address);

// Kinds of the event ring.
enum : int {
    EVENT_RING_IRQ_DELIVER = 1,
    EVENT_RING_IRQ_GATE = 2,
    EVENT_RING_ISTAT_RAISE = 3,
    EVENT_RING_ISTAT_CHANGE = 4,
    EVENT_RING_DMA_KICK = 5,
    EVENT_RING_DMA_DONE = 6,
    EVENT_RING_DMA_SCHED = 8,
    EVENT_RING_ENQ = 9,
    EVENT_RING_DEQ = 10,
};

struct PsxDiagHooks {
    // Debug server: traces of dispatch keys, watched RAM words, stores and I/O.
    void (*trace_dispatch)(uint32_t key) = nullptr;
    void (*trace_ram_read_watch)(uint32_t address, uint32_t value) = nullptr;
    void (*trace_write_check)(uint32_t address, uint32_t old_value, uint32_t new_value, uint32_t width) = nullptr;
    void (*trace_mmio_read)(uint32_t address, uint32_t value, uint32_t width) = nullptr;
    void (*trace_mmio_write)(uint32_t address, uint32_t value, uint32_t width) = nullptr;
    void (*log_thread_event)(uint32_t kind, CPUState* ctx, uint32_t a, uint32_t b, uint32_t c) = nullptr;
    void (*log_restore_event)(uint32_t kind, uint32_t pc, uint32_t value) = nullptr;
    void (*unknown_dispatch_record)(uint32_t address, uint32_t physical, uint32_t ra, uint32_t a0,
                                    uint32_t a1) = nullptr;
    // Debug server: runs a pending request; waits while the guest is paused.
    void (*poll)() = nullptr;
    void (*wait_if_paused)() = nullptr;
    // Starvation watchdog and PC sampler, from the device service.
    void (*watchdog_check)() = nullptr;
    void (*pc_sample)() = nullptr;
    // Trace rings.
    void (*event_ring_record)(int kind, uint32_t detail) = nullptr;
    void (*event_ring_record_aux)(int kind, uint32_t detail, uint32_t aux) = nullptr;
    void (*device_trace_note)(uint32_t source, uint32_t detail) = nullptr;
    int (*parity_trace_is_armed)() = nullptr;
    void (*parity_trace_record)(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t aux,
                                ParityWordReader reader, void* reader_ctx) = nullptr;
    void (*parity_trace_note_write)(uint32_t address, uint32_t width, uint32_t pc) = nullptr;
    // Crash report: the dispatch ring and the report itself.
    uint64_t (*dispatch_seq)() = nullptr;
    uint32_t (*dispatch_ring)(uint32_t index) = nullptr;
    void (*crash_dump)(const char* reason, const void* host_fault) = nullptr;
    // Debug server: every dispatched guest address (cycle watch, PC probes).
    void (*trace_pc)(CPUState* ctx, uint32_t pc) = nullptr;
    // Debug server: the entry of a function the dispatcher's entry trace is
    // armed for, with the registers as the callee sees them (call-focus and
    // saved-register traces); reason is one of PSX_CALL_ENTRY_*.
    void (*log_call_entry)(CPUState* ctx, uint32_t address, uint32_t reason) = nullptr;
};
enum : uint32_t { PSX_CALL_ENTRY_DISPATCH = 1, PSX_CALL_ENTRY_INTERP = 2 };

// Never null members.
extern PsxDiagHooks g_psx_diag;
// Set by the diagnostics while their store and MMIO traces record: the bus
// tests them before it calls those hooks, so an idle trace costs one branch.
extern uint8_t g_psx_trace_writes;
// Turns the store trace on or off; RAM stores reach it only while it is on.
void psx_trace_writes_set(int on);
extern uint8_t g_psx_trace_mmio;
extern uint8_t g_psx_trace_pcs;  // gates trace_pc in the dispatcher
// Takes the non-null members of hooks; null restores every stand-in.
void psx_diag_hooks_install(const PsxDiagHooks* hooks);

// The sound path's recorder (host/audio): events of the SPU, DMA and the
// drive, and PCM taps.
enum : uint32_t {
    AUDIO_EV_REG = 1,        // SPU register write: address, value
    AUDIO_EV_RENDER = 2,     // pump rendered: frames, queue bytes / ring fill ms
    AUDIO_EV_SKIP = 3,       // legacy queue too full: bytes queued
    AUDIO_EV_UNDERRUN = 4,   // legacy: 0, 0; ring: new underrun frames, 1
    AUDIO_EV_MUTE = 5,
    AUDIO_EV_UNMUTE = 6,
    AUDIO_EV_CD_PUSH = 7,    // guest cycle (low 32 bits), frames in the CD ring
    AUDIO_EV_DMA = 8,        // DMA into the SPU: words, start address
    AUDIO_EV_XA_ZERO = 9,
    AUDIO_EV_SINK_DROP = 10, // frames rendered and discarded
    AUDIO_EV_DMA_READ = 11,  // DMA out of the SPU: words, start address
};
// PCM taps: 0 SPU output, 1 CD audio into the SPU, 2 host output, 3 SPU voices.
enum : uint32_t { AUDIO_TAP_SPU_OUT = 0, AUDIO_TAP_CD_IN = 1, AUDIO_TAP_HOST = 2, AUDIO_TAP_VOICES = 3 };

struct PsxAudioTraceHooks {
    void (*event)(uint32_t type, uint32_t value, uint32_t aux) = nullptr;
    // count stereo frames (left, right) for a tap.
    void (*pcm)(uint32_t tap, const int16_t* frames, int32_t count) = nullptr;
};
extern PsxAudioTraceHooks g_psx_audio_trace;
void psx_audio_trace_hooks_install(const PsxAudioTraceHooks* hooks);
