// The hotkey table, its config.ini reader and the matching of keys against it.
#include "host/input/host_keymap.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "host/input/input_file_notes.h"
#include "host/input/input_file_open.h"
#include "host/input/input_text.h"
#include "platform/value_text.h"

using input_text::lower;

namespace {
// Keeps up to four key bindings for each hotkey action and answers whether a key event or the held
// keys trigger one. host_keymap_load empties the table, lets read_keymap fill it from the [KeyMap]
// section by way of add_binding_text, then gives the built-in keys to the actions still empty. The
// match, down, bindings and label functions read that same table, so it must be loaded before a
// key can match. Modifiers are compared as whole groups: mod_groups reduces the live state to the
// masks that the bindings hold.
struct HotkeyAction {
    HotkeyBinding bindings[4];
    int32_t count;
};
// Static storage starts at zero, so until host_keymap_load runs each count is 0 and no key
// matches.
HotkeyAction s_actions[HOTKEY_ACTION_COUNT];

// Indexed by HostAction, as is k_defaults: a new action needs its entry at the same position in
// both.
const char* const k_action_names[HOTKEY_ACTION_COUNT] = {
    "Fullscreen", "Turbo", "VolumeUp", "VolumeDown", "DisplayPerf", "Rewind", "SaveStateMenu", "Scanlines",
};

// Rewind has no built-in key and stays unbound unless the file names one. F serves two actions,
// with Ctrl for Fullscreen and bare for DisplayPerf, which works because modifiers must match
// exactly.
const HotkeyAction k_defaults[HOTKEY_ACTION_COUNT] = {
    {{{SDLK_RETURN, SDL_SCANCODE_RETURN, k_hotkey_mod_alt}, {SDLK_f, SDL_SCANCODE_F, k_hotkey_mod_ctrl}}, 2},
    {{{SDLK_TAB, SDL_SCANCODE_TAB, 0}}, 1},
    {{{SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0}}, 1},
    {{{SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, 0}}, 1},
    {{{SDLK_f, SDL_SCANCODE_F, 0}}, 1},
    {{}, 0},
    {{{SDLK_F7, SDL_SCANCODE_F7, 0}}, 1},
    {{{SDLK_F6, SDL_SCANCODE_F6, 0}}, 1},
};

std::string trim_hotkey(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    // substr throws for a start of npos, so blank text has to return here.
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool starts_with_ci(const std::string& s, const char* prefix) {
    size_t n = std::strlen(prefix);
    return s.size() >= n && lower(s.substr(0, n)) == lower(prefix);
}

// One key of a value, with its modifier prefixes; false when it names no key,
// or gives a modifier twice (*twice names it as written). "None" and
// "(unbound)" add nothing.
bool add_binding_text(HotkeyAction& a, std::string text, int* extra, std::string* twice) {
    if (lower(text) == "(unbound)" || lower(text) == "none") return true;
    int32_t mods = 0;
    // Prefixes may come in any order, so the passes repeat until one strips nothing. For
    // Ctrl+Shift+F5 the first pass takes Ctrl+ (Shift+ was tested before it), the second takes
    // Shift+, and the third leaves F5.
    for (bool more = true; more;) {
        more = false;
        static const struct { const char* prefix; int32_t mask; } k_prefixes[] = {
            {"shift+", k_hotkey_mod_shift}, {"ctrl+", k_hotkey_mod_ctrl}, {"alt+", k_hotkey_mod_alt}};
        for (const auto& p : k_prefixes) {
            if (starts_with_ci(text, p.prefix)) {
                // A slip, not a key of its own: the line says so rather than take it.
                if (mods & p.mask) {
                    *twice = text.substr(0, std::strlen(p.prefix));
                    return false;
                }
                mods |= p.mask;
                text = text.substr(std::strlen(p.prefix));
                more = true;
            }
        }
    }
    text = trim_hotkey(text);
    if (text.empty()) return true;
    // A NUL would end the name SDL reads: the key named would be another.
    if (text.find('\0') != std::string::npos) return false;
    SDL_Keycode key = SDL_GetKeyFromName(text.c_str());
    if (key == SDLK_UNKNOWN) return false;
    // A key past the fourth is counted but not stored, so that the caller can report the full
    // number: six valid keys leave count at 4 and *extra at 2, reported as 6.
    if (a.count >= 4) {
        ++*extra;
        return true;
    }
    // The scancode is 0 when SDL knows none by this name. Such a binding still answers key events
    // by its keycode, but host_keymap_down skips it.
    a.bindings[a.count++] = {static_cast<int32_t>(key), static_cast<int32_t>(SDL_GetScancodeFromName(text.c_str())),
                             mods};
    return true;
}

void read_keymap(std::istream& in, InputFileNotes* notes) {
    bool in_keymap = false;
    std::string section;
    std::string line;
    // The number rises in the loop header, so lines skipped with continue are counted too and the
    // notes give the line's real place in the file.
    for (size_t number = 1; std::getline(in, line); ++number) {
        size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos) continue;
        line = line.substr(b);
        // A comment is recognised only at the start of a line; a # or ; further on stays part of
        // the value.
        if (line[0] == '#' || line[0] == ';' || line[0] == '\r' || line[0] == '\n') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            section = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            in_keymap = lower(section) == "keymap";
            if (!in_keymap) input_file_note_section(notes, section, number);
            continue;
        }
        // Splitting at the first = lets the equals key be bound: "Turbo = =" gives the value "=".
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            if (in_keymap || section.empty()) input_file_note_line(notes, number);
            continue;
        }
        if (!in_keymap && !section.empty()) continue;  // the section is named already
        std::string name = trim_hotkey(line.substr(0, eq));
        std::string value = trim_hotkey(line.substr(eq + 1));
        bool known = false;
        for (int i = 0; in_keymap && i < HOTKEY_ACTION_COUNT; ++i) {
            if (lower(name) != lower(k_action_names[i])) continue;
            known = true;
            HotkeyAction& a = s_actions[i];
            // A later line for the same action replaces the earlier keys rather than adding to
            // them.
            a.count = 0;
            int extra = 0;
            size_t start = 0;
            // For "F6,Tab" (size 6) the pieces start at 0 and 3, and the next start, 7, ends the
            // loop. An empty value makes one empty piece, which is skipped. As commas split the
            // value, the comma key cannot be named by its own character.
            while (start <= value.size()) {
                size_t comma = value.find(',', start);
                if (comma == std::string::npos) comma = value.size();
                std::string piece = trim_hotkey(value.substr(start, comma - start));
                std::string twice;
                if (!piece.empty() && !add_binding_text(a, piece, &extra, &twice)) {
                    const std::string why =
                        (twice.empty() ? "names no key: " + value_quote(piece.c_str()) +
                                             " (SDL key names such as F6, Tab or Return, with Shift+, Ctrl+ or Alt+)"
                                       : "gives the modifier " + value_quote(twice.c_str()) + " twice in " +
                                             value_quote(piece.c_str()) + " (each of Shift+, Ctrl+ and Alt+ at most once)") +
                        "; the other keys of the line apply";
                    input_file_note_refused(notes, section, name, value, why.c_str(), number);
                }
                start = comma + 1;
            }
            if (extra > 0) {
                const std::string why = "holds " + std::to_string(4 + extra) + " keys; the first 4 apply";
                input_file_note_refused(notes, section, name, value, why.c_str(), number);
            }
            break;
        }
        // A key before any section arrives with known false, because the action loop runs only
        // inside [KeyMap].
        input_file_note_key(notes, section, name, known, number);
    }
}

