// The run summary: counters of the machine's modules as one JSON object.
#include <cinttypes>
#include <cstdio>

#include "core/frame_counters.h"
#include "core/idle_skip.h"
#include "core/interrupts.h"
#include "core/kernel_bless.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "disc/crc32.h"
#include "exec/bios_hle.h"
#include "exec/dirty_ram_interp.h"
#include "overlays/overlay_loader.h"
#include "exec/fntrace.h"
#include "exec/precise_slice.h"
#include "exec/psx_dispatch.h"
#include "exec/psx_scheduler.h"
#include "exec/traps.h"
#include "exec/xprobe.h"
#include "gpu/gpu.h"
#include "tools/guestrun/guestrun.h"

// Interrupt lines by their I_STAT bit (line 7 is the serial port with the pads
// and memory cards; 8 and 10 have no device here).
static const char* const k_line_names[PSX_IRQ_LINES] = {"vblank", "gpu",    "cdrom", "dma", "timer0", "timer1",
                                                         "timer2", "sio", "line8", "spu", "line10"};

// The returned literals go unescaped into the summary as exit_reason, so a new name must hold no
// quote or backslash.
const char* guestrun_end_name(GuestRunEnd end) {
    switch (end) {
    case GUESTRUN_END_RETURNED: return "returned";
    case GUESTRUN_END_FRAMES: return "frames";
    case GUESTRUN_END_MAX_CYCLES: return "max_cycles";
    case GUESTRUN_END_LOBBY: return "lobby";
    case GUESTRUN_END_FATAL: return "fatal";
    }
    // Reached only by a value outside the cases above. The switch has no default, so a compiler
    // can warn when a new enumerator is left out.
    return "unknown";
}

namespace {
// Appends "key": value pairs with the commas between them.
struct JsonOut {
    // The body without the outermost braces, which guestrun_summary_json puts round it at the end.
    std::string text;
    bool first = true;
    // The separator goes in front of a key, not after a value, so the last pair needs no trimming.
    // The caller must append exactly one JSON value before the next key.
    void key(const char* k) {
        text += first ? "\n" : ",\n";
        first = false;
        text += "  \"";
        text += k;
        text += "\": ";
    }
    void number(const char* k, uint64_t v) {
        key(k);
        text += std::to_string(v);
    }
    // Nothing is escaped: v must hold no quotes, backslashes or control characters. The callers
    // here pass fixed names and hex32's digits.
    void string(const char* k, const char* v) {
        key(k);
        text += '"';
        text += v;
        text += '"';
    }
    // Written as a string because JSON has no hexadecimal numbers. The text has a fixed width of
    // ten characters: 0x1F becomes "0x0000001F".
    void hex32(const char* k, uint32_t v) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%08X", v);
        string(k, buf);
    }
    // A nested object of numbers on one line.
    void object(const char* k, const char* const* names, const uint64_t* values, int n) {
        // names and values are parallel arrays of at least n entries. Two entries come out as
        // {"fired": 3, "irq_taken": 1}; n = 0 gives {}.
        key(k);
        text += '{';
        for (int i = 0; i < n; ++i) {
            text += i ? ", \"" : "\"";
            text += names[i];
            text += "\": ";
            text += std::to_string(values[i]);
        }
        text += '}';
    }
};
}  // namespace

