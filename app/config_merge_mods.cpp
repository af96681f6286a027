// What the mods' plug-ins may choose at activation: forgotten before, taken
// over after (they win over every other source).
#include <cstdio>

#include "app/config_merge.h"
#include "video/mod_display_settings.h"
#include "video/netplay_hooks.h"
#include "video/presenter_settings.h"

namespace {
// Serves only until a mod chooses its own load pacing; take_mod_choices then replaces it.
constexpr int k_turbo_release_frames = 6;
}

// The audio sink flag goes back to the value held in its config global rather than to a constant,
// so a configured preference returns once no mod overrides it.
void reset_mod_choices() {
    mod_display_choices_reset();
    g_turbo_audio_sink_enabled = g_turbo_audio_sink_config_enabled;
    g_turbo_load_wall_multiplier = 0;
    g_turbo_load_release_frames = k_turbo_release_frames;
    g_turbo_loads_enabled = 0;
}

void take_mod_choices(bool netplay_requested, LaunchValues* v) {
    apply_netplay_local_viewport_aspect(netplay_requested ? 1 : 0);
    // A negative override means no choice was made for that pad, while 0 is a real mode and is
    // copied.
    for (size_t p = 0; p < 2; ++p)
        if (g_mod_controller_mode_override[p] >= 0) v->pad_mode[p] = g_mod_controller_mode_override[p];
    // Negative means no mod chose a pacing, so the values from reset_mod_choices stay; 0 must
    // pass, being the uncapped choice.
    if (g_mod_load_wall_multiplier < 0) return;
    g_turbo_loads_enabled = 1;
    // 2 turns the sink on; 0 and 1 turn it off, even where the config had it on.
    g_turbo_audio_sink_enabled = g_mod_load_wall_multiplier > 1;
    g_turbo_load_wall_multiplier = g_mod_load_wall_multiplier;
    g_turbo_load_release_frames = g_mod_load_release_frames;
    if (g_mod_load_wall_multiplier == 0)
        std::printf("vandrel: mod selected uncapped load acceleration (%d release frames)\n",
                    g_turbo_load_release_frames);
    else
        std::printf("vandrel: mod selected %dx load acceleration (%d release frames)\n", g_turbo_load_wall_multiplier,
                    g_turbo_load_release_frames);
}
