/*
 * Writes a JSON report of the run to the path in PSX_RUN_REPORT, once at start-up and once more
 * when the process exits. The start-up part is built once and kept as text, so the second report
 * repeats the state as it was then and adds the results of the run. Both go to the same path, the
 * second replacing the first. If the process dies without running its exit handlers, the start-up
 * report is what remains.
 */
#include "app/run_report.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/startup_state.h"
#include "core/dirty_ram.h"
#include "core/frame_counters.h"
#include "core/idle_skip.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "devices/memcard.h"
#include "devices/sio.h"
#include "diag/crash_trace.h"
#include "disc/cdrom.h"
#include "disc/crc32.h"
#include "exec/psx_bios_backend.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_bg2d.h"
#include "host/input/player_input.h"
#include "overlays/overlay_loader.h"
#include "platform/diag_text.h"
#include "platform/file_atomic.h"
#include "platform/psx_env.h"
#include "state/psx_selfcheck.h"
#include "video/display_cadence.h"
#include "video/presenter_settings.h"
#include "video/video_state.h"
#include "platform/value_text.h"

namespace {

constexpr size_t k_report_bytes = 8192;

// File-level state because an exit handler takes no arguments. The strings are initialised before
// the handler is registered, so it runs before they are destroyed.
std::string s_path;
std::string s_startup;

// The report is a diagnostic: one that cannot be written is said, and the run
// goes on and ends as it would have.
void write_run_report(const char* text, size_t size, const char* when) {
    if (platform_write_file_atomic(s_path.c_str(), text, size)) return;
    // Saved at once, since building and printing the message may change errno.
    const int err = errno;
    std::fprintf(stderr, "vandrel: run report not written to %s (PSX_RUN_REPORT, %s): %s\n", value_shown(s_path).c_str(), when,
                 platform_output_error_text(s_path.c_str(), err));
}

// The arguments must follow the order of the keys in the format. "gameplay_state_values" is the
// number of values, not the values themselves. The piece ends with a comma, so another member has
// to follow it.
void put_widescreen(DiagText* t) {
    diag_text_printf(t,
                     "    \"widescreen\": {\"native_wide\": %d, \"anchor_addr\": %u, \"hud_sprt\": %d, \"full_2d\": %d, "
                     "\"auto_ui_squash\": %d, \"gte_game_mode\": %d, \"precise_nclip\": %d, \"clear_reveal\": %d, "
                     "\"cull_guard_pixels\": %d, \"activation_guard_pixels\": %d, \"gameplay_state_addr\": %u, "
                     "\"gameplay_state_values\": %d, \"nw_backdrop\": %d, \"nw_textured_edges\": %d, "
                     "\"bg2d_layer_base\": %u, \"bg2d_ring_cols\": %d, \"bg2d_packet_cap\": %d},\n",
                     g_ws_native_wide, g_ws_anchor_addr, g_ws_hud_sprt, ws_full_2d, ws_auto_ui_squash,
                     ws_gte_game_mode_cfg, ws_precise_nclip_cfg, ws_clear_reveal, ws_cull_guard_pixels,
                     ws_activation_guard_pixels, ws_gameplay_state_addr, ws_gameplay_state_value_count,
                     ws_nw_backdrop, ws_nw_textured_edges, g_bg2d_layer_base, g_bg2d_ring_cols, g_bg2d_packet_cap);
}

void put_cards(DiagText* t) {
    diag_text_put(t, "    \"memcards\": [");
    for (int slot = 0; slot < 2; ++slot) {
        // The path may come back null and is then written as empty text. The dirty mark is fetched
        // with the rest but not reported.
        const char* path = "";
        uint32_t present = 0, dirty = 0;
        memcard_debug_info(slot, &path, nullptr, &present, &dirty);
        char escaped[600];
        // The path is placed inside a JSON string, where a raw quote or backslash would break the
        // report.
        diag_escape(escaped, sizeof escaped, path ? path : "", 0);
        diag_text_printf(t, "%s{\"path\": \"%s\", \"present\": %u}", slot ? ", " : "", escaped, present);
    }
    diag_text_put(t, "],\n");
}

// The rollback self-check's windows and their verdicts.
void put_selfcheck(DiagText* t) {
    uint32_t opened = 0, passed = 0, failed = 0;
    psx_selfcheck_window_counts(&opened, &passed, &failed);
    // Written without a comma after it, as it is the last member of "end"; write_end then closes
    // that object and the whole report.
    diag_text_printf(t, "    \"selfcheck\": {\"enabled\": %d, \"windows\": %u, \"passed\": %u, \"failed\": %u}",
                     psx_selfcheck_enabled(), opened, passed, failed);
}

// The end of the process: the report again, with what the run did.
void write_end() {
    // The kept start-up text is copied in whole, so its length is added to the room for the end
    // part.
    std::vector<char> buf(k_report_bytes + s_startup.size());
    DiagText t{buf.data(), buf.size(), 0};
    const uint8_t* ram = memory_get_ram_ptr();
    // Null means no fatal reason was recorded, and the report then carries an empty string.
    const char* fatal = psx_fatal_reason();
    char reason[256];
    diag_escape(reason, sizeof reason, fatal ? fatal : "", 0);
    diag_text_printf(&t,
                     "{\n  \"startup\": %s,\n  \"end\": {\"frames\": %llu, \"cycles\": %llu, \"vram_crc32\": "
                     "\"0x%08X\", \"ram_crc32\": \"0x%08X\", \"fatal_reason\": \"%s\",\n"
                     "    \"overlay\": {\"native\": %llu, \"interpreted\": %llu, \"valid\": %d},\n",
                     s_startup.c_str(), static_cast<unsigned long long>(s_frame_count),
                     static_cast<unsigned long long>(psx_get_cycle_count()),
                     crc32_compute_memory(gpu_get_vram(), gpu_get_vram_bytes()), crc32_compute_memory(ram, PSX_RAM_SIZE), reason,
                     static_cast<unsigned long long>(overlay_loader_native_dispatches()),
                     static_cast<unsigned long long>(overlay_loader_interpreted_dispatches()),
                     overlay_loader_registered_count());
    put_selfcheck(&t);
    diag_text_put(&t, "}\n}\n");
    // Only the bytes written so far are saved, not the whole buffer.
    write_run_report(buf.data(), t.pos, "at the end of the run");
}

}  // namespace

