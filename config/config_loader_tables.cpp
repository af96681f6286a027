// game.toml: [netplay], the loader's part of [video], data_shards and
// [load_accel.vsync_query].
#include "config/config_loader_internal.h"

namespace VandrelV4::config_loader {

using namespace config_toml;

// Fills GameConfig from four parts of the document, each reader returning without a change when
// its table is absent. Most keys stand alone: a bad one is named and the next is still read. Two
// rules tie keys together: local_viewport_aspect needs local_viewport, and the five addresses of
// vsync_query are given together or not at all, which is settled before any of them is converted.
void read_netplay(const TomlValue& root, GameConfig& cfg) {
    const TomlValue* np = read_table(root, "netplay");
    if (!np) return;
    read(*np, "require_cue", cfg.netplay_require_cue);
    read_low32(*np, "required_tracks", cfg.netplay_required_tracks);
    cfg.netplay_has_required_leadout_lba = read_low32(*np, "required_leadout_lba", cfg.netplay_required_leadout_lba);
    if (read(*np, "required_disc_fp", cfg.netplay_required_disc_fp))
        cfg.netplay_required_disc_fp = ascii_lower(cfg.netplay_required_disc_fp);
    if (const TomlArray* fps = read_array(*np, "required_disc_fps"))
        for (size_t i = 0; i < fps->size(); ++i) {
            const TomlValue& fp = (*fps)[i];
            // Items are counted from 1 in the messages. A bad one is left out, and the others are
            // kept in lower case.
            if (!fp.is_string())
                mistake("[netplay] required_disc_fps item {} = {} is not {}", i + 1, toml_value_shown(fp), k_wanted_text);
            else if (fp.as_string().find('\0') != std::string::npos)
                mistake("[netplay] required_disc_fps item {} = {} holds a NUL byte", i + 1, toml_value_shown(fp));
            else cfg.netplay_required_disc_fps.push_back(ascii_lower(fp.as_string()));
        }

    // A viewport given with a mistake is named already: the aspect's rule
    // does not name it again.
    std::string viewport;
    // True as soon as the key is present and cleared only when its value is accepted. With
    // local_viewport = "quad" and the aspect "16:9", the viewport alone is named.
    bool viewport_named = find(*np, "local_viewport") != nullptr;
    if (read(*np, "local_viewport", viewport)) {
        viewport = ascii_lower(viewport);
        if (!viewport.empty() && viewport != "vertical_split")
            mistake("[netplay] local_viewport must be \"vertical_split\", got '{}'", viewport);
        else cfg.netplay_local_viewport = viewport, viewport_named = false;
    }
    std::string aspect;
    if (read(*np, "local_viewport_aspect", aspect)) {
        // Lowered before the comparison, so "Adaptive" is stored as "adaptive". An empty aspect
        // passes and needs no viewport.
        aspect = ascii_lower(aspect);
        if (!aspect.empty() && aspect != "16:9" && aspect != "21:9" && aspect != "adaptive")
            mistake("[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", or \"adaptive\", got '{}'", aspect);
        else if (!aspect.empty() && cfg.netplay_local_viewport.empty() && !viewport_named)
            mistake("[netplay] local_viewport_aspect requires local_viewport");
        else cfg.netplay_local_viewport_aspect = aspect;
    }
}

void read_video(const TomlValue& root, GameConfig& cfg) {
    if (const TomlValue* video = read_table(root, "video")) read(*video, "offer_vulkan", cfg.offer_vulkan);
}

void read_data_shards(const TomlValue& root, GameConfig& cfg) {
    if (const TomlValue* shards = read_table(root, "data_shards"))
        read_hex_list(*shards, "funcs", "data_shards.funcs", cfg.data_shard_funcs);
}

void read_vsync_query(const TomlValue& root, GameConfig& cfg, const std::string& where) {
    const TomlValue* accel = read_table(root, "load_accel");
    const TomlValue* query = accel ? read_table(*accel, "vsync_query") : nullptr;
    if (!query) return;
    // Ties the key looked up in the table to the full path used in messages and to the member it
    // fills.
    struct Address {
        const char* key;
        const char* field;
        uint32_t* member;
    };
    const Address addresses[] = {
        {"func", "load_accel.vsync_query.func", &cfg.vsync_query_func},
        {"counter_addr", "load_accel.vsync_query.counter_addr", &cfg.vsync_query_counter_addr},
        {"gpustat_ptr_addr", "load_accel.vsync_query.gpustat_ptr_addr", &cfg.vsync_query_gpustat_ptr_addr},
        {"timer1_ptr_addr", "load_accel.vsync_query.timer1_ptr_addr", &cfg.vsync_query_timer1_ptr_addr},
        {"timer1_cache_addr", "load_accel.vsync_query.timer1_cache_addr", &cfg.vsync_query_timer1_cache_addr},
    };
    int present = 0;
    // Counts presence, not validity: a key with an unusable value counts here, and read_hex judges
    // it below.
    for (const Address& a : addresses) present += find(*query, a.key) != nullptr;
    // With none of the five given, the event_horizon keys are not read either.
    if (present == 0) return;
    // The 5 is the number of rows in `addresses`; a new row needs this number and the message
    // changed with it.
    if (present != 5) {
        mistake("{}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
                "timer1_cache_addr must be set together",
                where);
        return;
    }
    for (const Address& a : addresses) read_hex(*query, a.key, a.field, *a.member);
    read_hex_list(*query, "event_horizon_sites", "load_accel.vsync_query.event_horizon_sites",
                  cfg.event_horizon_sites);
    read_hex_list(*query, "event_horizon_extra_sites", "load_accel.vsync_query.event_horizon_extra_sites",
                  cfg.event_horizon_extra_sites);
    read(*query, "event_horizon_any", cfg.event_horizon_any);
}

}  // namespace VandrelV4::config_loader
