// Start-up of the headless machine in the program's order, and the side-load
// of guest test programs: the executable's header and text are put into RAM
// before reset, where the BIOS boot looks for them before it tries the disc.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/bios_resolve.h"
#include "app/config_merge.h"
#include "app/startup_internal.h"
#include "core/dirty_ram.h"
#include "core/memory.h"
#include "diag/crash_trace.h"
#include "exec/precise_slice.h"
#include "exec/psx_bios_backend.h"
#include "platform/value_text.h"
#include "tools/guestrun/guestrun_internal.h"
#include "video/video_state.h"

enum : uint32_t {
    SIDELOAD_HEADER_PHYS = 0xF800,  // the boot looks for "PS-X EXE" here
    SIDELOAD_TEXT_MIN = 0x10000,    // below: the kernel and the header
};

// The executable's text as it was loaded: the text image guard compares RAM
// with it for the whole run.
static std::vector<uint8_t> s_text_image;

const PsxBiosBackend* guestrun_match_bios(const char* path, std::string* error) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        *error = "cannot open BIOS image " + value_shown(path) + ": " + std::strerror(errno);
        return nullptr;
    }
    // Read once, into the ROM as it is summed; the boot takes the ROM as it is.
    // One byte past the size tells a larger file.
    uint32_t crc = 0;
    uint64_t size = 0;
    const bool failed = !bios_load_into_rom(f, uint64_t(PSX_BIOS_SIZE) + 1, &crc, &size);
    std::fclose(f);
    if (failed) {
        *error = "cannot read BIOS image " + value_shown(path);
        return nullptr;
    }
    if (size != PSX_BIOS_SIZE) {
        char msg[96];
        std::snprintf(msg, sizeof msg, " is %s%llu bytes, not %u", size > PSX_BIOS_SIZE ? "more than " : "",
                      static_cast<unsigned long long>(size), PSX_BIOS_SIZE);
        *error = "BIOS image " + value_shown(path) + msg;
        return nullptr;
    }
    const PsxBiosBackend* b = psx_bios_match_image(size, crc);
    if (!b) {
        char msg[96];
        std::snprintf(msg, sizeof msg, " (CRC-32 %08X) is not one this runner was built with", crc);
        *error = "BIOS image " + value_shown(path) + msg;
    }
    return b;
}

int guestrun_read_exe(const char* path, Vandrel::PS1Executable* exe, std::string* error) {
    std::string why;
    auto parsed = Vandrel::PS1ExeParser::parse_file(path, why);
    if (!parsed) {
        *error = "cannot use executable " + value_shown(path) + ": " + why;
        return 0;
    }
    const Vandrel::PS1ExeHeader& h = parsed->header;
    uint32_t load = h.load_address() & 0x1FFFFFFFu;
    if (load < SIDELOAD_TEXT_MIN || load >= PSX_RAM_SIZE || parsed->payload.size() > PSX_RAM_SIZE - load) {
        char msg[96];
        std::snprintf(msg, sizeof msg, " loads at 0x%08X (%zu bytes): outside 0x80010000-0x801FFFFF",
                      h.load_address(), parsed->payload.size());
        *error = "executable " + value_shown(path) + msg;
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

// The text image of the code-page tracking, from the executable, as the
// program takes it from its game configuration.
static void set_text_bounds(const Vandrel::PS1Executable& exe) {
    const uint32_t load = exe.header.load_address();
    set_overlay_region(load, static_cast<uint32_t>(exe.payload.size()), false, 0);
    s_text_image = exe.payload;
    dirty_ram_register_text_image(load & 0x1FFFFFu, s_text_image.data(), static_cast<uint32_t>(s_text_image.size()));
}

void guestrun_boot(CPUState* ctx, const char* bios_path, const PsxBiosBackend* bios,
                   const Vandrel::PS1Executable* game, bool side_load, const char* disc_path,
                   void (*vblank_callback)(), const char* state_dir) {
    // The program's start-up without configuration files: headless, the BIOS
    // given, the disc (or none) in the drive, the game known by its executable.
    // No memory card is inserted, so a run writes no card files.
    static Startup s;
    g_headless = 1;
    s.v.entry_address = game ? game->header.entry_pc() : 0;
    s.v.card_enabled = {false, false};
    s.mounted = disc_path ? disc_path : "";
    if (state_dir) s.v.state_dir = state_dir;
    if (!startup_load_bios(bios_path, bios) || !startup_init_machine(&s)) psx_fatal_halt("guestrun: the machine did not start");
    psx_precise_slice_init_from_env();
    if (game) {
        set_text_bounds(*game);
        if (side_load) side_load_exe(*game);
    }
    if (!startup_start_host(&s, vblank_callback)) psx_fatal_halt("guestrun: the host did not start");
    startup_prepare_guest(&s, ctx);
}