// Left and right keys fall into one group, while Num Lock, Caps Lock and the GUI keys drop out.
// Left Ctrl with Num Lock on, 0x1040, becomes 0x00C0.
int32_t mod_groups(uint32_t mods) {
    int32_t g = 0;
    if (mods & KMOD_SHIFT) g |= k_hotkey_mod_shift;
    if (mods & KMOD_CTRL) g |= k_hotkey_mod_ctrl;
    if (mods & KMOD_ALT) g |= k_hotkey_mod_alt;
    return g;
}

bool valid_action(int action) { return action >= 0 && action < HOTKEY_ACTION_COUNT; }

// Both characters of a pair such as [ and { share a word. Null leaves the name to the character
// loop in host_keymap_label.
const char* label_word(char c) {
    switch (c) {
    case '\'': case '"': return "APOS";
    case '+': return "PLUS";
    case ',': case '<': return "COMMA";
    case '-': case '_': return "MINUS";
    case '.': case '>': return "DOT";
    case '/': case '?': return "SLASH";
    case ':': case ';': return "SEMI";
    case '=': return "EQUAL";
    case '[': case '{': return "LBRK";
    case '\\': case '|': return "BSLH";
    case ']': case '}': return "RBRK";
    case '`': case '~': return "GRAVE";
    default: return nullptr;
    }
}
}  // namespace

