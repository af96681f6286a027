// game.toml: [netplay], the loader's part of [video], data_shards and
// [load_accel.vsync_query].
#include "config/config_loader_internal.h"

namespace VandrelV4::config_loader {

using namespace config_toml;

void read_netplay(const toml::value& root, GameConfig& cfg) {
    const toml::value* np = find(root, "netplay");
    if (!np) return;
    read(*np, "require_cue", cfg.netplay_require_cue);
    read_low32(*np, "required_tracks", cfg.netplay_required_tracks);
    cfg.netplay_has_required_leadout_lba = read_low32(*np, "required_leadout_lba", cfg.netplay_required_leadout_lba);
    if (read(*np, "required_disc_fp", cfg.netplay_required_disc_fp))
        cfg.netplay_required_disc_fp = ascii_lower(cfg.netplay_required_disc_fp);
    if (const toml::value* fps = find(*np, "required_disc_fps"))
        for (const toml::value& fp : fps->as_array())
            cfg.netplay_required_disc_fps.push_back(ascii_lower(toml::get<std::string>(fp)));

    std::string& viewport = cfg.netplay_local_viewport;
    if (read(*np, "local_viewport", viewport)) {
        viewport = ascii_lower(viewport);
        if (!viewport.empty() && viewport != "vertical_split")
            fail("[netplay] local_viewport must be \"vertical_split\", got '{}'", viewport);
    }
    std::string& aspect = cfg.netplay_local_viewport_aspect;
    if (read(*np, "local_viewport_aspect", aspect)) {
        aspect = ascii_lower(aspect);
        if (!aspect.empty()) {
            if (aspect != "16:9" && aspect != "21:9" && aspect != "adaptive")
                fail("[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", or \"adaptive\", got '{}'", aspect);
            if (viewport.empty()) fail("[netplay] local_viewport_aspect requires local_viewport");
        }
    }
}

void read_video(const toml::value& root, GameConfig& cfg) {
    if (const toml::value* video = find(root, "video")) read(*video, "offer_vulkan", cfg.offer_vulkan);
}

void read_data_shards(const toml::value& root, GameConfig& cfg) {
    if (const toml::value* shards = find(root, "data_shards"))
        read_hex_list(*shards, "funcs", "data_shards.funcs", cfg.data_shard_funcs);
}

void read_vsync_query(const toml::value& root, GameConfig& cfg, const std::string& where) {
    const toml::value* accel = find(root, "load_accel");
    const toml::value* query = accel ? find(*accel, "vsync_query") : nullptr;
    if (!query) return;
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
    int given = 0;
    for (const Address& a : addresses) given += find(*query, a.key) != nullptr;
    if (given == 0) return;
    if (given != 5)
        fail("{}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
             "timer1_cache_addr must be set together",
             where);
    for (const Address& a : addresses) read_hex(*query, a.key, a.field, *a.member);
    read_hex_list(*query, "event_horizon_sites", "load_accel.vsync_query.event_horizon_sites",
                  cfg.event_horizon_sites);
    read_hex_list(*query, "event_horizon_extra_sites", "load_accel.vsync_query.event_horizon_extra_sites",
                  cfg.event_horizon_extra_sites);
    read(*query, "event_horizon_any", cfg.event_horizon_any);
}

}  // namespace VandrelV4::config_loader
