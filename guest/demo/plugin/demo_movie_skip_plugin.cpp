// The demo's movie-skip plug-in: automatic movie skipping is mod-owned, so a
// title reaches it through a plug-in its mod package switches on. With it on,
// the host frame shortens a playing movie through the lengths table that the
// demo's game.toml names.
#include "mods/mod_plugin_registry.h"
#include "video/mod_display_settings.h"

namespace {

void demo_movie_skip_activate() { psx_mod_set_auto_skip_fmv(1); }

// Registered before the program's entry, as the built-in plug-ins are.
[[maybe_unused]] const int k_registered =
    psx_mod_register_activation_plugin("demo.movie-skip", demo_movie_skip_activate);

}  // namespace
