// keybinds.ini: where it lives, reading it, and writing it.
#include <SDL2/SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "host/input/input_file_notes.h"
#include "host/input/input_file_open.h"
#include "host/input/input_text.h"
#include "host/input/keybinds.h"
#include "host/input/keybinds_internal.h"
#include "platform/file_atomic.h"
#include "platform/text_file.h"
#include "platform/value_text.h"

using input_text::lower;
using input_text::trim;

static std::string s_ini_path;

// Indexed by code - 513, so the order must follow the mouse codes.
static const char* const k_mouse_names[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};

// stat() follows links, so a link to a folder counts as a folder.
static bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder of the program named by argv0. A trailing separator or an existing
// folder is taken as the folder itself; otherwise argv0 names the executable
// (which on this platform has no extension) and its parent is used.
static std::string derive_ini_path(const char* a) {
    // Without argv0 the bare name is used, which resolves against the working directory.
    if (!a || !*a) return "keybinds.ini";
    std::string arg(a);
    size_t sep = arg.find_last_of("/\\");
    std::string dir;
    // "/opt/game/run" gives "/opt/game/", and an existing folder "/opt/game" gives the same. A
    // plain "run" that is no folder has no separator, so dir stays empty and the path is relative.
    if (arg.back() == '/' || arg.back() == '\\') dir = arg;
    else if (is_directory(arg)) dir = arg + "/";
    else if (sep != std::string::npos) dir = arg.substr(0, sep + 1);
    return dir + "keybinds.ini";
}

int32_t psx_keybinds_code_from_name(const char* name) {
    if (!name) return 0;
    // SDL is asked first and ignores letter case; the table below only catches names SDL does not
    // know, so an SDL name wins over an alias spelled the same.
    SDL_Scancode sc = SDL_GetScancodeFromName(name);
    if (sc != SDL_SCANCODE_UNKNOWN) return sc;
    static const struct { const char* name; int32_t code; } k_fallback[] = {
        {"enter", 40},  {"return", 40},   {"tab", 43},         {"space", 44},         {"lshift", 225},
        {"rshift", 229}, {"lctrl", 224},  {"rctrl", 228},      {"lalt", 226},         {"ralt", 230},
        {"backslash", 49}, {"escape", 41}, {"esc", 41},        {"backspace", 42},     {"mouse1", 513},
        {"mouse2", 514}, {"mouse3", 515}, {"mouse4", 516},     {"mouse5", 517},       {"lmb", 513},
        {"mouse left", 513}, {"mmb", 514}, {"mouse middle", 514}, {"rmb", 515},       {"mouse right", 515},
        {"mouse x1", 516}, {"mouse x2", 517},
    };
    // The table is in lower case, so "LMB" has to be lowered to match "lmb" and give 513.
    const std::string n = lower(name);
    for (const auto& f : k_fallback)
        if (n == f.name) return f.code;
    return 0;  // "none", empty and unknown names bind nothing
}

const char* psx_keybinds_code_text(int32_t code) {
    if (code == 0) return "None";
    if (code >= k_keybind_mouse_first && code <= k_keybind_mouse_last) return k_mouse_names[code - k_keybind_mouse_first];
    // The range check keeps the cast within SDL's scancodes. A code with no name ends up as
    // "None", so the result is never null or empty.
    const char* n = code > 0 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : "";
    return n && *n ? n : "None";
}

// Points into s_ini_path, so the pointer must not be kept across another psx_keybinds_init.
const char* psx_keybinds_ini_path() { return s_ini_path.c_str(); }

// Each text line starts with '#', so read_ini skips the header when the file is loaded again.
static const char k_header[] =
    "# Vandrel Keyboard Keybinds (keyboard -> DualShock).\n"
    "# The keys are set here: edit values and restart (the program has no controls page).\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.\n"
    "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),\n"
    "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.\n"
    "# Each input accepts an optional SECOND binding after a comma - both\n"
    "# assert the input:  cross = X, Mouse1\n"
    "#\n"
    "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,\n"
    "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right\n"
    "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).\n"
    "#\n"
    "# Every player slot defaults to the same keyboard map. Rebind per slot\n"
    "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").\n"
    "\n";

