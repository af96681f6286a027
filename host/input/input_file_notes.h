// What an input file holds that its reader does not use (sections and keys it
// does not know, keys given again, lines that are neither), the values it
// refuses, and the keys or controls one file binds to several inputs, gathered
// while the file is read and named in bounded lines once it is done.
#pragma once
#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/diag_text.h"

struct InputFileNotes {
    DiagList notes;
    DiagList refused;
    DiagList shared;
    std::set<std::pair<std::string, std::string>> keys;  // (section, key) already given
};

// A key line of `section`: named when `known` is false, or when the section
// gave the key before in any letter case (the later line applies). Each is
// named as the file writes it.
void input_file_note_key(InputFileNotes* n, const std::string& section, const std::string& key, bool known,
                         size_t line);
// A section header the reader does not know: named once; its lines are not.
void input_file_note_section(InputFileNotes* n, const std::string& header, size_t line);
// A line that is neither a section header nor key = value.
void input_file_note_line(InputFileNotes* n, size_t line);
// A value of a known key that is refused: `why` says what it names not and
// what applies instead ("names no key: ...; the input keeps the binding it had").
void input_file_note_refused(InputFileNotes* n, const std::string& section, const std::string& key,
                             const std::string& value, const char* why, size_t line);
// One key or control bound to several inputs: `bound` names it and them
// ("[player1] X: cross (line 5), square (line 7)").
void input_file_note_shared(InputFileNotes* n, std::string bound);
// The lines on standard error that name them; nothing when there are none.
void input_file_report(const std::string& path, const InputFileNotes& n);

// Where one input's binding came from, for the shared-binding check: the line
// of the file that set it, or 0 for its default.
struct InputBinding {
    int code;           // the key or control, 0 for none
    const char* input;  // the input's name in the file
    size_t line;
};
// Names each code that several of `bindings` share, unless the only inputs
// sharing it are a pad direction and the same left-stick direction (as the
// default maps bind them), or none of them came from the file. `label` gives
// a code's name as the file writes it.
void input_file_check_shared(InputFileNotes* n, const std::string& section, const std::vector<InputBinding>& bindings,
                             std::string (*label)(int code));
