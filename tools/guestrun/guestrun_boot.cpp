// Start-up of the headless machine in the program's order, and the side-load
// of guest test programs: the executable's header and text are put into RAM
// before reset, where the BIOS boot looks for them before it tries the disc.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/cpu_state.h"
#include "core/dirty_ram.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/timers.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "diag/machine_probe.h"
#include "disc/cdrom.h"
#include "disc/crc32.h"
#include "exec/bios_hle.h"
#include "exec/exec_connect.h"
#include "exec/fntrace.h"
#include "exec/precise_slice.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_scheduler.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "platform/psx_env.h"
#include "tools/guestrun/guestrun_internal.h"

enum : uint32_t {
    SIDELOAD_HEADER_PHYS = 0xF800,  // the boot looks for "PS-X EXE" here
    SIDELOAD_TEXT_MIN = 0x10000,    // below: the kernel and the header
    TEXT_BOUND_MIN = 0x10000,
};

// The executable's text as it was loaded: the text image guard compares RAM
// with it for the whole run.
static std::vector<uint8_t> s_text_image;

const PsxBiosBackend* guestrun_match_bios(const char* path, std::string* error) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        *error = std::string("cannot open BIOS image ") + path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::vector<uint8_t> rom;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && rom.size() <= PSX_BIOS_SIZE) rom.insert(rom.end(), buf, buf + n);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        *error = std::string("cannot read BIOS image ") + path;
        return nullptr;
    }
    if (rom.size() != PSX_BIOS_SIZE) {
        char msg[160];
        std::snprintf(msg, sizeof msg, "BIOS image %s is %s%zu bytes, not %u", path,
                      rom.size() > PSX_BIOS_SIZE ? "more than " : "", rom.size(), PSX_BIOS_SIZE);
        *error = msg;
        return nullptr;
    }
    uint32_t crc = crc32_compute(rom.data(), rom.size());
    const PsxBiosBackend* b = psx_bios_match_image(rom.size(), crc);
    if (!b) {
        char msg[160];
        std::snprintf(msg, sizeof msg, "BIOS image %s (CRC-32 %08X) is not one this runner was built with", path, crc);
        *error = msg;
    }
    return b;
}

int guestrun_read_exe(const char* path, Vandrel::PS1Executable* exe, std::string* error) {
    std::string why;
    auto parsed = Vandrel::PS1ExeParser::parse_file(path, why);
    if (!parsed) {
        *error = std::string("cannot use executable ") + path + ": " + why;
        return 0;
    }
    const Vandrel::PS1ExeHeader& h = parsed->header;
    uint32_t load = h.load_address() & 0x1FFFFFFFu;
    if (load < SIDELOAD_TEXT_MIN || load >= PSX_RAM_SIZE || parsed->payload.size() > PSX_RAM_SIZE - load) {
        char msg[160];
        std::snprintf(msg, sizeof msg, "executable %s loads at 0x%08X (%zu bytes): outside 0x80010000-0x801FFFFF",
                      path, h.load_address(), parsed->payload.size());
        *error = msg;
        return 0;
    }
    *exe = std::move(*parsed);
    return 1;
}

static void side_load_exe(const Vandrel::PS1Executable& exe) {
    uint8_t* ram = memory_get_ram_ptr();
    std::memcpy(ram + SIDELOAD_HEADER_PHYS, exe.header.bytes.data(), exe.header.bytes.size());
    uint32_t load = exe.header.load_address() & 0x1FFFFFu;
    std::memcpy(ram + load, exe.payload.data(), exe.payload.size());
}

// The text image bounds of the code-page tracking, from the executable.
static void set_text_bounds(const Vandrel::PS1Executable& exe) {
    uint32_t load = exe.header.load_address() & 0x1FFFFFFFu;
    uint32_t end = (load + static_cast<uint32_t>(exe.payload.size())) & 0x1FFFFFFFu;
    if (end > TEXT_BOUND_MIN) g_overlay_region_floor = end;
    int64_t floor = 0;
    if (psx_env_parse_i64("PSX_OVERLAY_REGION_FLOOR", &floor) && (static_cast<uint64_t>(floor) & 0x1FFF0000u))
        g_overlay_region_floor = static_cast<uint32_t>(floor);
    if (load > TEXT_BOUND_MIN && load < g_overlay_region_floor) g_text_image_lo = load;
    std::printf("vandrel: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n",
                g_overlay_region_floor, g_text_image_lo);
    s_text_image = exe.payload;
    dirty_ram_register_text_image(load & 0x1FFFFFu, s_text_image.data(), static_cast<uint32_t>(s_text_image.size()));
}

// The BIOS high-level shortcuts: asked for through the environment (there is no
// configuration file here), limited by what the active image names.
static void configure_bios_hle(bool entry_known) {
    static int s_requested = -1, s_keep_intro = -1;
    PsxBiosHlePlanInput in{};
    in.requested = psx_env_flag(&s_requested, "PSX_BIOS_HLE", PSX_ENV_ON_WHEN_SET);
    in.keep_intro = psx_env_flag(&s_keep_intro, "PSX_BIOS_HLE_KEEP_INTRO", PSX_ENV_ON_WHEN_SET);
    in.fast_boot = 0;
    in.has_deliver_event_ret = psx_bios_image.deliver_event_ret != 0;
    in.has_shell_entry = psx_bios_image.shell_entry_phys != 0;
    in.has_entry = entry_known;
    PsxBiosHlePlan plan{};
    psx_bios_hle_plan(&plan, &in);
    if (plan.calls_unavailable)
        std::fprintf(stderr, "vandrel: BIOS kernel calls stay BIOS code: the image names no DeliverEvent return\n");
    if (plan.boot_skip_unavailable)
        std::fprintf(stderr, "vandrel: BIOS boot skip unavailable: the image names no shell entry\n");
    psx_bios_hle_configure(plan.calls_on, plan.boot_skip_on);
}

static void init_cpu(CPUState* ctx) {
    cpu_state_init(ctx);
    memory_set_sr_ptr(&ctx->cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&ctx->cop0[PSX_COP0_CAUSE]);
    std::printf("vandrel: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
                psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
}

void guestrun_boot(CPUState* ctx, const char* bios_path, const PsxBiosBackend* backend,
                   const Vandrel::PS1Executable* game, bool side_load, const char* disc_path) {
    psx_exec_connect();
    psx_bios_activate(backend);
    psx_cycles_reset_for_boot();
    memory_init(bios_path);
    gr_set_backend(GR_SOFTWARE);
    gpu_init();
    gpu_vblank_clear_deferred_present();
    dma_init();
    mdec_init();
    timers_init();
    interrupts_init();
    sio_init();  // no pads connected and no memory cards: the runner has no input
    spu_init();
    cdrom_init(disc_path);
    diag_probe_install_machine();
    psx_event_step_conservative_env_init();
    psx_icache_reset();
    fntrace_set_game_range(game ? game->header.entry_pc() : 0);
    psx_precise_slice_init_from_env();
    if (game) {
        set_text_bounds(*game);
        if (side_load) side_load_exe(*game);
    }
    init_cpu(ctx);
    configure_bios_hle(game != nullptr);
}
