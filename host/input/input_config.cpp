// input.ini: the default controller map, per-model maps keyed by SDL GUID, and
// the on/off switch for controllers.

#include <algorithm>
#include <array>
#include <sstream>
#include <map>
#include <string>

#include "host/input/controller_map.h"
#include "host/input/input_file_open.h"
#include "host/input/input_file_notes.h"
#include "host/input/keybinds.h"
#include "host/input/input_text.h"
#include "platform/exe_dir.h"
#include "platform/file_atomic.h"
#include "platform/text_file.h"
#include "platform/value_text.h"

using input_text::lower;
using input_text::trim;

// What the program writes where input.ini is missing: only settings that act
// (device and deadzone, read without effect, are left out; the sticks' dead
// zone is settings.toml's).
static const char k_default_input_ini[] =
    "; vandrel: game controllers. Each pad input under [mapping] is pressed while any of the\n"
    "; controller sources after its = is: SDL controller names a, b, x, y, back, start, guide,\n"
    "; leftshoulder, rightshoulder, lefttrigger, righttrigger, leftstick, rightstick (the stick\n"
    "; clicks, L3 and R3), dpup, dpdown, dpleft, dpright, and stick directions leftx-, leftx+,\n"
    "; lefty-, lefty+, rightx-, rightx+, righty-, righty+; several separated by commas, or none.\n"
    "; ls_* and rs_* are the sticks of an analog pad; on a digital pad ls_* press the d-pad.\n"
    "; [mapping.GUID] (a controller model's SDL GUID) changes inputs for that model only.\n"
    "; enabled = false switches the controllers off; the keyboard (keybinds.ini) still plays.\n"
    "; The sticks' dead zone is set in settings.toml ([controller] deadzone, p1_deadzone, p2_deadzone).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "\n"
    "[mapping]\n"
    "up = dpup\n"
    "down = dpdown\n"
    "left = dpleft\n"
    "right = dpright\n"
    "cross = a\n"
    "circle = b\n"
    "square = x\n"
    "triangle = y\n"
    "l1 = leftshoulder\n"
    "r1 = rightshoulder\n"
    "l2 = lefttrigger\n"
    "r2 = righttrigger\n"
    "l3 = leftstick\n"
    "r3 = rightstick\n"
    "start = start\n"
    "select = back\n"
    "ls_up = lefty-\n"
    "ls_down = lefty+\n"
    "ls_left = leftx-\n"
    "ls_right = leftx+\n"
    "rs_up = righty-\n"
    "rs_down = righty+\n"
    "rs_left = rightx-\n"
    "rs_right = rightx+\n";

// Builds the controller maps from input.ini. load_input_config_file resets them to the defaults,
// then either writes a default file where none exists or reads the present one over the defaults,
// and sets up the keyboard bindings last. read_input_ini walks the lines with a current section
// and a current map, either the general controller_map or a per-GUID copy of it, and collects
// notes that are printed after reading. The check for shared controls and the off switch wait for
// the last line, since a later line may still change a map.
static void reset_maps() {
    for (int i = 0; i < k_pad_input_count; ++i) {
        controller_map[i].sources.clear();
        apply_sources_to_map(controller_map, controller_map[i].name, controller_default_source_text(i));
    }
    controller_maps_by_guid.clear();
}

static void clear_sources(ControllerMap& map) {
    for (PsxButtonMap& entry : map) entry.sources.clear();
}

using BoundLines = std::array<size_t, k_pad_input_count>;

// Remembers the last line that set an input in this map. Names are compared exactly, so the key
// must already be in lower case. An entry left at 0 means that no line set the input here.
static void note_bound_line(BoundLines* lines, const ControllerMap& map, const std::string& key, size_t line) {
    for (size_t i = 0; i < map.size(); ++i)
        if (key == map[i].name) (*lines)[i] = line;
}

// Controls the file binds to more than one input of a map.
static void check_shared_sources(InputFileNotes* notes, const std::string& section, const ControllerMap& map,
                                 const BoundLines& lines) {
    std::vector<InputBinding> bindings;
    for (size_t i = 0; i < map.size(); ++i) {
        std::vector<int> codes;
        for (const InputSource& s : map[i].sources) {
            const int code = controller_source_code(s);
            // A control listed twice for one input, as in "cross = a, a", counts once; otherwise
            // the input would be reported as sharing the control with itself.
            if (std::find(codes.begin(), codes.end(), code) != codes.end()) continue;
            codes.push_back(code);
            bindings.push_back({code, map[i].name, lines[i]});
        }
    }
    input_file_check_shared(notes, section, bindings, controller_source_text);
}

