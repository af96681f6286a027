// The lines that name what an input file holds to no effect, what it holds
// that is refused, and what it binds twice.
#include "host/input/input_file_notes.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "host/input/input_text.h"
#include "platform/value_text.h"

namespace {

// A name from the file as every line shows one.
std::string shown(const std::string& text) { return value_shown(text); }

// Collects remarks about an input file while it is read and prints them together on stderr. The
// note functions append worded entries to three lists in InputFileNotes: names unknown or
// repeated, values refused, and controls bound more than once. input_file_check_shared fills the
// last list from a finished set of bindings, so it runs after reading, and input_file_report comes
// at the end and prints one message for each list that is not empty.
std::string section_key(const std::string& section, const std::string& key) {
    std::string text;
    if (section.empty()) return text.append(shown(key)).append(" (before any section)");
    return text.append("[").append(shown(section)).append("] ").append(shown(key));
}

// up/ls_up, down/ls_down, left/ls_left, right/ls_right.
bool direction_pair(const char* a, const char* b) {
    // After the swap a is the ls_ name if either has that prefix, so the argument order does not
    // matter: (up, ls_up) becomes (ls_up, up), and a + 3 equals b.
    if (std::strncmp(b, "ls_", 3) == 0) std::swap(a, b);
    return std::strncmp(a, "ls_", 3) == 0 && std::strcmp(a + 3, b) == 0 &&
           (!std::strcmp(b, "up") || !std::strcmp(b, "down") || !std::strcmp(b, "left") || !std::strcmp(b, "right"));
}

}  // namespace

// The first sighting of a known key is stored and makes no note; at the second, emplace inserts
// nothing and the entry says "again at line". Unknown keys are not stored, so each of their lines
// is noted.
void input_file_note_key(InputFileNotes* n, const std::string& section, const std::string& key, bool known,
                         size_t line) {
    // Sections and keys are told apart in any letter case; the line shows them as written.
    if (known && n->keys.emplace(input_text::lower(section), input_text::lower(key)).second) return;
    diag_list_add(&n->notes, section_key(section, key) + (known ? " again at line " : " at line ") +
                                 std::to_string(line));
}

void input_file_note_section(InputFileNotes* n, const std::string& header, size_t line) {
    std::string text = "[";
    text.append(shown(header)).append("] at line ").append(std::to_string(line));
    diag_list_add(&n->notes, std::move(text));
}

void input_file_note_line(InputFileNotes* n, size_t line) {
    diag_list_add(&n->notes, "line " + std::to_string(line) + " (no section header, no key = value)");
}

void input_file_note_refused(InputFileNotes* n, const std::string& section, const std::string& key,
                             const std::string& value, const char* why, size_t line) {
    diag_list_add(&n->refused, "line " + std::to_string(line) + ": " + section_key(section, key) + " = " +
                                   value_quote(value.c_str()) + " " + why);
}

void input_file_note_shared(InputFileNotes* n, std::string bound) { diag_list_add(&n->shared, std::move(bound)); }

void input_file_check_shared(InputFileNotes* n, const std::string& section, const std::vector<InputBinding>& bindings,
                             std::string (*label)(int code)) {
    // Holds pointers into the caller's vector, good for this call only. Being ordered, the map
    // gives the entries by rising code.
    std::map<int, std::vector<const InputBinding*>> by_code;
    for (const InputBinding& b : bindings)
        if (b.code != 0) by_code[b.code].push_back(&b);
    for (const auto& [code, group] : by_code) {
        if (group.size() < 2) continue;
        // A d-pad direction and the same left-stick direction may share a control, since the stick
        // presses the d-pad on a digital pad. A third input on that control gets the whole group
        // reported.
        if (group.size() == 2 && direction_pair(group[0]->input, group[1]->input)) continue;
        // A clash among defaults alone is not the file's doing; one binding with a line number is
        // enough to report the group.
        bool from_file = false;
        for (const InputBinding* b : group) from_file = from_file || b->line != 0;
        if (!from_file) continue;
        std::string text = "[";
        text.append(shown(section)).append("] ").append(label(code)).append(":");
        for (size_t i = 0; i < group.size(); ++i) {
            text += i ? ", " : " ";
            text += group[i]->input;
            text += group[i]->line ? " (line " + std::to_string(group[i]->line) + ")" : std::string(" (default)");
        }
        input_file_note_shared(n, std::move(text));
    }
}

void input_file_report(const std::string& path, const InputFileNotes& n) {
    if (!diag_list_empty(n.notes))
        std::fprintf(stderr,
                     "vandrel: %s: not known, so ignored (check the spelling), or given again (the later line "
                     "applies): %s\n",
                     value_shown(path).c_str(), diag_list_text(n.notes, "; ").c_str());
    if (!diag_list_empty(n.refused))
        std::fprintf(stderr, "vandrel: %s: values not taken: %s\n", value_shown(path).c_str(),
                     diag_list_text(n.refused, "; ").c_str());
    if (!diag_list_empty(n.shared))
        std::fprintf(stderr, "vandrel: %s: bound to more than one input (it presses each of them): %s\n",
                     value_shown(path).c_str(), diag_list_text(n.shared, "; ").c_str());
}
