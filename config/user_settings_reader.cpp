// The lenient settings.toml reader: each key is taken or dropped on its own.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <system_error>
#include <type_traits>
#include <vector>

#include "config/config_helpers.h"
#include "config/user_settings.h"
#include "platform/text_file.h"
#include "platform/toml_file.h"
#include "platform/value_text.h"

namespace VandrelV4 {

namespace fs = std::filesystem;

namespace {

// What the reader left out, each with the line it stands on, for the list in
// file order.
using Notes = std::vector<std::pair<size_t, std::string>>;
using Refusals = std::vector<std::pair<size_t, UserSettingsRefusal>>;

// One table of the file as a reader sees it. With `names` set, every key the
// reader asks for is noted there as "table.key": that is how the list of keys
// comes from the reader itself. Values it refuses go to `refused`.
struct Section {
    // The section only borrows: the table, the lists and the line map must outlive the reader call
    // it is made for.
    const TomlTable& table;
    const char* name;
    std::vector<std::string>* names;
    // This pointer and the two below may be null; key() then leaves out that report, or gives the
    // line as 0.
    Refusals* refused = nullptr;
    const TomlLines* lines = nullptr;
    Notes* adjusted = nullptr;
};


// One key of a table: `take` returns whether the value was accepted. Any
// exception (wrong TOML type and the like) drops the key just as a refusal does.
template <typename Take>
void key(const Section& t, const char* name, bool& flag, Take take) {
    // Noted before the lookup, so a run over an empty table still lists every key.
    if (t.names) t.names->push_back(std::string(t.name) + "." + name);
    auto it = t.table.find(name);
    // An absent key leaves both the flag and the default value alone and is not reported.
    if (it == t.table.end()) return;
    bool taken = false;
    std::string taken_as;  // what a value the reader moves to the nearest it has became
    // A text holding a NUL is left out: every use of it would end there.
    const bool nul = it->second.is_string() && it->second.as_string().find('\0') != std::string::npos;
    try {
        // For a text with a NUL neither call is made, so `taken` stays false and the value ends
        // among the refused. Otherwise the signature of `take` decides: one with a second
        // parameter can say what the value became, one without it can only accept or refuse.
        if (nul) {
        } else if constexpr (std::is_invocable_v<Take, const TomlValue&, std::string*>)
            taken = take(it->second, &taken_as);
        else
            taken = take(it->second);
    } catch (const std::exception&) {
    }
    // The flag is set but never cleared here. Two keys may therefore share a flag, as the analog
    // and mode keys of a player do, and a refusal of the second does not undo the first.
    if (taken) flag = true;
    const size_t line = t.lines ? toml_line(*t.lines, it->second) : 0;
    if (taken && !taken_as.empty() && t.adjusted)
        t.adjusted->emplace_back(line, "line " + std::to_string(line) + ": " + value_key_name(t.name, name) + " = " +
                                           toml_value_shown(it->second) + " taken as " + taken_as);
    if (!taken && t.refused)
        t.refused->emplace_back(line, UserSettingsRefusal{t.name, name, line, toml_value_shown(it->second)});
}

bool int_in(const TomlValue& v, int64_t lo, int64_t hi, int32_t& out) {
    // The range is checked in 64 bits before narrowing: for 1 to 4, the value 4294967297 is
    // refused, where a cast first would have made it 1. On a refusal `out` keeps its old value.
    const int64_t n = toml_get<int64_t>(v);
    if (n < lo || n > hi) return false;
    out = static_cast<int32_t>(n);
    return true;
}

auto boolean(bool& out) {
    // The takers built by this helper and those below hold a reference to the settings member, so
    // they must not outlive the record. The value is fetched before it is assigned: if toml_get()
    // throws, the member keeps its default.
    return [&out](const TomlValue& v) {
        out = toml_get<bool>(v);
        return true;
    };
}

auto int_range(int32_t& out, int64_t lo, int64_t hi) {
    return [&out, lo, hi](const TomlValue& v) { return int_in(v, lo, hi, out); };
}

auto non_empty(std::string& out) {
    return [&out](const TomlValue& v) {
        std::string s = toml_get<std::string>(v);
        // An empty text counts as a refusal, so the default stays and the flag is not raised.
        if (s.empty()) return false;
        out = std::move(s);
        return true;
    };
}

auto non_empty_path(fs::path& out) {
    return [&out](const TomlValue& v) {
        std::string s = toml_get<std::string>(v);
        if (s.empty()) return false;
        // The path is stored as written; it is not resolved against a folder or checked for
        // existence here.
        out = fs::path(s);
        return true;
    };
}

// One of the language codes, whole and exact; a NUL byte inside is no match.
auto language_code(std::string& out) {
    return [&out](const TomlValue& v) {
        std::string s = toml_get<std::string>(v);
        int index = 0;
        // value_word() is handed a C string, which ends at the first NUL, so the NUL test has to
        // come first or only the part before it would be compared.
        if (s.find('\0') != std::string::npos || !value_word(s.c_str(), "", k_language_words, &index, nullptr))
            return false;
        out = std::move(s);
        return true;
    };
}

struct Word {
    const char* text;
    int32_t value;
};

template <size_t N>
auto word(int32_t& out, const Word (&words)[N]) {
    // The word table is held by reference too, so it must live as long as the taker; the tables
    // below are namespace constants. The match is exact, case included: "opengl" is taken,
    // "OpenGL" is refused.
    return [&out, &words](const TomlValue& v) {
        const std::string s = toml_get<std::string>(v);
        for (const Word& w : words)
            if (s == w.text) {
                out = w.value;
                return true;
            }
        return false;
    };
}

// The nearest of `stops` (ascending); a tie goes to the lower one.
int32_t snap(int64_t v, std::initializer_list<int32_t> stops) {
    const int32_t* s = stops.begin();
    int32_t best = s[0];
    // Each step compares the doubled value with the sum of two neighbouring stops, which avoids a
    // fractional midpoint. As the stops ascend, the last midpoint passed decides. With 50, 100,
    // 150, 200: 75 gives 150 > 150, false, and stays 50; 76 gives 152 > 150 and becomes 100. With
    // 1, 4, 8, 12, 15: 0 becomes 1 and 99 becomes 15.
    for (size_t i = 1; i < stops.size(); ++i)
        if (2 * v > int64_t{s[i - 1]} + s[i]) best = s[i];
    return best;
}

constexpr Word k_renderers[] = {{"software", 0}, {"opengl", 1}, {"vulkan", 2}};
constexpr Word k_texture_filters[] = {{"nearest", 0}, {"bilinear", 1}};
constexpr Word k_fmv_filters[] = {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}};
constexpr Word k_crt_filters[] = {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}};
// Several words may stand for one number; the record keeps the number, not the word that was
// written.
constexpr Word k_vsync_modes[] = {{"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}};

void read_video(const Section& t, UserSettings& s) {
    // Each key stands alone, so a refused one does not stop those after it. The order of these
    // calls is also the order in which user_settings_key_names() lists them.
    key(t, "renderer", s.has_renderer, word(s.renderer, k_renderers));
    key(t, "supersampling", s.has_supersampling, int_range(s.supersampling, 1, 4));
    key(t, "window_width", s.has_window_width, int_range(s.window_width, k_window_width_min, k_window_width_max));
    key(t, "antialiasing", s.has_antialiasing, boolean(s.antialiasing));
    key(t, "texture_filtering", s.has_texture_filtering, word(s.texture_filtering, k_texture_filters));
    key(t, "fmv_filter", s.has_fmv_filter, word(s.fmv_filter, k_fmv_filters));
    key(t, "geometry_correction", s.has_geometry_correction, boolean(s.geometry_correction));
    key(t, "perspective_texturing", s.has_perspective_texturing, boolean(s.perspective_texturing));
    key(t, "crt_filter", s.has_crt_filter, word(s.crt_filter, k_crt_filters));
    key(t, "scanlines", s.has_scanlines, boolean(s.scanlines));
    key(t, "scanline_strength", s.has_scanline_strength, [&s](const TomlValue& v, std::string* taken_as) {
        bool clamped = false;
        if (!scanline_strength_of(v, &s.scanline_strength, &clamped)) return false;
        // The report names one of two ends only, so it relies on scanline_strength_of() leaving
        // exactly 0 or 1 when it clamps.
        if (clamped) *taken_as = std::string(s.scanline_strength == 0 ? "0" : "1") + " (" + scanline_strength_rule() + ")";
        return true;
    });
    key(t, "auto_skip_fmv", s.has_auto_skip_fmv, boolean(s.auto_skip_fmv));
    key(t, "turbo_loads", s.has_turbo_loads, boolean(s.turbo_loads));
    key(t, "fast_boot", s.has_fast_boot, boolean(s.fast_boot));
    key(t, "bios_hle", s.has_bios_hle, boolean(s.bios_hle));
    key(t, "fullscreen", s.has_fullscreen, [&s](const TomlValue& v, std::string* taken_as) {
        // Both integers and booleans are accepted: true counts as 1 and false as 0. Another type
        // makes toml_get() throw, and key() drops it.
        const int64_t n = v.is_integer() ? v.as_integer() : (toml_get<bool>(v) ? 1 : 0);
        // As an unsigned number a negative value is huge, so one comparison catches both sides: -1
        // and 3 become 0, while 2 stays 2. Only a changed integer is reported.
        s.fullscreen = static_cast<uint64_t>(n) > 2 ? 0 : static_cast<int32_t>(n);
        if (v.is_integer() && s.fullscreen != n) *taken_as = "0 (windowed)";
        return true;
    });
    key(t, "low_latency_input", s.has_low_latency_input, boolean(s.low_latency_input));
    key(t, "vsync", s.has_vsync, word(s.vsync, k_vsync_modes));
    key(t, "frame_interpolation", s.has_frame_interpolation, boolean(s.frame_interpolation));
    key(t, "frame_interpolation_fps", s.has_frame_interpolation_fps, [&s](const TomlValue& v) {
        const int64_t n = toml_get<int64_t>(v);
        // 0 lies outside the range but has its own meaning, the display's rate, so it is let
        // through separately.
        if (n != 0 && (n < k_interpolation_fps_min || n > k_interpolation_fps_max)) return false;
        s.frame_interpolation_fps = static_cast<int32_t>(n);
        return true;
    });
    key(t, "aspect_ratio", s.has_aspect_ratio, [&s](const TomlValue& v) {
        // One flag covers both numbers, so they must be applied as a pair.
        return parse_aspect_ratio(toml_get<std::string>(v), s.aspect_num, s.aspect_den);
    });
    key(t, "adaptive_view", s.has_adaptive_view, boolean(s.adaptive_view));
    key(t, "rewind", s.has_rewind, boolean(s.rewind));
    key(t, "rewind_depth", s.has_rewind_depth, [&s](const TomlValue& v, std::string* taken_as) {
        const int64_t n = toml_get<int64_t>(v);
        // A number is moved to a stop, not refused: 120 is stored as 100 and reported, 150 is
        // stored without a note.
        s.rewind_depth = snap(n, {50, 100, 150, 200});
        if (s.rewind_depth != n) *taken_as = std::to_string(s.rewind_depth) + " (of 50, 100, 150, 200)";
        return true;
    });
    key(t, "rewind_interval", s.has_rewind_interval, [&s](const TomlValue& v, std::string* taken_as) {
        const int64_t n = toml_get<int64_t>(v);
        // A value halfway between two stops goes down: 10 is stored as 8.
        s.rewind_interval = snap(n, {1, 4, 8, 12, 15});
        if (s.rewind_interval != n) *taken_as = std::to_string(s.rewind_interval) + " (of 1, 4, 8, 12, 15)";
        return true;
    });
}

void read_audio(const Section& t, UserSettings& s) {
    key(t, "frequency", s.has_frequency, [&s](const TomlValue& v) {
        const int64_t n = toml_get<int64_t>(v);
        // Unlike the rewind values, a rate outside this list is refused, not moved to the nearest:
        // 22050 leaves the default 44100 with the flag clear.
        if (n != 32000 && n != 32040 && n != 44100 && n != 48000) return false;
        s.frequency = static_cast<int32_t>(n);
        return true;
    });
    key(t, "spu_hq", s.has_spu_hq, boolean(s.spu_hq));
}

void read_hotkeys(const Section& t, UserSettings& s) {
    key(t, "rewind_pad", s.has_rewind_pad, int_range(s.rewind_pad, 0, 2098151));
    key(t, "save_state_menu_pad", s.has_save_state_menu_pad, int_range(s.save_state_menu_pad, 0, 2098151));
}

void read_disc(const Section& t, UserSettings& s) {
    key(t, "path", s.has_disc_path, non_empty_path(s.disc_path));
    key(t, "selected", s.has_disc_selected, [&s](const TomlValue& v, std::string* taken_as) {
        const int64_t n = toml_get<int64_t>(v);
        // The two ends differ. A number too large for the member is refused, as narrowing would
        // change it; 0 or a negative one is taken as 1 and reported. Whether the disc exists is
        // not checked here.
        if (n > std::numeric_limits<int32_t>::max()) return false;
        s.disc_selected = n < 1 ? 1 : static_cast<int32_t>(n);
        if (n < 1) *taken_as = "1 (the first disc)";
        return true;
    });
}

void read_memcard(const Section& t, UserSettings& s) {
    key(t, "dir", s.has_memcard_dir, non_empty_path(s.memcard_dir));
    key(t, "card1", s.has_card1, non_empty_path(s.card1));
    key(t, "card2", s.has_card2, non_empty_path(s.card2));
    key(t, "enable1", s.has_enable1, boolean(s.enable1));
    key(t, "enable2", s.has_enable2, boolean(s.enable2));
}

void read_tindle_timing(const Section& t, UserSettings& s) {
    key(t, "mode", s.has_tindle_mode, [&s](const TomlValue& v) {
        // Case does not matter here, unlike in word(), and the lower-case form is what gets
        // stored: "Easy" becomes "easy".
        const std::string m = ascii_lower(toml_get<std::string>(v));
        for (const char* w : {"stock", "off", "medium", "permissive", "easy", "custom"})
            if (m == w) {
                s.tindle_mode = m;
                return true;
            }
        return false;
    });
    key(t, "extra_early", s.has_extra_early, int_range(s.extra_early, 0, 60));
    key(t, "extra_late", s.has_extra_late, int_range(s.extra_late, 0, 60));
}

void read_controller(const Section& t, UserSettings& s) {
    for (int p = 0; p < k_settings_players; ++p) {
        key(t, kDevKeys[p], s.has_pad_device[p], non_empty(s.pad_device[p]));
        key(t, kAnalogKeys[p], s.has_pad_mode[p], [&s, p](const TomlValue& v) {
            // Shares its value and flag with the mode key below. With p1_analog = false and
            // p1_mode = "analog" the player ends up analog; if p1_mode has the wrong type, the
            // digital choice stays.
            s.pad_mode[p] = toml_get<bool>(v) ? k_pad_mode_analog : k_pad_mode_digital;
            return true;
        });
        // Read after the analog key, so it wins over it.
        key(t, kModeKeys[p], s.has_pad_mode[p], [&s, p](const TomlValue& v, std::string* taken_as) {
            const std::string word = toml_get<std::string>(v);
            // An unknown word is not refused: analog is passed as the fallback, and the note below
            // says so. Such a word still overrides the analog key.
            s.pad_mode[p] = pad_mode_from_settings_string(word, k_pad_mode_analog);
            const std::string lower = ascii_lower(word);
            if (lower != "analog" && lower != "hybrid" && lower != "digital") *taken_as = "analog";
            return true;
        });
        key(t, kDzKeys[p], s.has_pad_deadzone[p], int_range(s.pad_deadzone[p], 0, 32767));
    }
    key(t, "multitap", s.has_multitap, boolean(s.multitap));
    key(t, "multitap_analog", s.has_multitap_analog, boolean(s.multitap_analog));
    // The shared deadzone fills only the players that did not give their own.
    key(t, "deadzone", s.has_deadzone, int_range(s.deadzone, 0, 32767));
    // This has to run after the loop, when it is known who gave a deadzone. With deadzone = 5000
    // and p2_deadzone = 1000, player 2 keeps 1000 and the others get 5000. A refused p2_deadzone
    // counts as not given, so player 2 would get 5000 too. The filled players have their flags
    // raised as if the file had named each.
    if (s.has_deadzone)
        for (int p = 0; p < k_settings_players; ++p)
            if (!s.has_pad_deadzone[p]) {
                s.pad_deadzone[p] = s.deadzone;
                s.has_pad_deadzone[p] = true;
            }
}

// Reads the tables of `root`; with `names` set, lists every key instead (each
// table read as if empty). Refused values go to `refused`.
void read_tables(const TomlTable& root, UserSettings& s, std::vector<std::string>* names = nullptr,
                 Refusals* refused = nullptr, const TomlLines* lines = nullptr, Notes* adjusted = nullptr) {
    using Reader = std::function<void(const Section&, UserSettings&)>;
    // A table has to be entered here to be read at all, to appear in the list of keys and to count
    // as known in note_unknown(). The order of entries sets the order of that list, not the order
    // of the reports, which are sorted by line later.
    const std::pair<const char*, Reader> tables[] = {
        {"video", read_video},
        {"audio", read_audio},
        {"hotkeys", read_hotkeys},
        {"launcher",
         [](const Section& t, UserSettings& u) { key(t, "skip_launcher", u.has_skip_launcher, boolean(u.skip_launcher)); }},
        {"netplay",
         [](const Section& t, UserSettings& u) {
             key(t, "player_name", u.has_player_name, non_empty(u.player_name));
             key(t, "lobby_url", u.has_lobby_url, non_empty(u.lobby_url));
         }},
        {"bios", [](const Section& t, UserSettings& u) { key(t, "path", u.has_bios_path, non_empty_path(u.bios_path)); }},
        {"disc", read_disc},
        {"memcard", read_memcard},
        {"localization",
         [](const Section& t, UserSettings& u) { key(t, "language", u.has_language, language_code(u.language)); }},
        {"tindle_timing", read_tindle_timing},
        {"controller", read_controller},
    };
    // Stands in for each table when only names are wanted: no key is found in it, so `s` keeps its
    // values.
    const TomlTable none;
    for (const auto& [name, reader] : tables) {
        if (names) {
            reader(Section{none, name, names}, s);
            continue;
        }
        auto it = root.find(name);
        // A missing table is simply skipped. So is a name bound to another type, which
        // note_unknown() reports.
        if (it != root.end() && it->second.is_table()) reader(Section{it->second.as_table(), name, nullptr, refused, lines, adjusted}, s);
    }
}

// The tables and keys of `root` that the reader never asks for, and table
// names bound to something else than a table.
void note_unknown(const TomlTable& root, const TomlLines& lines, Notes& notes, Refusals& refused) {
    std::vector<std::string> known_keys;
    UserSettings scratch;
    // The known names come from a dry run of the reader itself, so a key added to a reader is
    // known here without a second list to maintain.
    read_tables(TomlTable{}, scratch, &known_keys);
    const std::set<std::string> known(known_keys.begin(), known_keys.end());
    std::set<std::string> tables;
    // The table name is the part before the first dot: "video.renderer" gives "video".
    for (const std::string& k : known_keys) tables.insert(k.substr(0, k.find('.')));
    // Sorted by name first, so that entries on one line keep a fixed order.
    const std::map<std::string, const TomlValue*> sorted = [&root] {
        std::map<std::string, const TomlValue*> m;
        // The map holds pointers into `root`, which must stay unchanged while they are used.
        for (const auto& [name, value] : root) m.emplace(name, &value);
        return m;
    }();
    for (const auto& [name, value] : sorted) {
        const size_t line = toml_line(lines, *value);
        // An unknown table is noted once and its keys are not gone through: [videoo] with three
        // keys gives just "[videoo]". A stray key at the top level is noted by its bare name.
        if (!tables.count(name)) {
            notes.emplace_back(line, value->is_table() ? "[" + name + "]" : name);
        } else if (!value->is_table()) {
            // A line such as video = 3 ends here: the table part stays empty and "video" goes in
            // as the key.
            refused.emplace_back(line, UserSettingsRefusal{"", name, line, toml_value_shown(*value)});
        } else {
            // Only names are checked. A known key with a bad value has already been refused by
            // key() and is not noted again.
            std::map<std::string, const TomlValue*> keys;
            for (const auto& [k, v] : value->as_table()) keys.emplace(k, &v);
            for (const auto& [k, v] : keys)
                if (!known.count(name + "." + k)) notes.emplace_back(toml_line(lines, *v), "[" + name + "] " + k);
        }
    }
}

}  // namespace

UserSettings load_user_settings(const fs::path& path) {
    UserSettings s;
    if (path.empty()) return s;
    // The kind is asked before anything is opened, since opening a FIFO for reading can wait for a
    // writer. An Unknown kind goes on to toml_read_file(), which gives its own result and reason.
    const PlatformPathKind kind = platform_path_kind(path.c_str());
    if (kind == PlatformPathKind::Missing) return s;
    // A FIFO or a folder is no broken settings file: it is said, not read.
    if (kind != PlatformPathKind::Regular && kind != PlatformPathKind::Unknown) {
        s.not_regular = platform_path_kind_name(kind);
        return s;
    }
    TomlValue doc;
    std::string why;
    switch (toml_read_file(path, k_toml_config_max_bytes, &doc, &why, &s.empty)) {
    case TomlFileRead::Parsed: break;
    // The file can still vanish between the look at its kind and the read.
    case TomlFileRead::Missing: return s;
    case TomlFileRead::Unread: {
        // The fault is in the way to the file or its size, not in its text:
        // it is said, and the file stays where it is.
        UserSettings failed;
        // A fresh record is returned, so nothing the read may have set in `s` goes along with the
        // failure.
        failed.not_opened = why;
        return failed;
    }
    case TomlFileRead::Malformed: {
        UserSettings failed;
        failed.parse_failed = true;
        failed.parse_error = why;
        return failed;
    }
    }
    if (!doc.is_table()) return s;
    Notes notes, adjusted;
    Refusals refused;
    const TomlLines lines = toml_lines(doc);
    // Both calls add to `refused`, this one for values and the next for table names, so the
    // sorting has to wait until both are done.
    read_tables(doc.as_table(), s, nullptr, &refused, &lines, &adjusted);
    note_unknown(doc.as_table(), lines, notes, refused);
    // Entries were gathered in the order of the readers or by name; sorting by line gives file
    // order. The sort must be stable so that entries on one line, as in an inline table, keep the
    // order they were added in.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The line number served only for sorting and is dropped here; a refusal carries its own copy,
    // and an adjustment has it in its text.
    for (auto& [line, text] : notes) s.ignored.push_back(std::move(text));
    std::stable_sort(refused.begin(), refused.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [line, refusal] : refused) s.refused.push_back(std::move(refusal));
    std::stable_sort(adjusted.begin(), adjusted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [line, text] : adjusted) s.adjusted.push_back(std::move(text));
    return s;
}

std::vector<std::string> user_settings_key_names() {
    std::vector<std::string> names;
    UserSettings scratch;
    // With `names` set the given root is not looked at, and the scratch record is thrown away.
    read_tables(TomlTable{}, scratch, &names);
    return names;
}

}  // namespace VandrelV4
