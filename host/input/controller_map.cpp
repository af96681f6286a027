// The default and per-model controller maps, the source-list grammar and the
// evaluation of a map against a live controller.
#include "host/input/controller_map.h"

#include <cstring>

#include "host/input/input_host.h"
#include "host/input/input_text.h"
#include "host/input/player_input.h"

using input_text::lower;
using input_text::trim;

namespace {
// One pad input. `bit` is cleared in the pad word in either mode while the input is held,
// `alias_bit` only when the pad is not analog. A row with both zero can never change the word.
struct InputRow {
    const char* name;
    uint16_t bit;
    uint16_t alias_bit;
    const char* default_sources;
};
// The row order is the input index that empty_map and controller_default_source_text share. The
// ls_ rows carry the d-pad's bits as aliases, so the left stick steers as a d-pad on a digital
// pad.
const InputRow k_rows[k_pad_input_count] = {
    {"up", 0x0010, 0, "dpup"},
    {"down", 0x0040, 0, "dpdown"},
    {"left", 0x0080, 0, "dpleft"},
    {"right", 0x0020, 0, "dpright"},
    {"cross", 0x4000, 0, "a"},
    {"circle", 0x2000, 0, "b"},
    {"square", 0x8000, 0, "x"},
    {"triangle", 0x1000, 0, "y"},
    {"l1", 0x0400, 0, "leftshoulder"},
    {"r1", 0x0800, 0, "rightshoulder"},
    {"l2", 0x0100, 0, "lefttrigger"},
    {"r2", 0x0200, 0, "righttrigger"},
    {"l3", 0x0002, 0, "leftstick"},
    {"r3", 0x0004, 0, "rightstick"},
    {"start", 0x0008, 0, "start"},
    {"select", 0x0001, 0, "back"},
    {"ls_up", 0, 0x0010, "lefty-"},
    {"ls_down", 0, 0x0040, "lefty+"},
    {"ls_left", 0, 0x0080, "leftx-"},
    {"ls_right", 0, 0x0020, "leftx+"},
    {"rs_up", 0, 0, "righty-"},
    {"rs_down", 0, 0, "righty+"},
    {"rs_left", 0, 0, "rightx-"},
    {"rs_right", 0, 0, "rightx+"},
};

// Leaves the source lists empty: default_sources is only text here and must be parsed and applied
// separately. Each name points at the literal in k_rows.
ControllerMap empty_map() {
    ControllerMap m;
    for (int i = 0; i < k_pad_input_count; ++i) m[i] = {k_rows[i].bit, k_rows[i].name, {}, k_rows[i].alias_bit};
    return m;
}

struct FixedName {
    const char* name;
    int32_t kind;  // 0: axis whose direction follows the sign (none without a sign)
    int32_t index;
};
// Names with a fixed source. Triggers are listed apart: their direction is
// positive unless the sign says otherwise.
const FixedName k_fixed[] = {
    {"x", INPUT_SOURCE_BUTTON, 2},        {"y", INPUT_SOURCE_BUTTON, 3},
    {"back", INPUT_SOURCE_BUTTON, 4},     {"view", INPUT_SOURCE_BUTTON, 4},
    {"select", INPUT_SOURCE_BUTTON, 4},   {"start", INPUT_SOURCE_BUTTON, 6},
    {"menu", INPUT_SOURCE_BUTTON, 6},     {"guide", INPUT_SOURCE_BUTTON, 5},
    {"leftstick", INPUT_SOURCE_BUTTON, 7}, {"rightstick", INPUT_SOURCE_BUTTON, 8},
    {"leftshoulder", INPUT_SOURCE_BUTTON, 9}, {"lb", INPUT_SOURCE_BUTTON, 9},
    {"l1", INPUT_SOURCE_BUTTON, 9},       {"rightshoulder", INPUT_SOURCE_BUTTON, 10},
    {"rb", INPUT_SOURCE_BUTTON, 10},      {"r1", INPUT_SOURCE_BUTTON, 10},
    {"dpup", INPUT_SOURCE_BUTTON, 11},    {"dpadup", INPUT_SOURCE_BUTTON, 11},
    {"dpdown", INPUT_SOURCE_BUTTON, 12},  {"dpaddown", INPUT_SOURCE_BUTTON, 12},
    {"dpleft", INPUT_SOURCE_BUTTON, 13},  {"dpadleft", INPUT_SOURCE_BUTTON, 13},
    {"dpright", INPUT_SOURCE_BUTTON, 14}, {"dpadright", INPUT_SOURCE_BUTTON, 14},
    {"leftx", 0, 0},                      {"lefty", 0, 1},
    {"rightx", 0, 2},                     {"righty", 0, 3},
    {"lsright", INPUT_SOURCE_AXIS_POS, 0}, {"lsleft", INPUT_SOURCE_AXIS_NEG, 0},
    {"lsdown", INPUT_SOURCE_AXIS_POS, 1}, {"lsup", INPUT_SOURCE_AXIS_NEG, 1},
    {"rsright", INPUT_SOURCE_AXIS_POS, 2}, {"rsleft", INPUT_SOURCE_AXIS_NEG, 2},
    {"rsdown", INPUT_SOURCE_AXIS_POS, 3}, {"rsup", INPUT_SOURCE_AXIS_NEG, 3},
};

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A sign of 0 counts as positive, which is what lets a bare "lt" mean the trigger.
InputSource axis_with_sign(int32_t axis, int sign) {
    return {sign < 0 ? INPUT_SOURCE_AXIS_NEG : INPUT_SOURCE_AXIS_POS, axis};
}

// One token of a source list; false when it names nothing.
bool parse_source_token(std::string tok, InputSource* out) {
    int sign = 0;
    // The sign is split off only after a word character, so a lone "+" stays whole: "leftx-"
    // becomes "leftx" with sign -1. Buttons ignore the sign, so "a+" still means button 0.
    if (tok.size() > 1 && (tok.back() == '+' || tok.back() == '-') && is_word_char(tok[tok.size() - 2])) {
        sign = tok.back() == '+' ? 1 : -1;
        tok.pop_back();
    }
    if (tok == "a" || tok == "b") {
        *out = {INPUT_SOURCE_BUTTON, tok == "a" ? 0 : 1};
        return true;
    }
    if (tok == "lefttrigger" || tok == "lt" || tok == "l2") {
        *out = axis_with_sign(4, sign);
        return true;
    }
    if (tok == "righttrigger" || tok == "rt" || tok == "r2") {
        *out = axis_with_sign(5, sign);
        return true;
    }
    for (const FixedName& f : k_fixed) {
        if (tok != f.name) continue;
        if (f.kind != 0) {
            *out = {f.kind, f.index};
            return true;
        }
        // A bare stick axis such as "leftx" is refused here; falling through to SDL's lookup below
        // would find the axis and silently take it as positive.
        if (sign == 0) return false;
        *out = axis_with_sign(f.index, sign);
        return true;
    }
    // Names not in the table fall back to SDL's own, buttons before axes.
    SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(tok.c_str());
    if (b != SDL_CONTROLLER_BUTTON_INVALID) {
        *out = {INPUT_SOURCE_BUTTON, static_cast<int32_t>(b)};
        return true;
    }
    SDL_GameControllerAxis a = SDL_GameControllerGetAxisFromString(tok.c_str());
    if (a != SDL_CONTROLLER_AXIS_INVALID) {
        *out = axis_with_sign(static_cast<int32_t>(a), sign);
        return true;
    }
    return false;
}

// The comparison is strict: with t = 8000 an axis at 8000 is idle and at 8001 active. The negative
// direction mirrors it.
bool source_active(const InputSource& s, SDL_GameController* c, int t, bool sticks_count) {
    if (s.kind == INPUT_SOURCE_BUTTON) return input_host().button(c, s.index) != 0;
    if (s.kind != INPUT_SOURCE_AXIS_POS && s.kind != INPUT_SOURCE_AXIS_NEG) return false;
    // Axes 0 to 3 are the two sticks. The triggers, 4 and 5, count even when the sticks do not.
    if (!sticks_count && s.index >= 0 && s.index <= 3) return false;
    int v = input_host().axis(c, s.index);
    return s.kind == INPUT_SOURCE_AXIS_POS ? v > t : v < -t;
}
}  // namespace

