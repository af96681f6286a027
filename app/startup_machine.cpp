// Resolving the BIOS and the disc, then bringing the machine up in the order
// the devices expect, then the host.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/bios_resolve.h"
#include "app/disc_resolve.h"
#include "app/disc_setup.h"
#include "app/host_setup.h"
#include "app/launcher_report.h"
#include "app/machine_wiring.h"
#include "app/netplay_checks.h"
#include "app/runtime_paths.h"
#include "app/shutdown.h"
#include "app/startup_internal.h"
#include "app/startup_state.h"
#include "app/text_image_guard.h"
#include "config/game_options.h"
#include "core/dma.h"
#include "core/frame_counters.h"
#include "core/guest_tty.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "platform/value_text.h"
#include "core/psx_cycles.h"
#include "core/stop_poll.h"
#include "core/timers.h"
#include "devices/mdec.h"
#include "devices/memcard.h"
#include "devices/sio.h"
#include "video/host_events.h"
#include "devices/spu.h"
#include "devices/spu_shadow.h"
#include "diag/crash_trace.h"
#include "diag/debug_commands_machine.h"
#include "diag/debug_server.h"
#include "diag/freeze_heartbeat.h"
#include "diag/starvation_ring.h"
#include "disc/cdrom.h"
#include "disc/disc_path.h"
#include "disc/iso_reader.h"
#include "exec/fntrace.h"
#include "exec/generated_abi.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_dispatch.h"
#include "gpu/gpu.h"
#include "mods/mod_runtime_hooks.h"
#include "overlays/overlay_loader.h"
#include "state/netplay_inert.h"
#include "video/presenter_settings.h"

namespace fs = std::filesystem;

namespace {

void report_unmountable_disc(const fs::path& image) {
    std::string text = "The disc image was found and verified, but the CD-ROM drive could not mount it, so the game "
                       "would boot with an empty drive.\n\nSelected:\n" +
                       value_shown(image.string());
    VandrelV4::DiscPathResolution r = VandrelV4::resolve_disc_path(image);
    if (!r.mount_path.empty() && r.mount_path != image) text += "\nMounted as:\n" + value_shown(r.mount_path.string());
    if (!r.message.empty()) text += "\n\n" + r.message;
    // The file that kept the image from opening, and why.
    PS1::ISOReader reader;
    if (!reader.Open(r.mount_path.empty() ? image.string() : r.mount_path.string()) && !reader.GetOpenError().empty())
        text += "\n\nIt cannot be mounted because " + reader.GetOpenError() + ".";
    text += "\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting the .bin "
            "directly also works.";
    launcher_warning("Disc Could Not Be Mounted", text);
}

void save_game_options_at_exit() { game_options_save_now(); }

// Once per process: the exit handlers that write what the guest changed, the
// ordered shut-down an interrupt or termination signal runs, and the freeze
// heartbeat.
void register_exit_handlers() {
    if (++s_emu_session != 1) return;
    std::atexit(memcard_flush_at_exit);
    std::atexit(save_game_options_at_exit);
    psx_soft_exit_set_shutdown(shutdown_runtime);
    psx_stop_poll_set_take(shutdown_take_host_attention);
    freeze_heartbeat_start("psx-runtime");
}

void init_devices() {
    dma_init();
    mdec_init();
    timers_init();
    interrupts_init();
    sio_init();
    psx_event_step_conservative_env_init();
    debug_server_install_machine_commands();
}

}  // namespace

bool startup_resolve(Startup* s) {
    s->bios = resolve_bios_for_runtime(s->opts.bios_path.c_str(), s->argv0, s->opts.bios_chosen);
    if (s->bios.empty()) {
        std::fprintf(stderr, "vandrel: no BIOS selected; exiting.\n");
        return false;
    }
    const LaunchValues& v = s->v;
    if (v.has_game_config || s->opts.disc || !v.disc_path.empty()) {
        s->disc = resolve_disc_for_runtime(v.disc_path, s->opts.disc ? s->opts.disc->c_str() : nullptr, v.game_id,
                                           s->argv0);
        // A --disc that is there but cannot be used ends the start-up too: an
        // empty drive is not what was asked for.
        const bool refused_present = s->opts.disc && runtime_path_exists(fs::path(*s->opts.disc));
        if ((v.has_game_config || refused_present) && s->disc.empty()) {
            std::fprintf(stderr, "vandrel: no disc image selected; exiting.\n");
            return false;
        }
    }
    s->mounted = s->disc;
    const fs::path derived = mod_runtime_effective_disc_path();
    if (!derived.empty()) {
        s->mounted = derived;
        std::printf("vandrel: stock disc remains %s; mounting private mod cache %s\n", value_shown(s->disc).c_str(),
                    value_shown(derived).c_str());
    }
    return true;
}

