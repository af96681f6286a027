// Configuring: the command line, game.toml, settings.toml, the environment,
// the writable-state directory, game options, mods, the overlay set-up and
// the language.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <thread>

#include "app/command_line.h"
#include "app/config_merge.h"
#include "app/first_run_picker.h"
#include "app/host_setup.h"
#include "app/launcher_report.h"
#include "app/overlay_setup.h"
#include "app/runtime_paths.h"
#include "app/settings_quarantine.h"
#include "app/startup_internal.h"
#include "app/startup_state.h"
#include "app/value_check.h"
#include "config/config_mistakes.h"
#include "config/game_config.h"
#include "config/user_settings.h"
#include "exec/ps1_exe_parser.h"
#include "mods/mod_runtime_hooks.h"
#include "platform/diag_text.h"
#include "platform/user_file.h"
#include "platform/value_text.h"
#include "state/netplay.h"
#include "video/fmv_config_query.h"
#include "video/presenter_settings.h"
#include "xlate/text_xlate.h"

namespace fs = std::filesystem;

namespace {

std::string join_notes(const std::vector<std::string>& notes) { return diag_list_join(notes, "; "); }

// --game as given when absolute, else the file found near the working
// directory or the executable; without --game, a game.toml found that way.
void locate_game_config(Startup* s) {
    std::optional<std::string>& cfg = s->opts.game_config;
    if (cfg) {
        if (!runtime_path_fully_qualified(fs::path(*cfg))) {
            fs::path found = resolve_existing_runtime_path(cfg->c_str(), s->argv0);
            if (!found.empty()) cfg = found.string();
        }
    } else {
        fs::path found = resolve_existing_runtime_path("game.toml", s->argv0);
        if (!found.empty()) cfg = found.string();
    }
    g_active_config_path = cfg ? *cfg : std::string();
    fmv_config_set_path_source(&g_active_config_path);
}

bool load_game(Startup* s) {
    if (!s->opts.game_config) return true;
    const std::string& path = *s->opts.game_config;
    const std::string shown = value_shown(path);
    const auto name_unknown = [&shown](const std::vector<std::string>& keys) {
        if (!keys.empty())
            std::fprintf(stderr, "vandrel: %s: not known, so ignored (check the spelling): %s\n", shown.c_str(),
                         join_notes(keys).c_str());
    };
    // A value not taken is named in a line of its own, as a mistake is; its
    // key keeps its default.
    const auto name_refused = [&shown](const std::vector<std::string>& refused) {
        for (const std::string& value : refused)
            std::fprintf(stderr, "vandrel: %s: not taken, the key keeps its default (the rest applies): %s\n",
                         shown.c_str(), value.c_str());
    };
    std::vector<std::string> unknown_on_failure;
    try {
        VandrelV4::GameConfig g = VandrelV4::load_game_config(path, &unknown_on_failure);
        name_unknown(g.unknown_keys);
        name_refused(g.refused);
        if (!g.adjusted.empty())
            std::fprintf(stderr, "vandrel: %s: not taken as written (each key's rule says what is taken): %s\n",
                         shown.c_str(), join_notes(g.adjusted).c_str());
        merge_game_config(g, &s->v);
        // With the layout given in [game] the executable is not read here,
        // but what reads it later cannot use it.
        std::error_code ec;
        std::string why;
        PlatformFile file;
        const PlatformOpenResult exe = g.exe_path.empty() ? PlatformOpenResult::Missing
                                                          : platform_file_open(file, g.exe_path.c_str(),
                                                                               Vandrel::k_ps1_exe_max_file_size, &why);
        if (fs::is_directory(g.exe_path, ec))
            why = "is a folder, not an executable file";
        else if (exe == PlatformOpenResult::Refused)
            why = "cannot be read (" + why + ")";
        else if (exe == PlatformOpenResult::Opened && file.size == 0)
            why = "is empty";
        else
            why.clear();
        if (!why.empty())
            std::fprintf(stderr,
                         "vandrel: %s: [game] exe %s %s; what it would give (the text image guard, the "
                         "executable's hash for mods) is left out\n",
                         shown.c_str(), value_quote(g.exe_path.string()).c_str(), why.c_str());
    } catch (const VandrelV4::ConfigMistakes& m) {
        // Every mistake of the file, one line each, with what it took as another value.
        name_unknown(unknown_on_failure);
        name_refused(m.refused);
        if (!m.adjusted.empty())
            std::fprintf(stderr, "vandrel: %s: not taken as written (each key's rule says what is taken): %s\n",
                         shown.c_str(), join_notes(m.adjusted).c_str());
        for (const std::string& mistake : m.all)
            std::fprintf(stderr, "vandrel: failed to load --game %s: %s\n", shown.c_str(), mistake.c_str());
        return false;
    } catch (const std::exception& e) {
        // A misspelt key is often why a key the reader needs is missing.
        name_unknown(unknown_on_failure);
        std::fprintf(stderr, "vandrel: failed to load --game %s: %s\n", shown.c_str(), e.what());
        return false;
    }
    std::printf("vandrel: loaded game config %s (%s, %s)\n", shown.c_str(), value_shown(s->v.game_name).c_str(),
                value_shown(s->v.game_id).c_str());
    // The pickers' lines and titles name the game as every line names a value.
    if (!s->v.game_name.empty()) s_picker_game_name = value_shown(s->v.game_name);
    return true;
}

// What a settings.toml key takes, as its inventory row says.
std::string settings_rule(const VandrelV4::UserSettingsRefusal& r) {
    if (r.table.empty()) return "[" + r.key + "] is a table";
    size_t count = 0;
    const ValueEntry* all = value_inventory(&count);
    for (size_t i = 0; i < count; ++i)
        if (all[i].source == VALUE_SRC_SETTINGS_TOML && r.table == all[i].section && r.key == all[i].name)
            return value_entry_rule(all[i], true);
    return "a value the program does not take";
}

void load_settings(Startup* s) {
    const fs::path path = app_exe_dir(s->argv0) / "settings.toml";
    VandrelV4::UserSettings settings = VandrelV4::load_user_settings(path);
    if (settings.parse_failed) quarantine_settings(path, settings.parse_error);
    if (!settings.not_regular.empty()) report_settings_not_a_file(path, settings.not_regular);
    if (!settings.not_opened.empty()) report_settings_not_opened(path, settings.not_opened);
    const std::string shown = value_shown(path.string());
    if (settings.empty) std::fprintf(stderr, "vandrel: %s is empty; the defaults apply\n", shown.c_str());
    if (!settings.ignored.empty()) {
        // A key of the file may hold any character: each is shown as every line shows a name.
        std::vector<std::string> ignored;
        for (const std::string& name : settings.ignored) ignored.push_back(value_shown(name));
        std::fprintf(stderr, "vandrel: %s: not known, so ignored (check the spelling; the rest applies): %s\n",
                     shown.c_str(), join_notes(ignored).c_str());
    }
    if (!settings.refused.empty()) {
        std::vector<std::string> refused;
        for (const VandrelV4::UserSettingsRefusal& r : settings.refused)
            refused.push_back(value_rule_line(r.line, value_key_name(r.table, r.key), r.value, settings_rule(r)));
        std::fprintf(stderr, "vandrel: %s: not taken, each value with its key's rule (the rest applies): %s\n",
                     shown.c_str(), join_notes(refused).c_str());
    }
    if (!settings.adjusted.empty())
        std::fprintf(stderr, "vandrel: %s: taken as the nearest value the program has: %s\n", shown.c_str(),
                     join_notes(settings.adjusted).c_str());
    merge_user_settings(settings, &s->opts, &s->v);
}

// The overlay set-up runs on a thread of its own, joined at once; what it
// throws comes back to this thread.
bool run_overlay_setup(Startup* s) {
    std::exception_ptr raised;
    std::thread worker([&] {
        try {
            setup_native_overlays(s->argc, s->argv, s->v.overlay);
        } catch (...) {
            raised = std::current_exception();
        }
    });
    worker.join();
    if (!raised) return true;
    try {
        std::rethrow_exception(raised);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vandrel: overlay cache init failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "vandrel: overlay cache init failed: %s\n", "unknown exception");
    }
    return false;
}