// The fallback for players without a GUID or without a map of their own. It starts with names and
// bits but no sources, so nothing reads as pressed until some are applied.
ControllerMap controller_map = empty_map();
std::unordered_map<std::string, ControllerMap> controller_maps_by_guid;

const char* controller_default_source_text(int input) {
    return input >= 0 && input < k_pad_input_count ? k_rows[input].default_sources : "";
}

// Valid tokens are returned even when others are not. `bad` receives the first unknown token as
// written, trimmed but not lowercased, and only if it was empty on entry. For "a, none,,foo" the
// result is button 0, with "foo" in `bad`.
std::vector<InputSource> parse_source_list(const std::string& text, std::string* bad) {
    std::vector<InputSource> out;
    size_t start = 0;
    // The <= lets empty text, or the end after a trailing comma, give one last empty token, which
    // is skipped. The loop ends because start then becomes size + 1.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        const std::string written = trim(text.substr(start, comma - start));
        const std::string tok = lower(written);
        InputSource s;
        if (!tok.empty() && tok != "none" && tok != "disabled") {
            if (parse_source_token(tok, &s))
                out.push_back(s);
            else if (bad && bad->empty())
                *bad = written;
        }
        start = comma + 1;
    }
    return out;
}

// Replaces an entry's sources all or nothing: one unknown token keeps the old list. True means
// only that the name exists, so a caller must also look at `bad`, which is left untouched when no
// entry matches. Empty text or "none" clears the list.
bool apply_sources_to_map(ControllerMap& map, const std::string& name, const std::string& text, std::string* bad) {
    for (PsxButtonMap& entry : map) {
        if (name == entry.name) {
            std::string first_bad;
            std::vector<InputSource> sources = parse_source_list(text, &first_bad);
            if (bad) *bad = first_bad;
            if (first_bad.empty()) entry.sources = std::move(sources);
            return true;
        }
    }
    return false;
}

