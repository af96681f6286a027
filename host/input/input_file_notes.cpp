// The one line that names what an input file holds to no effect.
#include "host/input/input_file_notes.h"

#include <cstdio>

#include "platform/diag_text.h"

namespace {

// A name from the file as the line shows it: cut short, control characters
// replaced, so that the line stays one line.
std::string shown(const std::string& text) {
    constexpr size_t k_shown = 40;
    std::string s = text.size() > k_shown ? text.substr(0, k_shown) + "..." : text;
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return s;
}

}  // namespace

void input_file_note_key(InputFileNotes* n, const std::string& section, const std::string& key, bool known,
                         size_t line) {
    std::string note;
    if (section.empty()) {
        note = shown(key);
        note += " (before any section)";
    } else {
        note = '[';
        note += shown(section);
        note += "] ";
        note += shown(key);
    }
    if (known && n->keys.emplace(section, key).second) return;
    note += known ? " again at line " : " at line ";
    note += std::to_string(line);
    n->notes.push_back(std::move(note));
}

void input_file_note_section(InputFileNotes* n, const std::string& header, size_t line) {
    std::string note = "[";
    note += shown(header);
    note += "] at line ";
    note += std::to_string(line);
    n->notes.push_back(std::move(note));
}

void input_file_note_line(InputFileNotes* n, size_t line) {
    n->notes.push_back("line " + std::to_string(line) + " (no section header, no key = value)");
}

void input_file_report(const std::string& path, const InputFileNotes& n) {
    if (n.notes.empty()) return;
    std::fprintf(stderr,
                 "vandrel: %s: not known, so ignored (check the spelling), or given again (the later line applies): "
                 "%s\n",
                 path.c_str(), diag_text_join(n.notes, "; ").c_str());
}