// The mods' error, a problem a line (the resolver finds several at once):
// each of its lines stands with the head.
void say_mods_error(const char* head, const std::string& error) {
    for (size_t at = 0; at < error.size() || at == 0;) {
        const size_t end = std::min(error.find('\n', at), error.size());
        std::fprintf(stderr, "vandrel: %s: %.*s\n", head, static_cast<int>(end - at), error.data() + at);
        at = end + 1;
    }
}

bool start_mods(Startup* s) {
    std::string error;
    if (!mod_runtime_initialize(app_exe_dir(s->argv0) / "mods", s->v.game_id, s->v.entry_address, s->v.exe_path,
                                &error))
        say_mods_error("mods unavailable", error);
    if (s->v.has_game_config && s->v.overlay_cache && !run_overlay_setup(s)) return false;
    error.clear();
    if (s->opts.netplay.enabled) {
        if (!mod_runtime_clear_for_netplay(&error)) {
            say_mods_error("cannot clear mods for netplay", error);
            return false;
        }
    } else if (!mod_runtime_commit(s->v.disc_path, &error)) {
        say_mods_error("cannot launch with selected mods", error);
        return false;
    }
    reset_mod_choices();
    mod_runtime_activate_plugins();
    take_mod_choices(s->opts.netplay.enabled != 0, &s->v);
    return true;
}

}  // namespace

bool startup_configure(Startup* s) {
    psx_netplay_config_defaults(&s->opts.netplay);
    psx_netplay_apply_env(&s->opts.netplay);
    parse_launch_command_line(s->argc, s->argv, &s->opts);
    apply_headless_environment();
    choose_host_front_end();
    locate_game_config(s);
    if (!load_game(s)) return false;
    startup_stop_point();
    load_settings(s);
    merge_locks_and_environment(&s->v);
    if (!apply_memcard_dir_option(s->opts, s->argv0, &s->v)) return false;
    if (s->v.state_dir.empty()) s->v.state_dir = app_exe_dir(s->argv0);
    if (s->v.has_game_config) setup_game_options(*s->opts.game_config, s->v);
    startup_stop_point();
    if (!start_mods(s)) return false;
    startup_stop_point();
    text_xlate_set_language(s->v.language.c_str());
    if (s->opts.renderer >= 0) g_video_renderer = s->opts.renderer;
    if (s->opts.window_title) s->v.window_title = *s->opts.window_title;
    return true;
}
