/*
 * Applies the launch values that concern the CD drive, the video region and the memory cards. Warm
 * routes are registered whether or not a disc is mounted, while region timing needs one to
 * identify. Disc speed is settled from the config word first and a mod's divisor second, so the
 * mods' choices must be in place before setup_disc_speed runs.
 */
#include "app/disc_setup.h"

#include <cstdio>
#include <string>

#include "app/startup_state.h"
#include "config/runtime_config.h"
#include "core/interrupts.h"
#include "disc/cdrom.h"
#include "disc/disc_identity.h"
#include "platform/value_text.h"
#include "video/display_cadence.h"
#include "video/mod_display_settings.h"

namespace {
// The two constants agree: 677376 cycles in 20 ms is 33868800 cycles per second, at 50 frames a
// second. Change them together.
constexpr uint32_t k_pal_vblank_cycles = 677376;
constexpr double k_pal_frame_period_ms = 20.0;
}

void setup_warm_routes_and_region(const LaunchValues& v, const std::filesystem::path& mounted) {
    for (const auto& r : v.warm_routes) {
        cdrom_register_warm_route(r.arm_lba, r.lbas.data(), static_cast<int32_t>(r.lbas.size()),
                                  r.instant_max_per_frame);
        std::printf("vandrel: warm CD route armed at LBA %d (%zu entries, %d sectors/frame)\n", r.arm_lba,
                    r.lbas.size(), r.instant_max_per_frame);
    }
    if (mounted.empty()) return;
    VandrelV4::DiscIdentity id =
        VandrelV4::identify_disc(mounted, v.game_id, v.disc_crc, v.has_disc_crc, false, nullptr);
    // Only PAL alters the timing; for another or an unknown region the current values stay.
    if (id.region == "PAL") {
        g_guest_frame_period_ms = g_frame_period_ms = k_pal_frame_period_ms;
        vblank_cycles = k_pal_vblank_cycles;
    }
    if (!id.region.empty())
        std::printf("vandrel: disc region %s (serial %s)\n", id.region.c_str(), value_shown(id.boot_serial).c_str());
}

void setup_disc_speed(const LaunchValues& v) {
    int divisor = 1;
    if (v.has_disc_speed) {
        // The words are exact; another one runs the disc at its own speed, and says so.
        static const int k_divisors[] = {0, 4, 2, 1};
        // Index 3 selects divisor 1 in the table, whose order must follow that of
        // k_disc_speed_words.
        int index = 3;
        std::string why;
        const std::string where = value_where(g_active_config_path.c_str(), 0, "[runtime] disc_speed");
        // The NUL test comes first because c_str() would end the text there, letting a valid word
        // with trailing bytes pass.
        if (v.disc_speed.find('\0') == std::string::npos &&
            value_word(v.disc_speed.c_str(), where.c_str(), VandrelV4::k_disc_speed_words, &index, &why))
            divisor = k_divisors[index];
        else
            std::fprintf(stderr, "vandrel: %s; the disc runs at its native speed (1x)\n",
                         why.empty() ? (where + ": the text holds a NUL byte").c_str() : why.c_str());
    }
    // Negative means no mod chose; 0 is a valid divisor and overrides the config.
    if (g_mod_disc_speed_divisor >= 0) divisor = g_mod_disc_speed_divisor;
    cdrom_set_game_speed(divisor);
    if (g_mod_disc_instant_rate > 0) cdrom_set_instant_rate(g_mod_disc_instant_rate);
    else if (v.instant_budget > 0) cdrom_set_instant_rate(v.instant_budget);
    if (divisor != 1)
        std::printf("vandrel: disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n", divisor,
                    cdrom_get_instant_rate());
}

std::array<MemcardSlotSpec, 2> memcard_slot_specs(const LaunchValues& v) {
    std::array<MemcardSlotSpec, 2> specs{};
    // Each spec points into v's own string, so v must outlive the specs with its paths unchanged.
    // An empty path becomes nullptr.
    for (size_t i = 0; i < 2; ++i)
        specs[i] = {v.card_path[i].empty() ? nullptr : v.card_path[i].c_str(), v.card_enabled[i] ? 1u : 0u};
    return specs;
}