bool startup_load_bios(const fs::path& bios, const PsxBiosBackend* loaded) {
    std::printf("vandrel runtime: loading BIOS from %s\n", value_shown(bios).c_str());
    // The layers are wired before any of them is touched.
    psx_wire_machine();
    psx_cycles_reset_for_boot();
    starvation_ring_reset();
    presenter_reset_run_counters();
    gpu_vblank_clear_deferred_present();
    psx_netplay_cold_reset();
    s_frame_count = 0;
    g_debug_current_func_addr = 0;
    g_debug_last_store_pc = 0;
    g_call_unit_depth = 0;
    g_psx_dispatch_depth = 0;
    uint64_t size = PSX_BIOS_SIZE;
    if (loaded ? !psx_bios_activate(loaded) : !load_bios_for_launch(bios, &size)) {
        std::fprintf(stderr, "vandrel: BIOS activate failed for %s\n", value_shown(bios.string()).c_str());
        return false;
    }
    memory_require_whole_bios(bios.string().c_str(), size);
    memory_reset_keep_bios();
    return true;
}

bool startup_init_machine(Startup* s) {
    const bool netplay = s->opts.netplay.enabled != 0;
    setup_renderer_and_gpu(netplay);
    init_devices();
    setup_players_and_pads(s->v, netplay);
    spu_shadow_set_enabled(g_audio_spu_hq);
    if (g_audio_spu_hq) std::printf("vandrel: SPU float-shadow enabled (verified-enhancement)\n");
    spu_init();
    // The drive mounts what the disc layer resolves the image to: a data file
    // chosen in place of its cue sheet goes in through that sheet again, so
    // that the disc's CD audio tracks are there.
    fs::path drive_image = s->mounted;
    if (!drive_image.empty()) {
        const VandrelV4::DiscPathResolution r = VandrelV4::resolve_disc_path(drive_image);
        if (!r.mount_path.empty()) drive_image = r.mount_path;
        // What the mount lost (a cue sheet that cannot be used, its CD audio
        // tracks) is a warning; a track file replaced by its sheet is news.
        // Each sentence of the message is a line of its own, with its head.
        for (size_t at = 0; at < r.message.size();) {
            const size_t end = std::min(r.message.find('\n', at), r.message.size());
            std::fprintf(r.replaced_bare_image && !r.no_usable_track ? stdout : stderr, "vandrel: %.*s\n",
                         static_cast<int>(end - at), r.message.data() + at);
            at = end + 1;
        }
        if (!r.cue_mistakes.empty()) std::fprintf(stderr, "vandrel: %s\n", r.cue_mistakes.c_str());
    }
    cdrom_init(drive_image.empty() ? nullptr : drive_image.string().c_str());
    if (!s->mounted.empty() && !cdrom_has_disc()) {
        report_unmountable_disc(s->mounted);
        return false;
    }
    guest_tty_set_disc_image(s->mounted.string().c_str());
    setup_warm_routes_and_region(s->v, s->mounted);
    // From the image the drive mounted: a cue sheet it fell back from opens no disc.
    if (s->v.has_game_config) arm_text_image_guard(s->v.exe_path, s->v.load_address, drive_image.string());
    mod_runtime_enable_disc_patches();
    setup_disc_speed(s->v);
    const std::string dir = s->v.state_dir.string();
    const auto specs = memcard_slot_specs(s->v);
    memcard_init_slots(dir.c_str(), specs.data());
    register_exit_handlers();
    if (s->v.entry_address) fntrace_set_game_range(s->v.entry_address);
    return true;
}

bool startup_start_host(Startup* s, void (*vblank_callback)()) {
    if (!start_host(s->argv0, s->v)) return false;
    // Closing the window ends the run from inside the host frame.
    host_events_set_shutdown(shutdown_runtime);
    gpu_set_vblank_callback(vblank_callback);
    if (s->opts.netplay.enabled && !start_netplay_session(&s->opts.netplay, s->mounted, s->v.game_id)) return false;
    return true;
}
