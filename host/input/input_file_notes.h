// What an input file holds that its reader does not use (sections and keys it
// does not know, keys given again, lines that are neither), gathered while the
// file is read and named in one line once it is done.
#pragma once
#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct InputFileNotes {
    std::vector<std::string> notes;
    std::set<std::pair<std::string, std::string>> keys;  // (section, key) already given
};

// A key line of `section`: named when `known` is false, or when the section
// gave the key before (the later line applies).
void input_file_note_key(InputFileNotes* n, const std::string& section, const std::string& key, bool known,
                         size_t line);
// A section header the reader does not know: named once; its lines are not.
void input_file_note_section(InputFileNotes* n, const std::string& header, size_t line);
// A line that is neither a section header nor key = value.
void input_file_note_line(InputFileNotes* n, size_t line);
// The line on standard error that names them all; nothing when there are none.
void input_file_report(const std::string& path, const InputFileNotes& n);
