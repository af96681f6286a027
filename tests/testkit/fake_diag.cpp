// Fake debug server, trace rings and crash trace, linked in place of the whole
// diag library. The fatal stop throws FakeFatalHalt instead of exiting.
#include "core/cpu_state.h"
#include "core/frame_counters.h"
#include "diag/crash_trace.h"
#include "diag/debug_server.h"
#include "diag/diag_hooks_install.h"
#include "diag/freeze_heartbeat.h"
#include "diag/reg_snapshot_trace.h"
#include "diag/trace_hooks.h"
#include "tests/testkit/fakes.h"
#include "tests/testkit/fakes_internal.h"
#include "tests/testkit/spy.h"

// Turns diagnostic calls into spy entries and answers the few queries from one FakeDiag object.
// Most functions have no effect beyond their entry; the crash trace also keeps message text, since
// its spy entries do not carry it. A fatal halt stores its state first and then throws, so a test
// can catch the exception and still examine what was recorded. Resets clear both the object and
// the global variables that the code under test shares with diagnostics.
FakeDiag& fake_diag() {
    static FakeDiag s_fake;
    return s_fake;
}

static const FakeResetRegistration s_reset([] {
    fake_diag() = FakeDiag{};
    // These globals live outside FakeDiag, so replacing the object does not touch them. Left
    // alone, a frame count or a CPU pointer from one test would leak into the next.
    s_frame_count = 0;
    g_debug_current_func_addr = 0;
    g_dispatch_static_hits = 0;
    g_debug_last_store_pc = 0;
    debug_cpu_ptr = nullptr;
    g_ram_read_watch_active = 0;
    g_exec_phase = 0;
});

// The machine reaches this fake only through the core's report slots: the
// anchor keeps it in every test that lists it, and each reset wires it again.
extern "C" const int vandrel_fake_diag_anchor = 1;
static const FakeResetRegistration s_wire([] { diag_hooks_install(); });

// --- crash trace ---
void crash_trace_fatal_halt(const char* message) {
    // The text is stored as a string below, and building a std::string from a null pointer is
    // undefined, so null gets a substitute first.
    const char* text = message ? message : "(fatal)";
    spy_record("psx_fatal_halt");
    FakeDiag& d = fake_diag();
    d.fatal_messages.push_back(text);
    // The first reason is kept while the message list grows: halting with "A" and then "B" leaves
    // both in fatal_messages, but psx_fatal_reason still gives "A".
    if (!d.fatal_set) {
        d.fatal_set = 1;
        d.fatal_reason = text;
    }
    // Must come last, because nothing after the throw runs. Like a real halt, control does not
    // return to the caller.
    throw FakeFatalHalt{text};
}
// The pointer refers to storage inside the fake, so copy the text if it must outlive a reset. Null
// means no halt has happened since the last one.
const char* psx_fatal_reason() { return fake_diag().fatal_set ? fake_diag().fatal_reason.c_str() : nullptr; }
void psx_crash_trace_dump(const char* reason, const void* exception_pointers) {
    spy_record("psx_crash_trace_dump", fake_ptr(exception_pointers));
    // Holds the latest dump alone, and a null reason becomes an empty string, so the two cannot be
    // told apart here.
    fake_diag().last_dump_reason = reason ? reason : "";
}
uint64_t crash_trace_dispatch_seq_get() { return fake_diag().dispatch_seq; }
// Gives 0 for whatever index is asked, even when a test scripts a nonzero dispatch_seq.
uint32_t crash_trace_dispatch_ring_get(uint32_t) { return 0; }

// --- debug server ---
void debug_server_poll() { spy_record("debug_server_poll"); }
void debug_server_wait_if_paused() { spy_record("debug_server_wait_if_paused"); }
void debug_server_trace_dispatch(uint32_t key) { spy_record("debug_server_trace_dispatch", key); }
void debug_server_trace_ram_read_watch(uint32_t address, uint32_t value) {
    spy_record("debug_server_trace_ram_read_watch", address, value);
}
void debug_server_trace_write_check(uint32_t address, uint32_t old_value, uint32_t new_value, uint32_t width) {
    spy_record("debug_server_trace_write_check", address, old_value, new_value, width);
}
void debug_server_trace_mmio_read(uint32_t address, uint32_t value, uint32_t width) {
    spy_record("debug_server_trace_mmio_read", address, value, width);
}
void debug_server_trace_mmio_write(uint32_t address, uint32_t value, uint32_t width) {
    spy_record("debug_server_trace_mmio_write", address, value, width);
}
// The CPU pointer is dropped from the entry, whereas debug_server_log_thread_event records its
// context.
void debug_server_trace_pc(CPUState*, uint32_t pc) { spy_record("debug_server_trace_pc", pc); }
void debug_server_log_call_entry_cpu(CPUState*, uint32_t func, uint32_t reason) {
    spy_record("debug_server_log_call_entry_cpu", func, reason);
}
void debug_server_log_thread_event(uint32_t kind, CPUState* ctx, uint32_t a, uint32_t b, uint32_t c) {
    spy_record("debug_server_log_thread_event", kind, fake_ptr(ctx), a, b, c);
}
void debug_server_log_restore_event(uint32_t kind, uint32_t pc, uint32_t value) {
    spy_record("debug_server_log_restore_event", kind, pc, value);
}
void psx_unknown_dispatch_record(uint32_t address, uint32_t physical, uint32_t ra, uint32_t a0, uint32_t a1) {
    spy_record("psx_unknown_dispatch_record", address, physical, ra, a0, a1);
}
void starvation_watchdog_check() { spy_record("starvation_watchdog_check"); }
void starvation_ring_pc_sample() { spy_record("starvation_ring_pc_sample"); }

// --- freeze heartbeat ---
void freeze_heartbeat_hold_begin() {}
void freeze_heartbeat_hold_end() {}

// --- trace rings ---
int parity_trace_is_armed() { return fake_diag().parity_armed; }
void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t aux, ParityWordReader,
                         void* reader_ctx) {
    // The word reader is ignored and not called; its context pointer is recorded merely as a
    // value. Nothing here checks parity_armed either, so the entry appears whether or not tracing
    // is armed.
    spy_record("parity_trace_record", static_cast<uint32_t>(kind), pc, ra, sp, aux, fake_ptr(reader_ctx));
}
void parity_trace_note_write(uint32_t address, uint32_t width, uint32_t pc) {
    spy_record("parity_trace_note_write", address, width, pc);
}
void device_trace_note(uint32_t source, uint32_t detail) { spy_record("device_trace_note", source, detail); }
void event_ring_record(int kind, uint32_t detail) {
    spy_record("event_ring_record", static_cast<uint32_t>(kind), detail);
}
void event_ring_record_aux(int kind, uint32_t detail, uint32_t aux) {
    spy_record("event_ring_record_aux", static_cast<uint32_t>(kind), detail, aux);
}