// Builds one JSON object in pieces: the first print opens the brace, the widescreen and card
// pieces add members that end in commas, and the pad count closes it. A new piece therefore
// belongs before the last print and needs its own comma. The result has no key of its own; the
// callers here put "startup" in front.
std::string run_report_startup_json() {
    std::vector<char> buf(k_report_bytes);
    DiagText t{buf.data(), buf.size(), 0};
    // The frame period is turned from milliseconds into whole microseconds, with 0.5 added so that
    // the cast rounds: 16.6836 ms gives 16684.1 and is written as 16684. A missing BIOS image name
    // becomes empty text.
    diag_text_printf(&t,
                     "{\n    \"headless\": %d, \"renderer\": %d, \"backend\": %d, \"scale\": %d,\n"
                     "    \"bios_image\": \"%s\", \"vblank_cycles\": %u, \"guest_frame_period_us\": %u,\n"
                     "    \"idle_skip\": %d, \"overlay_region_floor\": %u, \"text_image_lo\": %u,\n"
                     "    \"cdrom\": {\"has_disc\": %d, \"game_divisor\": %d, \"instant_rate\": %d},\n"
                     "    \"pads\": [{\"connected\": %d, \"analog\": %d}, {\"connected\": %d, \"analog\": %d}],\n",
                     g_headless, g_video_renderer, gr_backend(), gr_scale(),
                     psx_bios_image.image_id ? psx_bios_image.image_id : "", vblank_cycles,
                     static_cast<unsigned>(g_guest_frame_period_ms * 1000.0 + 0.5),
                     g_idle_skip_enabled, g_overlay_region_floor, g_text_image_lo, cdrom_has_disc(), g_game_divisor,
                     cdrom_get_instant_rate(), sio_get_pad_connected(0), sio_get_pad_analog(0),
                     sio_get_pad_connected(1), sio_get_pad_analog(1));
    put_widescreen(&t);
    put_cards(&t);
    diag_text_printf(&t, "    \"offline_pads\": %d\n  }", g_offline_pad_count);
    return std::string(buf.data(), t.pos);
}

void run_report_begin() {
    const char* path = psx_env_get("PSX_RUN_REPORT");
    // Unset or empty means no report at all, and no exit handler is registered.
    if (!path || !*path) return;
    // Must be read before the path is stored. A second call renews the path and the start-up text
    // but does not register the handler again, which would write the end report twice.
    const bool first = s_path.empty();
    s_path = path;
    s_startup = run_report_startup_json();
    const std::string text = "{\n  \"startup\": " + s_startup + "\n}\n";
    write_run_report(text.data(), text.size(), "at start-up");
    // Registered even if the first write failed, so the end of the run tries the path again.
    if (first) std::atexit(write_end);
}
