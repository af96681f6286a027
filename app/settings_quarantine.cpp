#include "app/settings_quarantine.h"

#include <cerrno>
#include <string>

#include "app/launcher_report.h"
#include "platform/file_atomic.h"
#include "platform/value_text.h"

namespace fs = std::filesystem;

namespace {

// Names tried for the broken file: settings.toml.bad, then settings.toml.bad.2
// and up, so that a file moved aside on an earlier run is never replaced.
constexpr int k_quarantine_names = 100;

fs::path quarantine_name(const fs::path& settings, int n) {
    fs::path target = settings;
    target += n == 1 ? ".bad" : ".bad." + std::to_string(n);
    return target;
}

// What is wrong with the file, by the reader's reason: the text checks and the
// nesting bound stop the file before the TOML parser sees it, so their causes
// are no syntax errors and the notice must not send the user looking for one.
struct SettingsFault {
    const char* prefix;  // of the reader's reason
    const char* what;    // "settings.toml " + what; null: "settings.toml is " + the reason, which names the line and the bound
    const char* fix;     // "Fix " + fix + " and restore the file"
};

const SettingsFault& settings_fault(const std::string& reason) {
    static const SettingsFault k_faults[] = {
        {"not valid UTF-8", "is not valid UTF-8 text", "its encoding (save it as UTF-8)"},
        {"nested deeper than", nullptr, "the nesting"},
        {"", "has a TOML syntax error", "the syntax error"},
    };
    for (const SettingsFault& f : k_faults)
        if (reason.rfind(f.prefix, 0) == 0) return f;
    return k_faults[sizeof k_faults / sizeof k_faults[0] - 1];
}

}  // namespace

void quarantine_settings(const fs::path& settings, const std::string& reason) {
    fs::path target;
    bool moved = false;
    for (int n = 1; n <= k_quarantine_names && !moved; ++n) {
        target = quarantine_name(settings, n);
        moved = platform_rename_no_replace(settings.c_str(), target.c_str()) == 1;
        if (!moved && errno != EEXIST) break;
    }
    const std::string detail = moved ? "The broken file was preserved as:\n" + value_shown(target)
                                     : "The broken file was left at:\n" + value_shown(settings);
    const SettingsFault& fault = settings_fault(reason);
    launcher_warning("Settings file ignored",
                     "settings.toml " + (fault.what ? std::string(fault.what) : "is " + reason) +
                         ", so ALL settings in it were ignored this run (renderer, BIOS/disc paths, everything).\n\n" +
                         detail + "\n\nFix " + fault.fix +
                         " and restore the file, or set your options again in a new settings.toml at " +
                         value_shown(settings) +
                         " (the program has no options page; settings.example.toml lists them)." +
                         (reason.empty() || !fault.what ? std::string() : "\n\nWhat was wrong with it: " + reason));
}

void report_settings_not_a_file(const fs::path& settings, const std::string& kind) {
    launcher_warning("Settings file ignored", value_shown(settings) + " is " + kind +
                                                  ", not a regular file, so no settings were read from it this run "
                                                  "(the defaults apply). It was left as it is.");
}

void report_settings_not_opened(const fs::path& settings, const std::string& error) {
    launcher_warning("Settings file ignored", value_shown(settings) + " could not be read (" + error +
                                                  "), so no settings were read from it this run (the defaults "
                                                  "apply). It was left as it is.");
}