// Builds the whole file in memory from the current records and hands it over in one call. Nothing
// is taken from the file on disk, so comments and unknown keys a user added there are not carried
// over.
static bool write_ini(const std::string& path) {
    std::string out = k_header;
    char line[128];
    for (int p = 0; p < k_keybind_players; ++p) {
        std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
        out += line;
        for (int i = 0; i < 24; ++i) {
            const char* name = k_keybind_buttons[i].name;
            const int32_t alt = s_alt_binds[p][i];
            std::string primary = psx_keybinds_code_text(s_binds[p][i]);
            // An input with only an alternate is written as "None, Mouse1"; the leading None keeps
            // the second binding in second place when the line is read back.
            if (alt != 0)
                std::snprintf(line, sizeof line, "%-9s = %s, %s\n", name, primary.c_str(), psx_keybinds_code_text(alt));
            else
                std::snprintf(line, sizeof line, "%-9s = %s\n", name, primary.c_str());
            out += line;
        }
        out += "\n";
    }
    if (!platform_write_file_atomic(path.c_str(), out.data(), out.size())) return false;
    std::printf("[Keybinds] Wrote %s\n", value_shown(path).c_str());
    return true;
}

bool psx_keybinds_save() { return write_ini(s_ini_path.empty() ? std::string("keybinds.ini") : s_ini_path); }

// The line of the file that set each input's bindings; 0 for the default.
static size_t s_bound_at[k_keybind_players][24];

// A key name of a binding: empty or "None" binds nothing; false when the text
// names no key.
static bool key_name_code(const std::string& text, int32_t* code) {
    // A NUL would end the name the key is looked up by: the key named would be another.
    if (text.find('\0') != std::string::npos) {
        *code = 0;
        return false;
    }
    *code = text.empty() ? 0 : psx_keybinds_code_from_name(text.c_str());
    // A code of 0 is a proper answer only for empty text or "None". For other text, such as a
    // misspelled "Spcae", it means the lookup failed.
    return *code != 0 || text.empty() || lower(text) == "none";
}

// A section header selects the player, and the key lines after it overwrite that player's records
// in place. Inputs the file does not mention keep what they had, so the records must hold the
// defaults beforehand. While no known player is selected, player is -1.
static void read_ini(std::istream& in, InputFileNotes* notes) {
    int player = -1;
    std::string section;
    std::string line;
    size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = trim(line);
        // Only whole lines are comments. A '#' after a value belongs to the value, so "cross = X #
        // jump" is refused as naming no key.
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // In "[player2]" the bracket is at position 8, so substr(1, 7) gives "player2".
            // Without a closing bracket the rest of the line is the name.
            std::string text = line.substr(1, line.find(']') == std::string::npos ? std::string::npos : line.find(']') - 1);
            player = -1;
            // rfind from position 0 is a prefix test, and it minds letter case, unlike the keys.
            // atoi gives 0 for "player" without a number, which falls outside the range and leaves
            // the section unknown.
            if (text.rfind("player", 0) == 0) {
                int n = std::atoi(text.c_str() + 6);
                if (n >= 1 && n <= k_keybind_players) player = n - 1;
            }
            section = text;
            if (player < 0) input_file_note_section(notes, text, number);
            continue;
        }
        // Splitting at the first '=' lets the value be "=" itself, which is SDL's name for that
        // key.
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            input_file_note_line(notes, number);
            continue;
        }
        // Key lines before the first header have an empty section name; they pass this test and
        // are named one by one below.
        if (player < 0 && !section.empty()) continue;  // the section is named already
        // Matched in any letter case; the lines show the key as written.
        const std::string written_key = trim(line.substr(0, eq));
        const std::string key = lower(written_key);
        if (player < 0) {
            input_file_note_key(notes, section, written_key, false, number);
            continue;
        }
        std::string value = trim(line.substr(eq + 1));
        size_t comma = value.find(',');
        // Without a comma, npos makes substr take the whole value. The second text is then empty
        // and decodes to unbound, so "cross = X" also clears an alternate set earlier.
        std::string first = trim(value.substr(0, comma));
        std::string second = comma == std::string::npos ? std::string() : trim(value.substr(comma + 1));
        bool known = false;
        // Players are told apart by number: "[player1]" and "[player01]" are one.
        const std::string player_section = "player" + std::to_string(player + 1);
        for (int i = 0; i < 24; ++i) {
            if (key != k_keybind_buttons[i].name) continue;
            known = true;
            int32_t primary = 0, alternate = 0;
            // Counted by commas: "X, Space, Tab" has two, so three bindings, one too many.
            const size_t bindings = 1 + static_cast<size_t>(std::count(value.begin(), value.end(), ','));
            if (bindings > 2) {
                const std::string why = "gives " + std::to_string(bindings) + " bindings, " +
                                        std::to_string(bindings - 2) +
                                        " too many (an input takes at most two, the second after a comma); the input "
                                        "keeps the binding it had";
                input_file_note_refused(notes, player_section, written_key, value, why.c_str(), number);
                break;
            }
            // Both names are decoded into locals before a record is touched, so a bad second name
            // leaves the whole input as it was. If the first fails, the second is not tried, and
            // the message quotes the one that failed.
            const bool first_ok = key_name_code(first, &primary);
            if (!first_ok || !key_name_code(second, &alternate)) {
                const std::string why = "names no key: " + value_quote((first_ok ? second : first).c_str()) +
                                        " (SDL key names such as X, Space or Left Shift, Mouse1 to Mouse5, or None); the input "
                                        "keeps the binding it had";
                input_file_note_refused(notes, player_section, written_key, value, why.c_str(), number);
                break;
            }
            s_binds[player][i] = primary;
            s_alt_binds[player][i] = alternate;
            // Set only for accepted lines, so the shared-key check points at the line whose
            // binding is in force and not at a later refused one.
            s_bound_at[player][i] = number;
            break;
        }
        // The breaks above leave only the inner loop, so a refused key gets here too and counts as
        // given; a later line with the same key is then noted as a repeat.
        input_file_note_key(notes, player_section, written_key, known, number);
    }
}

