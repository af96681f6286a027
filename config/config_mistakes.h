// The mistakes of one strict load, each named in its own line: a reader that
// meets a value it cannot take notes it and goes on as if the key were not
// given, so that one run names every mistake of a file; the load then fails
// with all of them. One list is open per thread, for one load.
#pragma once
#include "platform/toml_file.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace VandrelV4 {

// A load that met mistakes: what() is the first, `all` every one in the order
// they were met.
struct ConfigMistakes : std::runtime_error {
    explicit ConfigMistakes(std::vector<std::string> mistakes)
        : std::runtime_error(mistakes.empty() ? std::string() : mistakes.front()), all(std::move(mistakes)) {}
    std::vector<std::string> all;
    std::vector<std::string> adjusted;  // values taken as others, met in the same pass
    std::vector<std::string> refused;   // values not taken, whose keys keep their defaults
};

namespace config_mistakes {

// Starts an empty list for a load of `document`, whose tables the mistakes name.
void open(const TomlValue& document);
bool is_open();
// The dotted name of a table of the open document as a file writes it
// ("video", "widescreen.cull", "recompiler.patch" for an element of an array of
// tables); "" for the root, or when no list is open.
std::string table_name(const TomlValue& table);
// Adds one mistake; within a lenient part of the load, a value not taken.
void note(std::string text);
// A lenient part of the load: the keys settings.toml takes too, whose bad
// value is named and not taken (the key keeps its default) while the load
// goes on, as settings.toml's are. Parts nest.
void lenient_begin();
void lenient_end();
// Adds a value taken as another one than written (a clamp, a fallback), which
// the start-up names: it is no mistake.
void note_adjusted(std::string text);
// A step of the reader was stopped part way by what it threw (noted as a
// mistake): the keys it did not reach are no unknown keys.
void note_step_stopped();
// Whether no step was stopped since the list was opened.
bool every_step_whole();
// Closes the list and gives its mistakes; *adjusted (when given) gets the
// values taken as others, *refused (when given) the values not taken, which
// are mistakes too where it is not given.
std::vector<std::string> close(std::vector<std::string>* adjusted = nullptr, std::vector<std::string>* refused = nullptr);

}  // namespace config_mistakes

}  // namespace VandrelV4