static void read_input_ini(std::istream& in, InputFileNotes* notes) {
    // Keyed by map address, which stays good while reading because an unordered_map does not move
    // its elements when it grows. A new BoundLines starts with zeros.
    std::map<const ControllerMap*, BoundLines> bound_at;
    // Each map's section as the file first writes it, for the lines.
    std::map<const ControllerMap*, std::string> header_of;
    std::string section, header;
    bool known_section = true;
    ControllerMap* guid_map = nullptr;
    bool enabled = true;
    std::string line;
    size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Comments may start anywhere in a line, so neither a key nor a value can contain ; or #.
        size_t cut = line.find_first_of(";#");
        if (cut != std::string::npos) line.resize(cut);
        line = trim(line);
        if (line.empty()) continue;
        // The two ends differ, so the line has at least two characters and size() - 2 cannot wrap.
        // A header without its ] falls through and, having no =, is noted as a stray line.
        if (line.front() == '[' && line.back() == ']') {
            // Matched in any letter case (SDL writes a GUID in lower case),
            // named as written.
            header = trim(line.substr(1, line.size() - 2));
            section = lower(header);
            guid_map = nullptr;
            // "mapping." is 8 characters long, so a longer name has a GUID after the dot; a bare
            // [mapping.] becomes an unknown section.
            if (section.rfind("mapping.", 0) == 0 && section.size() > 8) {
                // A model's map starts as a copy of controller_map as it stands at the model's
                // first header, so [mapping] lines further down do not reach it. A repeated header
                // goes on with the same map.
                auto it = controller_maps_by_guid.try_emplace(section.substr(8), controller_map).first;
                guid_map = &it->second;
            }
            if (guid_map || section == "mapping") header_of.try_emplace(guid_map ? guid_map : &controller_map, header);
            known_section = section == "controller" || section == "mapping" || guid_map;
            if (!known_section) input_file_note_section(notes, header, number);
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            input_file_note_line(notes, number);
            continue;
        }
        const std::string written_key = trim(line.substr(0, eq));
        const std::string key = lower(written_key);
        std::string value = trim(line.substr(eq + 1));
        bool known = true;
        if (section == "controller") {
            if (key == "enabled") {
                int word = 0;
                // word receives the position in the list, whose first four entries mean on: yes is
                // 2, off is 7.
                if (value_word(lower(value).c_str(), "", "1|true|yes|on|0|false|no|off", &word, nullptr))
                    enabled = word < 4;
                else
                    input_file_note_refused(notes, header, written_key, value,
                                            "is no switch (1, true, yes or on; 0, false, no or off); the controllers "
                                            "stay as the lines before set them",
                                            number);
            }
            // "device" and "deadzone" are accepted without effect: the axis
            // threshold comes from the settings.
            known = key == "enabled" || key == "device" || key == "deadzone";
        } else if (section == "mapping" || guid_map) {
            ControllerMap& map = guid_map ? *guid_map : controller_map;
            std::string bad;
            // For a refused list known stays true and bad holds the token. The line is then not
            // recorded as the binding's source, so the one noted earlier stays with the sources
            // still in force.
            known = apply_sources_to_map(map, key, value, &bad);
            if (known && !bad.empty())
                input_file_note_refused(notes, header, written_key, value,
                                        ("names no control: " + value_quote(bad.c_str()) +
                                         " (SDL controller names such as a, start, dpup, lefty-, or none); the input keeps the "
                                         "binding it had")
                                            .c_str(),
                                        number);
            else if (known)
                note_bound_line(&bound_at[&map], map, key, number);
        } else if (!known_section) {
            continue;  // the section is named already
        } else {
            known = false;  // before any section
        }
        // Refused values pass here too: their key counts as seen, and a later line for it is noted
        // as given again.
        input_file_note_key(notes, header, written_key, known, number);
    }
    // A file without a [mapping] header has no entry in header_of, hence the fallback name.
    check_shared_sources(notes, header_of.count(&controller_map) ? header_of[&controller_map] : "mapping",
                         controller_map, bound_at[&controller_map]);
    for (auto& [guid, map] : controller_maps_by_guid) check_shared_sources(notes, header_of[&map], map, bound_at[&map]);
    // A map without sources presses nothing. Emptying has to follow the shared check, which needs
    // the sources, and the last line, since a mapping line read later would fill a map again. The
    // model maps hold their own copies, so they are emptied too.
    if (!enabled) {
        clear_sources(controller_map);
        for (auto& kv : controller_maps_by_guid) clear_sources(kv.second);
    }
}

void load_input_config_file(const std::string& ini_path, const char* argv0) {
    reset_maps();
    // Only a missing path is written to; a file that exists but cannot be opened is left alone and
    // the defaults stay in force. The new file is not read back, as reset_maps has already set its
    // bindings.
    if (platform_path_kind(ini_path.c_str()) == PlatformPathKind::Missing) {
        // A location we cannot write to keeps the defaults without a message.
        platform_write_file_atomic(ini_path.c_str(), k_default_input_ini, sizeof(k_default_input_ini) - 1);
    } else {
        std::istringstream in;
        InputFileNotes notes;
        if (input_file_open(ini_path, in)) {
            read_input_ini(in, &notes);
            input_file_report(ini_path, notes);
        }
    }
    // Reached on every path, so the keyboard bindings load even when input.ini could not be read.
    psx_keybinds_init(argv0);
}

void load_input_config(const char* argv0) {
    std::string dir = exe_dir_from_argv(argv0);
    // Without a known executable directory the name is relative to the working directory.
    load_input_config_file(dir.empty() ? std::string("input.ini") : dir + "/input.ini", argv0);
}