// Packs the kind above the low byte and the index into it; controller_source_text unpacks the same
// layout. Only indexes 0 to 255 survive: 300 would come back as 44.
int controller_source_code(const InputSource& s) { return s.kind << 8 | (s.index & 0xFF); }

// The named forms can be parsed again by parse_source_list. The numbered ones, such as "button
// 15", are for display, as the parser does not know them.
std::string controller_source_text(int code) {
    static const char* const k_buttons[] = {"a", "b", "x", "y", "back", "guide", "start", "leftstick",
                                            "rightstick", "leftshoulder", "rightshoulder", "dpup", "dpdown",
                                            "dpleft", "dpright"};
    static const char* const k_axes[] = {"leftx", "lefty", "rightx", "righty", "lefttrigger", "righttrigger"};
    const int kind = code >> 8, index = code & 0xFF;
    if (kind == INPUT_SOURCE_BUTTON)
        return index < 15 ? k_buttons[index] : "button " + std::to_string(index);
    // The direction is always written out, since the parser rejects a stick axis without a sign.
    return (index < 6 ? std::string(k_axes[index]) : "axis " + std::to_string(index)) +
           (kind == INPUT_SOURCE_AXIS_NEG ? "-" : "+");
}

// The result refers to the stored map itself, not a copy, so it must not be kept past the erasure
// of that GUID's entry.
const ControllerMap& controller_map_for(const PlayerInput& player) {
    if (player.guid[0] == '\0') return controller_map;
    auto it = controller_maps_by_guid.find(std::string(player.guid));
    return it == controller_maps_by_guid.end() ? controller_map : it->second;
}

// Sticks count here whatever the pad's mode, and the threshold is used as given, without the
// fallback to controller_deadzone that controller_pad_buttons has. An empty list is never active.
bool controller_sources_active(const std::vector<InputSource>& sources, SDL_GameController* controller,
                               int threshold) {
    for (const InputSource& s : sources)
        if (source_active(s, controller, threshold, true)) return true;
    return false;
}

// Builds an active-low word: 0xFFFF means nothing held, which is also the answer without a
// controller. Holding only cross (0x4000) gives 0xBFFF.
uint32_t controller_pad_buttons(const ControllerMap& map, SDL_GameController* controller, bool analog,
                                int threshold) {
    if (!controller) return 0xFFFF;
    const int t = threshold >= 1 ? threshold : controller_deadzone;
    uint32_t word = 0xFFFF;
    for (const PsxButtonMap& entry : map) {
        // On a digital pad ls_up has the mask 0x0010 and clears the same bit as "up". On an analog
        // pad its mask is 0 and the entry is skipped.
        uint16_t mask = static_cast<uint16_t>(entry.bit | (analog ? 0 : entry.alias_bit));
        if (mask == 0) continue;
        for (const InputSource& s : entry.sources) {
            // In analog mode the sticks press no buttons, even where a button's list names a stick
            // axis.
            if (source_active(s, controller, t, !analog)) {
                word &= ~static_cast<uint32_t>(mask);
                break;
            }
        }
    }
    return word;
}