// Reads the counters as they stand at the call and resets none of them, so it belongs after the
// run has stopped. Only the end reason and the vblank count come from the caller.
std::string guestrun_summary_json(GuestRunEnd end, uint64_t vblanks) {
    JsonOut j;
    j.number("cycles", psx_get_cycle_count());
    j.number("vblanks", vblanks);

    // One slot more than there are lines: the total takes index 0 and line i moves to i + 1.
    const char* irq_names[PSX_IRQ_LINES + 1];
    uint64_t irq_values[PSX_IRQ_LINES + 1];
    irq_names[0] = "total";
    // The total is a counter of its own, not the sum of the lines printed beside it.
    irq_values[0] = g_irq_deliver_count;
    for (uint32_t i = 0; i < PSX_IRQ_LINES; ++i) {
        irq_names[i + 1] = k_line_names[i];
        irq_values[i + 1] = g_irq_deliver_line_count[i];
    }
    j.object("irq_deliveries", irq_names, irq_values, PSX_IRQ_LINES + 1);

    // Names and values are matched by position alone, here and in the groups below. A new counter
    // needs an entry at the same place in both arrays and a higher count in the call to object().
    static const char* const dispatch_names[] = {"static_hits", "game_compiled", "interpreted_runs", "native_handoffs"};
    const uint64_t dispatch[] = {g_dispatch_static_hits, g_psx_game_compiled_runs, g_dirty_ram_blocks_run,
                                 g_dirty_ram_native_handoffs};
    j.object("dispatch", dispatch_names, dispatch, 4);

    // With PSX_OVERLAY_DIFF: the shadow comparisons made and those that differed.
    uint64_t shadow_calls = 0, shadow_divergences = 0;
    // Both counts start at zero, which is what gets printed if the call leaves them unwritten. The
    // third result is not wanted here, hence the null.
    overlay_loader_get_shadow_summary(&shadow_calls, &shadow_divergences, nullptr);
    static const char* const overlay_names[] = {"native", "interpreted", "valid", "shadow_calls",
                                                "shadow_divergences"};
    const uint64_t overlay[] = {overlay_loader_native_dispatches(), overlay_loader_interpreted_dispatches(),
                                static_cast<uint64_t>(overlay_loader_registered_count()), shadow_calls,
                                shadow_divergences};
    j.object("overlay", overlay_names, overlay, 5);

    KernelBlessStats b{};
    psx_kernel_bless_stats(&b);
    // The key "verified" carries the field named blessed; the other keys match their fields.
    static const char* const bless_names[] = {"verified", "mismatched", "native_hits", "rows"};
    const uint64_t bless[] = {b.blessed, b.mismatched, b.native_hits, b.rows};
    j.object("bless", bless_names, bless, 4);

    j.number("thread_switches", g_sched_thread_switches);
    j.number("unknown_dispatch", g_unknown_dispatch_count);
    // The comparison folds any non-zero answer to 1, so the key is always 0 or 1.
    j.number("game_started", static_cast<uint64_t>(fntrace_is_game_started() != 0));

    static const char* const hle_names[] = {"calls_on", "boot_skip_on", "shell_skips", "calls_handled"};
    const uint64_t hle[] = {static_cast<uint64_t>(psx_bios_hle_enabled()),
                            static_cast<uint64_t>(psx_bios_hle_boot_skip_enabled()), g_bios_hle_shell_skips,
                            g_bios_hle_calls_handled};
    j.object("bios_hle", hle_names, hle, 4);

    static const char* const slice_names[] = {"fired", "irq_taken"};
    const uint64_t slices[] = {g_slice_fired, g_slice_irq_taken};
    j.object("precise_slices", slice_names, slices, 2);
    static const char* const idle_names[] = {"skips", "cycles"};
    const uint64_t idle[] = {g_idle_skip_count, g_idle_skip_cycles};
    j.object("idle_skip", idle_names, idle, 2);

    // The execution probes' site counters, as the crash report writes them.
    char sites[8192];
    // The loop below strips newlines and commas in any order, so an ending of ",\n" loses both
    // characters; a comma left before the closing brace would be invalid JSON. It tests n first,
    // so empty text never reads before the buffer and yields an empty object.
    size_t n = dirty_ram_re954_json(sites, sizeof sites);
    while (n && (sites[n - 1] == '\n' || sites[n - 1] == ',')) --n;  // the last record's separator
    // The text is already made of JSON members, so it is put between braces by hand instead of
    // going through string(), which would quote it.
    j.key("sites");
    j.text += "{\n";
    // Appended by length, because the trimming only lowered n and left the cut characters in the
    // buffer.
    j.text.append(sites, n);
    j.text += "\n  }";

    j.string("exit_reason", guestrun_end_name(end));
    // The checksums cover the whole of video memory and main RAM, so the end states of two runs
    // can be compared without dumping either.
    j.hex32("vram_crc32", crc32_compute_memory(gpu_get_vram(), gpu_get_vram_bytes()));
    j.hex32("ram_crc32", crc32_compute_memory(memory_get_ram_ptr(), PSX_RAM_SIZE));
    // The first key began with a newline, so the opening brace stands on a line of its own.
    return "{" + j.text + "\n}\n";
}
