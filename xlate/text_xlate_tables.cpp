// Translation tables: the state of the subsystem, the TOML files of the
// "translations" directory, the language rule and the start-up entry points.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/psx_env.h"
#include "platform/text_file.h"
#include "platform/toml_file.h"
#include "platform/value_text.h"
#include "xlate/sjis.h"
#include "xlate/text_xlate.h"
#include "xlate/text_xlate_hash.h"
#include "xlate/text_xlate_state.h"

namespace Vandrel {

std::mutex g_mtx;
std::string g_dir;
std::string g_lang = "en";
std::atomic<bool> g_capture_on{false};
std::atomic<bool> g_apply_armed{false};
std::unordered_map<uint64_t, XlateEntry> g_table;
std::vector<MsgInplace> g_msg_inplace;
std::atomic<int> g_msg_inplace_pending{0};
std::vector<GlyphLabel> g_glyph_labels;
std::atomic<int> g_glyph_pending{0};
std::vector<VramPatch> g_vram_patches;
std::vector<VramPictures> g_vram_pictures;
std::vector<RamForms> g_ram_forms;
std::vector<uint32_t> g_sep_places;
std::atomic<int> g_vram_patch_n{0};
std::vector<MsgSep> g_msg_seps;
std::atomic<int> g_msg_sep_pending{0};

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::vector<uint8_t> hex_to_bytes(std::string_view text) {
    std::vector<uint8_t> out;
    // A digit left over would be a byte cut in half: no bytes at all.
    if (text.size() % 2 != 0) return out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); ++i)
        if (hex_digit(text[i]) < 0) return {};
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(hex_digit(text[i]) << 4 | hex_digit(text[i + 1])));
    return out;
}

std::vector<uint16_t> hex_to_halfwords(std::string_view text) {
    const std::vector<uint8_t> bytes = hex_to_bytes(text);
    if (bytes.empty() || bytes.size() % 2 != 0) return {};
    std::vector<uint16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return out;
}

// ---- reading one element ----