// Wraps the C string in the std::string that the label callback of input_file_check_shared must
// return.
static std::string key_label(int code) { return psx_keybinds_code_text(code); }

// Keys the file binds to more than one input of a player.
static void check_shared_keys(InputFileNotes* notes) {
    for (int p = 0; p < k_keybind_players; ++p) {
        std::vector<InputBinding> bindings;
        for (int i = 0; i < 24; ++i) {
            // Each input adds two entries, primary at an even index and alternate right after it;
            // the loop below depends on that pairing.
            bindings.push_back({s_binds[p][i], k_keybind_buttons[i].name, s_bound_at[p][i]});
            bindings.push_back({s_alt_binds[p][i], k_keybind_buttons[i].name, s_bound_at[p][i]});
        }
        // An input whose two bindings are one key is bound once.
        for (size_t i = 0; i < bindings.size(); i += 2)
            if (bindings[i].code == bindings[i + 1].code) bindings[i + 1].code = 0;
        input_file_check_shared(notes, "player" + std::to_string(p + 1), bindings, key_label);
    }
}

void psx_keybinds_init(const char* argv0) {
    s_ini_path = derive_ini_path(argv0);
    // Create the file only when it is missing: one we cannot read (a link
    // loop among them) is kept, and named by its reader.
    if (platform_path_kind(s_ini_path.c_str()) == PlatformPathKind::Missing) {
        // Written from the records, which hold the defaults set at static initialization unless
        // something changed them earlier. The result is not checked: if the write fails, the
        // bindings in memory still apply.
        write_ini(s_ini_path);
        return;
    }
    std::istringstream in;
    // Nothing has been changed at this point, so a file that cannot be used leaves the records as
    // they were.
    if (!input_file_open(s_ini_path, in)) return;
    InputFileNotes notes;
    // Line numbers from an earlier load would point into text that is no longer there.
    for (auto& lines : s_bound_at)
        for (size_t& line : lines) line = 0;
    read_ini(in, &notes);
    // A player whose 24 primary bindings are all 0 gets the default primaries back, so setting
    // every input to None does not switch a keyboard player off. The alternates are not part of
    // the test.
    for (int p = 0; p < k_keybind_players; ++p) {
        bool any = false;
        for (int32_t c : s_binds[p]) any = any || c != 0;
        if (any) continue;
        keybinds_default_record(s_binds[p]);
        for (size_t& line : s_bound_at[p]) line = 0;
    }
    // Comes after the fallback so that it sees the final bindings, and before the report, which
    // prints what it adds to the notes.
    check_shared_keys(&notes);
    input_file_report(s_ini_path, notes);
    std::printf("[Keybinds] Loaded %s\n", value_shown(s_ini_path).c_str());
}
