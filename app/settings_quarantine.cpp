#include "app/settings_quarantine.h"

#include <cerrno>
#include <string>

#include "app/launcher_report.h"
#include "platform/file_atomic.h"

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

}  // namespace

void quarantine_settings(const fs::path& settings, const std::string& reason) {
    fs::path target;
    bool moved = false;
    for (int n = 1; n <= k_quarantine_names && !moved; ++n) {
        target = quarantine_name(settings, n);
        moved = platform_rename_no_replace(settings.c_str(), target.c_str()) == 1;
        if (!moved && errno != EEXIST) break;
    }
    const std::string detail = moved ? "The broken file was preserved as:\n" + target.string()
                                     : "The broken file was left at:\n" + settings.string();
    launcher_warning("Settings file ignored",
                     "settings.toml has a TOML syntax error, so ALL settings in it were ignored this run (renderer, "
                     "BIOS/disc paths, everything).\n\n" +
                         detail +
                         "\n\nFix the syntax error and restore the file, or set your options again from the launcher "
                         "(a fresh settings.toml will be written)." +
                         (reason.empty() ? std::string() : "\n\nWhat was wrong with it: " + reason));
}

void report_settings_not_a_file(const fs::path& settings, const std::string& kind) {
    launcher_warning("Settings file ignored", settings.string() + " is " + kind +
                                                  ", not a regular file, so no settings were read from it this run "
                                                  "(the defaults apply). It was left as it is.");
}
