// Preparing the guest: the CPU context at the reset vector, the BIOS
// shortcuts, hotkeys, save states and the diagnostics switches.
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "app/runtime_paths.h"
#include "app/startup_internal.h"
#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_icache.h"
#include "diag/debug_server.h"
#include "diag/device_trace.h"
#include "diag/parity_trace.h"
#include "exec/bios_hle.h"
#include "exec/bios_hle_plan.h"
#include "exec/fntrace.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_scheduler.h"
#include "host/input/host_keymap.h"
#include "mods/mod_runtime.h"
#include "platform/psx_env.h"
#include "platform/text_file.h"
#include "state/netplay_inert.h"
#include "state/psx_selfcheck.h"
#include "state/psx_savestate_menu.h"
#include "state/savestate_queue.h"
#include "video/frontend_notify.h"
#include "video/gl_renderer.h"
#include "video/host_osd.h"
#include "video/presenter_settings.h"
#include "xlate/text_xlate.h"

namespace fs = std::filesystem;

namespace {

constexpr int k_savestate_slots = 12;

void configure_bios_hle(const LaunchValues& v) {
    PsxBiosHlePlanInput in{};
    in.requested = psx_env_switch("PSX_BIOS_HLE", v.bios_hle);
    in.keep_intro = psx_env_switch("PSX_BIOS_HLE_KEEP_INTRO", v.keep_intro);
    in.fast_boot = v.fast_boot;
    in.has_deliver_event_ret = psx_bios_image.deliver_event_ret != 0;
    in.has_shell_entry = psx_bios_image.shell_entry_phys != 0;
    in.has_entry = v.entry_address != 0;
    PsxBiosHlePlan plan{};
    psx_bios_hle_plan(&plan, &in);
    const char* image = psx_bios_image.image_id ? psx_bios_image.image_id : "?";
    if (plan.calls_unavailable)
        std::printf("vandrel: bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); kernel calls stay "
                    "LLE\n",
                    image);
    if (plan.boot_skip_unavailable)
        std::printf("vandrel: BIOS boot-skip unavailable on %s (no shell entry anchor); playing the real intro\n",
                    image);
    psx_bios_hle_configure(plan.calls_on, plan.boot_skip_on);
    std::printf("vandrel: bios_backend=%s  bios_boot=%s  image=%s\n", psx_bios_hle_backend_name(),
                psx_bios_hle_boot_skip_enabled() ? "HLE (shell skipped)" : "LLE (real intro)", image);
}

// Whatever is there is read, or named by the reader for why it cannot be:
// only a missing file sends the search on.
bool present(const fs::path& p) { return platform_path_kind(p.c_str()) != PlatformPathKind::Missing; }

void load_hotkeys(const char* argv0) {
    const fs::path beside = app_exe_dir(argv0) / "config.ini";
    if (present(beside)) return host_keymap_load(beside.string().c_str());
    if (present("config.ini")) return host_keymap_load("config.ini");
    host_keymap_load(nullptr);
}

void configure_save_states(const LaunchValues& v) {
    const uint32_t checksum = memory_get_bios_checksum();
    savestate_set_disc_scope(v.discs.size() > 1 ? v.disc_index : 0);
    const PsxBiosBackend* shipped = psx_bios_bundled();
    const char* token = shipped && psx_bios_active == shipped ? "openbios" : "scph1001";
    const uint32_t openbios_word = shipped ? shipped->image->image_wordsum : 0;
    savestate_configure(v.state_dir.string().c_str(), checksum, v.entry_address, token, openbios_word);
    // The menu's panel goes to the presenters, finished saves and loads redraw it.
    static const HostOsdOverlaySources k_menu_image = {psx_savestate_menu_overlay_image,
                                                       psx_savestate_menu_needs_present, nullptr, nullptr, nullptr};
    host_osd_set_overlay_sources(&k_menu_image);
    FrontendStateHooks hooks{};
    hooks.savestate_menu_slots_changed = psx_savestate_menu_note_slots_changed;
    // A restored machine gets the mod plan's executable writes again.
    hooks.mod_runtime_state_loaded = mod_runtime_on_savestate_loaded;
    // The GL renderer's GPU copy takes the restored VRAM, and the presenter
    // shows it at once instead of a held or skipped frame.
    hooks.presenter_restage_vram = [] {
        gl_renderer_restage_vram_after_savestate();
        gl_renderer_invalidate_present();
    };
    // Texts the translation patched in RAM may be missing from the restored RAM.
    hooks.xlate_state_loaded = text_xlate_on_state_restored;
    frontend_set_state_hooks(&hooks);
    psx_savestate_menu_set_key_label_source(
        [](char* buf, size_t size) { return host_keymap_label(HOTKEY_SAVE_STATE_MENU, buf, size); });
    psx_rewind_set_enabled(g_rewind_enabled);
    psx_rewind_set_depth(g_rewind_depth);
    psx_rewind_set_interval(g_rewind_interval);
    psx_rewind_configure(checksum, v.entry_address);
    int64_t slot = -1;
    if (psx_env_parse_i64("PSX_LOAD_SLOT", &slot) && slot >= 0 && slot < k_savestate_slots &&
        savestate_request_load(static_cast<int>(slot)))
        std::printf("vandrel: PSX_LOAD_SLOT=%d staged\n", static_cast<int>(slot));
}

void bind_context(CPUState* ctx, const LaunchValues& v) {
    psx_netplay_bind_guest_saves(1);
    memory_set_sr_ptr(&ctx->cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&ctx->cop0[PSX_COP0_CAUSE]);
    debug_server_set_cpu(ctx);
    psx_netplay_bind_cpu(ctx);
    psx_selfcheck_init(ctx, memory_get_bios_checksum(), v.entry_address);
}

// The variables only the debug server reads (as it starts, or in its
// commands): without the server, one that is set does nothing, and is said.
constexpr const char* k_debug_server_variables[] = {"PSX_FNTRACE_ARM", "PSX_PC_PROBE", "PSX_QZ_INTRO_PROBE",
                                                    "PSX_READ_WATCH",  "PSX_RECORD_FRAME", "PSX_FN_FILTER"};

void say_debug_server_variables_unread() {
    for (const char* name : k_debug_server_variables)
        if (psx_env_nonempty(name))
            std::fprintf(stderr,
                         "vandrel: %s is set, but only the debug server reads it, and it runs only with "
                         "--debug-port <port>: the variable does nothing this run\n",
                         name);
}

}  // namespace

void startup_prepare_guest(Startup* s, CPUState* ctx) {
    cpu_state_init(ctx);
    psx_icache_reset();
    configure_bios_hle(s->v);
    ctx->pc = PSX_RESET_VECTOR;
    ctx->cop0[PSX_COP0_SR] = PSX_RESET_SR;
    load_hotkeys(s->argv0);
    if (s->v.entry_address) configure_save_states(s->v);
    bind_context(ctx, s->v);
    // The debug server runs only when asked for on the command line; the
    // entry trace's targets come from the environment when it starts.
    if (s->opts.debug_port > 0 && debug_server_init(s->opts.debug_port)) fntrace_arm_from_env("PSX_FNTRACE_ARM");
    if (s->opts.debug_port <= 0) say_debug_server_variables_unread();
    std::printf("vandrel runtime: executing from PC=0x%08X\n", ctx->pc);
    std::printf("vandrel: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
                psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
    std::fflush(stdout);
    parity_trace_arm_from_environment();
    device_trace_arm_from_environment();
}
