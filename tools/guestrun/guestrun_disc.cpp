// The disc in the drive: checked before the machine starts (the drive would
// only show an empty tray), and its boot executable read the way the start-up
// reads it for the game's entry and the text image guard.
#include <cstdio>
#include <vector>

#include "app/text_image_guard.h"
#include "disc/iso_reader.h"
#include "platform/value_text.h"
#include "tools/guestrun/guestrun_internal.h"

int guestrun_read_disc(const char* path, Vandrel::PS1Executable* exe, bool* found, std::string* error) {
    *found = false;
    PS1::ISOReader reader;
    if (!reader.Open(path)) {
        *error = "cannot mount disc image " + value_shown(path);
        return 0;
    }
    uint8_t cnf[2048] = {};
    uint64_t got = reader.ReadFile("SYSTEM.CNF", cnf, sizeof cnf - 1);
    std::string name = got ? system_cnf_boot_name(cnf, static_cast<size_t>(got)) : std::string();
    PS1::ISOFileEntry entry;
    // The name comes without its directory: the root first, then the directories in it.
    bool known = !name.empty() && reader.FindFile(name, entry);
    if (!known && !name.empty()) {
        for (const PS1::ISOFileEntry& dir : reader.ListFiles("")) {
            if (!dir.is_dir || dir.name == "." || dir.name == "..") continue;
            known = reader.FindFile(dir.name + "/" + name, entry);
            if (known) {
                name = dir.name + "/" + name;
                break;
            }
        }
    }
    if (!known) {
        std::fprintf(stderr, "guestrun: disc %s names no boot executable in SYSTEM.CNF\n", value_shown(path).c_str());
        return 1;
    }
    std::string why = "larger than any executable that fits in RAM";
    if (entry.size <= Vandrel::k_ps1_exe_header_size + Vandrel::k_ps1_exe_max_payload) {
        std::vector<uint8_t> bytes(entry.size);
        if (reader.ReadFile(name, bytes.data(), bytes.size()) != bytes.size()) {
            why = "cannot be read";
        } else if (auto parsed = Vandrel::PS1ExeParser::parse_buffer(bytes, why)) {
            *exe = std::move(*parsed);
            *found = true;
            return 1;
        }
    }
    std::fprintf(stderr, "guestrun: boot executable %s of disc %s: %s\n", value_shown(name).c_str(),
                 value_shown(path).c_str(), why.c_str());
    return 1;
}