namespace {

// A key whose value has another type than asked counts as absent.
const std::string* find_string(const TomlTable& t, const std::string& key) {
    const auto it = t.find(key);
    return it != t.end() && it->second.is_string() ? &it->second.as_string() : nullptr;
}

const char* toml_type_word(const TomlValue& v) {
    if (v.is_integer()) return "a whole number";
    if (v.is_floating()) return "a floating-point number";
    if (v.is_boolean()) return "a boolean";
    if (v.is_array()) return "an array";
    if (v.is_table()) return "a table";
    return "a date or time";
}

// How a whole-number key of an element was read.
enum NumberRead { NUMBER_ABSENT, NUMBER_TAKEN, NUMBER_REFUSED };

// The integer `key` of an element within [lo, hi], read whole by the count
// reader: a value of another type or out of the range is refused in *why
// ("its width: "-1" is not a whole number from 1 to 4294967295"), never cut
// to 32 bits or taken as a default.
NumberRead read_number(const TomlTable& t, const char* key, int64_t lo, int64_t hi, int64_t* out, std::string* why) {
    const auto it = t.find(key);
    if (it == t.end()) return NUMBER_ABSENT;
    const std::string where = std::string("its ") + key;
    if (!it->second.is_integer()) {
        std::string shown = it->second.is_string() ? value_quote(it->second.as_string())
                                                   : std::string(toml_type_word(it->second));
        *why = where + ": " + shown + " is not a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
        return NUMBER_REFUSED;
    }
    // Large values as the tables write addresses, so that the line shows
    // the value the file holds.
    const int64_t v = it->second.as_integer();
    char text[32];
    if (v > 0xFFFF)
        std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    else
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
    return value_count(text, where.c_str(), lo, hi, out, why) ? NUMBER_TAKEN : NUMBER_REFUSED;
}

// The translation: the language key when present (even empty), else "en".
std::string pick_text(const TomlTable& t) {
    if (const std::string* s = find_string(t, g_lang)) return *s;
    if (const std::string* s = find_string(t, "en")) return *s;
    return {};
}

std::vector<uint8_t> source_bytes(const TomlTable& t) {
    const std::string* s = find_string(t, "src_hex");
    return s ? hex_to_bytes(*s) : std::vector<uint8_t>{};
}

// Where an element stands, for the line that says it was left out.
struct ElementPlace {
    const std::filesystem::path& file;
    const char* array;
    size_t line;
};

void left_out(const ElementPlace& at, const std::string& why) {
    std::fprintf(stderr, "[xlate] %s: [[%s]] at line %zu left out: %s\n", value_shown(at.file).c_str(), at.array, at.line,
                 why.c_str());
}

bool hex_digits_only(const std::string& s) { return s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos; }

// Why a hex value gives no bytes: an odd number of digits (a byte cut in
// half) or something else than digits.
std::string hex_refusal(const char* key, const std::string& s) {
    const std::string head = "its " + std::string(key) + " " + value_quote(s);
    if (hex_digits_only(s))
        return head + " has an odd number of digits (" + std::to_string(s.size()) + "): two digits a byte";
    return head + " is not hexadecimal (two digits a byte, nothing between)";
}

// An element whose source bytes are unusable is left out with a line that
// says which and why; true when the bytes are there.
bool source_usable(const TomlTable& t, const std::vector<uint8_t>& src, const ElementPlace& at) {
    if (!src.empty()) return true;
    const std::string* s = find_string(t, "src_hex");
    left_out(at, !s ? "it has no src_hex string" : s->empty() ? "its src_hex is empty" : hex_refusal("src_hex", *s));
    return false;
}

// A mistake of an element that does not leave it out.
void noted(const ElementPlace& at, const std::string& what) {
    std::fprintf(stderr, "[xlate] %s: [[%s]] at line %zu: %s\n", value_shown(at.file).c_str(), at.array, at.line, what.c_str());
}

// The text keys an element is read by, the language's and then the fallback,
// that hold something else than a text: each is named. A language key of
// another type gives way to the fallback's text (a line says so); without a
// text to take, the element is left out (and false).
bool text_keys_usable(const TomlTable& t, const std::string& lang, const std::string& fallback, const ElementPlace& at) {
    const auto end = t.end(), own = t.find(lang);
    if (own != end && own->second.is_string()) return true;
    const auto other = lang == fallback ? end : t.find(fallback);
    const bool other_text = other != end && other->second.is_string();
    const auto not_text = [](const TomlTable::value_type& kv) {
        return "its " + kv.first + ": " + toml_type_word(kv.second) + " is not a text";
    };
    if (own != end) {
        if (other_text) {
            noted(at, not_text(*own) + "; its " + fallback + " text applies");
            return true;
        }
        left_out(at, not_text(*own));
        return false;
    }
    if (other == end || other_text) return true;
    left_out(at, not_text(*other));
    return false;
}

// The terminator an entry's text ends in: absent is a zero byte; a word the
// reader does not know is refused in *why.
bool parse_term(const TomlTable& t, Term* term, std::string* why) {
    *term = TERM_NUL;
    const auto it = t.find("term");
    if (it == t.end()) return true;
    if (!it->second.is_string()) {
        *why = "its term: " + std::string(toml_type_word(it->second)) + " is not nul, ffff, FFFF or none";
        return false;
    }
    int index = 0;
    if (!value_word(it->second.as_string().c_str(), "its term", "nul|ffff|FFFF|none", &index, why)) return false;
    static const Term k_terms[] = {TERM_NUL, TERM_FFFF, TERM_FFFF, TERM_NONE};
    *term = k_terms[index];
    return true;
}

// Where each source of the load's entries was given, so that a source given
// twice is named with the place that applies.
struct SourcePlace {
    std::string file;
    size_t line;
};
std::unordered_map<uint64_t, SourcePlace> s_source_places;

void note_source_given_again(const ElementPlace& at, const std::string& src_hex, uint64_t hash) {
    auto [it, first] = s_source_places.try_emplace(hash, SourcePlace{at.file.string(), at.line});
    if (first) return;
    std::fprintf(stderr,
                 "[xlate] %s: [[%s]] at line %zu: its src_hex %s was given before (%s, line %zu); this one applies "
                 "(the later entry of a file, and of two files the one whose name sorts later)\n",
                 value_shown(at.file).c_str(), at.array, at.line, value_quote(src_hex).c_str(),
                 value_shown(it->second.file).c_str(),
                 it->second.line);
    it->second = SourcePlace{at.file.string(), at.line};
}

// Returns whether the element was taken (replacing an earlier one counts).
bool load_entry(const TomlTable& t, const ElementPlace& at) {
    std::vector<uint8_t> src = source_bytes(t);
    if (!source_usable(t, src, at) || !text_keys_usable(t, g_lang, "en", at)) return false;
    std::string text = pick_text(t);
    if (text.empty()) return false;
    Term term = TERM_NUL;
    std::string why;
    if (!parse_term(t, &term, &why)) {
        left_out(at, why);
        return false;
    }
    int64_t ram_addr = 0;
    if (read_number(t, "ram_addr", 0, 0xFFFFFFFF, &ram_addr, &why) == NUMBER_REFUSED) {
        left_out(at, why);
        return false;
    }
    if (ram_addr != 0) g_msg_inplace.push_back(MsgInplace{static_cast<uint32_t>(ram_addr), src, text, term, false});
    const uint64_t hash = xlate_text_hash(src.data(), src.size());
    note_source_given_again(at, *find_string(t, "src_hex"), hash);
    g_table[hash] = XlateEntry{std::move(text), term};
    return true;
}

// A guest address the element must give: present, a whole number of at most
// 32 bits, not 0.
bool address_usable(const TomlTable& t, const ElementPlace& at, uint32_t* addr) {
    int64_t value = 0;
    std::string why;
    switch (read_number(t, "addr", 0, 0xFFFFFFFF, &value, &why)) {
    case NUMBER_ABSENT:
        left_out(at, "it has no addr");
        return false;
    case NUMBER_REFUSED:
        left_out(at, why);
        return false;
    case NUMBER_TAKEN:
        break;
    }
    if (value == 0) {
        left_out(at, "its addr is 0");
        return false;
    }
    *addr = static_cast<uint32_t>(value);
    return true;
}

void load_glyph_label(const TomlTable& t, const ElementPlace& at) {
    uint32_t addr = 0;
    if (!address_usable(t, at, &addr)) return;
    std::vector<uint8_t> src = source_bytes(t);
    if (!source_usable(t, src, at) || !text_keys_usable(t, g_lang, "en", at)) return;
    std::string text = pick_text(t);
    if (text.empty()) return;  // no text for this language
    int64_t width_value = static_cast<int64_t>(src.size());
    std::string why;
    if (read_number(t, "width", 1, 0xFFFFFFFF, &width_value, &why) == NUMBER_REFUSED) return left_out(at, why);
    const uint32_t width = static_cast<uint32_t>(width_value);
    if (width < src.size()) {
        left_out(at, "its width " + std::to_string(width) + " is less than its " + std::to_string(src.size()) +
                         " source bytes");
        return;
    }
    g_glyph_labels.push_back(GlyphLabel{addr, width, std::move(src), std::move(text), false});
}

// ---- what another language may have left in RAM or VRAM ----

// Translation is off for an empty language, "jp" and "off", and for "ja":
// Japanese by its language code is the game's own text, as "jp" is.
bool language_applies(const std::string& lang) {
    return !lang.empty() && lang != "jp" && lang != "ja" && lang != "off";
}

// The key of the text the current language takes from an element (as
// pick_text chooses it); "" when translation is off or it has neither.
std::string applied_text_key(const TomlTable& t) {
    if (!language_applies(g_lang)) return "";
    if (find_string(t, g_lang)) return g_lang;
    if (find_string(t, "en")) return "en";
    return "";
}

// The forms the element's other languages write over src at addr, each made
// by form_of from the language's text; an element without any is not kept.
template <typename FormOf>
void keep_ram_forms(const TomlTable& t, uint32_t addr, std::vector<uint8_t> src, FormOf&& form_of) {
    RamForms f{addr, std::move(src), {}};
    const std::string applied = applied_text_key(t);
    for (const auto& [key, value] : t) {
        if (key == "src_hex" || key == "term" || key == applied || !value.is_string()) continue;
        std::vector<uint8_t> form = form_of(value.as_string());
        if (!form.empty() && form != f.src) f.others.push_back(std::move(form));
    }
    if (!f.others.empty()) g_ram_forms.push_back(std::move(f));
}

// An [[entry]] placed in RAM (ram_addr) or a [[glyph_label]], whatever the
// language; an element the loaders refuse is skipped here (they say why).
void load_entry_forms(const TomlTable& t, const ElementPlace&) {
    int64_t ram_addr = 0;
    Term term = TERM_NUL;
    std::string why;
    std::vector<uint8_t> src = source_bytes(t);
    if (src.empty() || read_number(t, "ram_addr", 0, 0xFFFFFFFF, &ram_addr, &why) != NUMBER_TAKEN || ram_addr == 0 ||
        !parse_term(t, &term, &why))
        return;
    const size_t len = src.size();
    keep_ram_forms(t, static_cast<uint32_t>(ram_addr), std::move(src),
                   [&](const std::string& text) { return inplace_form(text, len, term); });
}

void load_label_forms(const TomlTable& t, const ElementPlace&) {
    int64_t addr = 0, width_value = 0;
    std::string why;
    std::vector<uint8_t> src = source_bytes(t);
    if (src.empty() || read_number(t, "addr", 0, 0xFFFFFFFF, &addr, &why) != NUMBER_TAKEN || addr == 0) return;
    const NumberRead width_read = read_number(t, "width", 1, 0xFFFFFFFF, &width_value, &why);
    if (width_read == NUMBER_REFUSED) return;
    const uint32_t width = width_read == NUMBER_TAKEN ? static_cast<uint32_t>(width_value) : static_cast<uint32_t>(src.size());
    if (width < src.size()) return;
    keep_ram_forms(t, static_cast<uint32_t>(addr), std::move(src), [&](const std::string& text) {
        std::vector<uint8_t> form;
        sj_label_form(text, width, form);
        return form;
    });
}

// A separator's place, whatever the language: the saved run may have split a
// message there.
void load_sep_place(const TomlTable& t, const ElementPlace&) {
    int64_t addr = 0;
    std::string why;
    if (read_number(t, "addr", 0, 0xFFFFFFFF, &addr, &why) == NUMBER_TAKEN && addr != 0)
        g_sep_places.push_back(static_cast<uint32_t>(addr));
}

// Why a halfword list does not hold the n halfwords of its rectangle.
std::string halfwords_mismatch(const char* key, const std::string& hex, size_t got, size_t n) {
    if (got == 0 && !hex.empty() && hex.size() % 2 != 0 && hex_digits_only(hex)) return hex_refusal(key, hex);
    if (got == 0 && !hex.empty())
        return "its " + std::string(key) + " " + value_quote(hex) +
               " gives no halfwords (two hex digits a byte, two bytes a halfword, nothing between)";
    return "its " + std::string(key) + " holds " + std::to_string(got) + " halfwords where w x h is " +
           std::to_string(n);
}

struct VramRect {
    int64_t x, y, w, h;
};

// Each corner and size whole and as written, so that the rectangle check then
// sees the values the file holds; false with *why for one that is missing or
// refused.
bool vram_rect(const TomlTable& t, VramRect* r, std::string* why) {
    int64_t* const fields[4] = {&r->x, &r->y, &r->w, &r->h};
    static const char* const k_rect_keys[4] = {"x", "y", "w", "h"};
    for (int i = 0; i < 4; ++i) {
        switch (read_number(t, k_rect_keys[i], 0, 0xFFFFFFFF, fields[i], why)) {
        case NUMBER_ABSENT:
            *why = std::string("it has no ") + k_rect_keys[i];
            return false;
        case NUMBER_REFUSED:
            return false;
        case NUMBER_TAKEN:
            break;
        }
    }
    return true;
}

bool rect_in_vram(const VramRect& r) {
    return r.x >= 0 && r.y >= 0 && r.w >= 1 && r.h >= 1 && r.x + r.w <= 1024 && r.y + r.h <= 512;
}

// The key of the picture the language puts in place: its own, else the
// English one; "" when translation is off or the element has neither.
std::string picture_key(const TomlTable& t) {
    if (!language_applies(g_lang)) return "";
    if (find_string(t, g_lang + "_hex")) return g_lang + "_hex";
    if (find_string(t, "en_hex")) return "en_hex";
    return "";
}

void load_vram_patch(const TomlTable& t, const ElementPlace& at) {
    const std::string* src_hex = find_string(t, "src_hex");
    if (!src_hex) {
        left_out(at, "it has no src_hex string");
        return;
    }
    VramRect r{};
    std::string why;
    if (!vram_rect(t, &r, &why)) return left_out(at, why);
    const int64_t x = r.x, y = r.y, w = r.w, h = r.h;
    if (!rect_in_vram(r)) {
        left_out(at, "its rectangle x " + std::to_string(x) + ", y " + std::to_string(y) + ", w " + std::to_string(w) +
                         ", h " + std::to_string(h) + " does not lie within VRAM (1024 x 512 halfwords)");
        return;
    }
    if (language_applies(g_lang) && !text_keys_usable(t, g_lang + "_hex", "en_hex", at)) return;
    const std::string dst_key = picture_key(t);
    if (dst_key.empty()) return;  // no replacement for this language
    const std::string* dst_hex = find_string(t, dst_key);
    std::vector<uint16_t> src = hex_to_halfwords(*src_hex), dst = hex_to_halfwords(*dst_hex);
    const size_t n = static_cast<size_t>(w * h);
    if (src.size() != n) return left_out(at, halfwords_mismatch("src_hex", *src_hex, src.size(), n));
    if (dst.size() != n) return left_out(at, halfwords_mismatch(dst_key.c_str(), *dst_hex, dst.size(), n));
    g_vram_patches.push_back(VramPatch{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(w),
                                       static_cast<int32_t>(h), std::move(src), std::move(dst), 0});
}

// The pictures of an element that a load may find in VRAM, whatever the
// language: those of the other languages, to be put back to the source. An
// element the patch loader refuses is skipped here (it says why where the
// language applies; with translation off no element is used otherwise).
void load_vram_pictures(const TomlTable& t, const ElementPlace&) {
    const std::string* src_hex = find_string(t, "src_hex");
    VramRect r{};
    std::string why;
    if (!src_hex || !vram_rect(t, &r, &why) || !rect_in_vram(r)) return;
    const size_t n = static_cast<size_t>(r.w * r.h);
    VramPictures p{static_cast<int32_t>(r.x), static_cast<int32_t>(r.y), static_cast<int32_t>(r.w),
                   static_cast<int32_t>(r.h), hex_to_halfwords(*src_hex), {}};
    if (p.src.size() != n) return;
    const std::string applied = picture_key(t);
    for (const auto& [key, value] : t) {
        const bool picture = key.size() > 4 && key.compare(key.size() - 4, 4, "_hex") == 0 && key != "src_hex";
        if (!picture || key == applied || !value.is_string()) continue;
        std::vector<uint16_t> other = hex_to_halfwords(value.as_string());
        if (other.size() == n && other != p.src) p.others.push_back(std::move(other));
    }
    if (!p.others.empty()) g_vram_pictures.push_back(std::move(p));
}

void load_msg_sep(const TomlTable& t, const ElementPlace& at) {
    uint32_t addr = 0;
    if (address_usable(t, at, &addr)) g_msg_seps.push_back(MsgSep{addr, false});
}

// Calls fn for every table element of the array named key, with where it
// stands; anything else is skipped.
template <typename Fn>
void for_each_table(const std::filesystem::path& path, const TomlTable& file, const TomlLines& lines, const char* key,
                    Fn&& fn) {
    const auto it = file.find(key);
    if (it == file.end() || !it->second.is_array()) return;
    for (const TomlValue& element : it->second.as_array())
        if (element.is_table()) fn(element.as_table(), ElementPlace{path, key, toml_line(lines, element)});
}

std::vector<std::filesystem::path> table_files(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // Every *.toml is taken, whatever it is: one that is no readable file (a
    // FIFO, a folder, a loop of links) is named by the reader, not passed over.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".toml") files.push_back(it->path());
    // A fixed order, so that which of two files wins for the same text does
    // not depend on the file system: the later name wins.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

void load_tables_locked() {
    g_table.clear();
    g_glyph_labels.clear();
    g_vram_patches.clear();
    g_vram_pictures.clear();
    g_ram_forms.clear();
    g_sep_places.clear();
    g_msg_inplace.clear();
    g_msg_seps.clear();
    s_source_places.clear();
    g_glyph_pending = 0;
    g_vram_patch_n = 0;
    g_msg_inplace_pending = 0;
    g_msg_sep_pending = 0;
    for (auto& [hash, record] : g_inv) record.xl = false;

    const PlatformPathKind dir_kind = g_dir.empty() ? PlatformPathKind::Missing : platform_path_kind(g_dir.c_str());
    if (dir_kind != PlatformPathKind::Folder) {
        if (dir_kind != PlatformPathKind::Missing)
            std::fprintf(stderr, "[xlate] %s is %s, not a folder of translation tables; the game runs untranslated\n",
                         value_shown(g_dir).c_str(), platform_path_kind_name(dir_kind));
        g_apply_armed = false;
        return;
    }
    const bool on = language_applies(g_lang);

    size_t entries = 0, files = 0;
    for (const std::filesystem::path& path : table_files(g_dir)) {
        uint64_t size = 0;
        if (platform_path_kind(path.c_str(), &size) == PlatformPathKind::Regular && size == 0) {
            std::fprintf(stderr, "[xlate] %s left out: it is empty\n", value_shown(path).c_str());
            continue;
        }
        TomlValue data;
        try {
            data = toml_parse_file(path, k_toml_table_max_bytes);
        } catch (const TomlSyntaxError& e) {
            std::fprintf(stderr, "[xlate] %s left out: not valid TOML at line %u: %s\n", value_shown(path).c_str(),
                         static_cast<unsigned>(e.line()), e.description().c_str());
            continue;
        } catch (const std::exception& e) {
            // Refused before parsing (unreadable, too large, too deep, not UTF-8).
            std::fprintf(stderr, "[xlate] %s left out: %s\n", value_shown(path).c_str(), e.what());
            continue;
        }
        if (!data.is_table()) continue;
        const TomlTable& file = data.as_table();
        const TomlLines lines = toml_lines(data);
        for_each_table(path, file, lines, "entry",
                       [&](const TomlTable& t, const ElementPlace& at) { entries += load_entry(t, at) ? 1 : 0; });
        for_each_table(path, file, lines, "vram_patch", load_vram_pictures);
        for_each_table(path, file, lines, "entry", load_entry_forms);
        for_each_table(path, file, lines, "glyph_label", load_label_forms);
        for_each_table(path, file, lines, "msg_sep", load_sep_place);
        if (on) {
            for_each_table(path, file, lines, "glyph_label", load_glyph_label);
            for_each_table(path, file, lines, "vram_patch", load_vram_patch);
            for_each_table(path, file, lines, "msg_sep", load_msg_sep);
        }
        ++files;
    }
    g_glyph_pending = static_cast<int>(g_glyph_labels.size());
    g_vram_patch_n = static_cast<int>(g_vram_patches.size());
    g_msg_inplace_pending = static_cast<int>(g_msg_inplace.size());
    g_msg_sep_pending = static_cast<int>(g_msg_seps.size());
    g_apply_armed = on && (!g_table.empty() || !g_glyph_labels.empty() || !g_vram_patches.empty() ||
                           !g_msg_inplace.empty() || !g_msg_seps.empty());
    for (auto& [hash, record] : g_inv) record.xl = g_table.count(hash) != 0;

    std::fprintf(stderr,
                 "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace from %zu file(s) in "
                 "%s (lang=%s apply=%s)\n",
                 entries, g_glyph_labels.size(), g_vram_patches.size(), g_msg_inplace.size(), files, value_shown(g_dir).c_str(),
                 g_lang.c_str(), g_apply_armed ? "on" : "off");
}

}  // namespace Vandrel

using namespace Vandrel;

int text_xlate_init(const char* base_dir, const char* default_lang) {
    std::lock_guard<std::mutex> lock(g_mtx);
    if (const char* env = psx_env_nonempty("PSX_LANG"))
        g_lang = env;
    else if (default_lang && *default_lang)
        g_lang = default_lang;
    if (base_dir && *base_dir) g_dir = (std::filesystem::path(base_dir) / "translations").string();
    if (const char* capture = psx_env_get("PSX_XLATE_CAPTURE")) {
        if (capture[0] == '0') g_capture_on = false;
        if (capture[0] == '1') g_capture_on = true;
    }
    load_tables_locked();
    return 0;
}

void text_xlate_set_language(const char* lang) {
    const char* env = psx_env_nonempty("PSX_LANG");
    const std::string wanted = env ? env : (lang ? lang : "");
    std::lock_guard<std::mutex> lock(g_mtx);
    if (wanted == g_lang) return;
    g_lang = wanted;
    load_tables_locked();
}
