#include "app/settings_quarantine.h"

#include <system_error>

#include "app/launcher_report.h"

namespace fs = std::filesystem;

void quarantine_settings(const fs::path& settings) {
    fs::path target = settings;
    target += ".bad";
    std::error_code ec;
    fs::remove(target, ec);  // a failure shows up as a failed rename
    fs::rename(settings, target, ec);
    const std::string detail = ec ? "The broken file was left at:\n" + settings.string()
                                  : "The broken file was preserved as:\n" + target.string();
    launcher_warning("Settings file ignored",
                     "settings.toml has a TOML syntax error, so ALL settings in it were ignored this run (renderer, "
                     "BIOS/disc paths, everything).\n\n" +
                         detail +
                         "\n\nFix the syntax error and restore the file, or set your options again from the launcher "
                         "(a fresh settings.toml will be written).");
}

void report_settings_not_a_file(const fs::path& settings, const std::string& kind) {
    launcher_warning("Settings file ignored", settings.string() + " is " + kind +
                                                  ", not a regular file, so no settings were read from it this run "
                                                  "(the defaults apply). It was left as it is.");
}