void host_keymap_load(const char* path) {
    for (HotkeyAction& a : s_actions) a.count = 0;
    if (path && *path) {
        std::istringstream in;
        InputFileNotes notes;
        if (input_file_open(path, in)) read_keymap(in, &notes);
        input_file_report(path, notes);
    }
    // Runs without a file too. What counts is an empty entry, so an action whose line held only
    // None or refused names takes its built-in keys as well.
    for (int i = 0; i < HOTKEY_ACTION_COUNT; ++i)
        if (s_actions[i].count == 0) s_actions[i] = k_defaults[i];
}

// *out points into the live table, so what it shows changes with the next load. For an unknown
// action it is left untouched.
int host_keymap_bindings(int action, const HotkeyBinding** out) {
    if (!valid_action(action)) return 0;
    if (out) *out = s_actions[action].bindings;
    return s_actions[action].count;
}

bool host_keymap_match_event(int action, int32_t keycode, int32_t scancode, uint32_t mods) {
    if (!valid_action(action)) return false;
    const HotkeyAction& a = s_actions[action];
    const int32_t g = mod_groups(mods);
    for (int i = 0; i < a.count; ++i) {
        const HotkeyBinding& b = a.bindings[i];
        // Modifiers must be equal, not merely present: Ctrl+F fires Fullscreen but not the bare F
        // of DisplayPerf. A scancode of 0 is left out, or it would match bindings that have none.
        if ((keycode == b.keycode || (scancode > 0 && scancode == b.scancode)) && g == b.mods) return true;
    }
    return false;
}

// Passing scancode 0 switches the scancode test off, so only the keycode can match.
bool host_keymap_match(int action, int32_t keycode, uint32_t mods) {
    return host_keymap_match_event(action, keycode, 0, mods);
}

bool host_keymap_down(int action, const uint8_t* state, uint32_t mods) {
    if (!valid_action(action) || !state) return false;
    const HotkeyAction& a = s_actions[action];
    const int32_t g = mod_groups(mods);
    for (int i = 0; i < a.count; ++i) {
        const HotkeyBinding& b = a.bindings[i];
        // The state array is indexed by scancode and SDL's has 512 entries; the range check keeps
        // the index inside it and passes over bindings without a scancode.
        if (b.scancode >= 1 && b.scancode <= 511 && state[b.scancode] && g == b.mods) return true;
    }
    return false;
}

// Describes the first binding alone, cut to fit the buffer: the default for Fullscreen gives
// Alt+RETURN.
const char* host_keymap_label(int action, char* buf, size_t size) {
    static char s_empty[1] = "";
    if (!buf || size == 0) return s_empty;
    buf[0] = '\0';
    if (!valid_action(action)) return buf;
    const HotkeyAction& a = s_actions[action];
    if (a.count == 0) {
        if (action == HOTKEY_SAVE_STATE_MENU) std::snprintf(buf, size, "F7");
        return buf;
    }
    const HotkeyBinding& b = a.bindings[0];
    std::string text;
    if (b.mods & KMOD_CTRL) text += "Ctrl+";
    if (b.mods & KMOD_ALT) text += "Alt+";
    if (b.mods & KMOD_SHIFT) text += "Shift+";
    const char* name = SDL_GetKeyName(b.keycode);
    std::string key;
    if (!name || !*name) key = "?";
    else if (name[1] == '\0' && label_word(name[0])) key = label_word(name[0]);
    else
        for (const char* c = name; *c; ++c) {
            // Small letters become capitals, and other bytes outside 0x20..0x5A become ?, so a
            // multi-byte UTF-8 character gives one ? for each byte.
            char ch = *c;
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
            else if (ch < 0x20 || ch > 0x5A) ch = '?';
            key += ch;
        }
    text += key;
    std::snprintf(buf, size, "%s", text.c_str());
    return buf;
}
