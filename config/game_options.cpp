// The game-option table: saved values read from the options file at start-up,
// handed to the guest through the store hook, and written back at exit.
#include "config/game_options.h"

#include <sys/types.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/memory.h"
#include "platform/diag_text.h"
#include "platform/file_atomic.h"
#include "platform/user_file.h"
#include "platform/value_text.h"

namespace {

constexpr int k_format_version = 1;
constexpr uint32_t k_physical_mask = 0x1FFFFFFFu;
constexpr char k_file_comment[] = "# Game options, kept from one run to the next. The program rewrites this file at exit.\n";

// The path and the names are kept whole: a name cut short could match another.
std::string g_path;
int g_count;
uint32_t g_addr[GAME_OPTIONS_MAX];
uint8_t g_size[GAME_OPTIONS_MAX];
std::string g_name[GAME_OPTIONS_MAX];
int32_t g_vmin[GAME_OPTIONS_MAX];
int32_t g_vmax[GAME_OPTIONS_MAX];
int32_t g_loaded[GAME_OPTIONS_MAX];
uint8_t g_loaded_valid[GAME_OPTIONS_MAX];
int g_have_file;
int g_dbg_fopen;
int g_dbg_matched;
int g_dbg_rejected;
int g_dbg_ver_bad;
// The file is there but could not be opened, is no regular file or is empty:
// it is left as it is, not written over with what this run holds.
int g_file_kept;

// How a saved value is written, after its range in the lines that refuse one.
constexpr char k_saved_notation[] = ": 0x hexadecimal, a leading 0 octal, else decimal";

// A saved value, read whole: a number in C notation (0x hexadecimal, a
// leading 0 octal, else decimal), a '-' before it for a negative one, within
// [lo, hi]. Nothing is cut or saturated.
bool saved_value(const std::string& text, int64_t lo, int64_t hi, int32_t* out) {
    const bool negative = !text.empty() && text[0] == '-';
    uint32_t magnitude = 0;
    if (text.find('\0') != std::string::npos ||
        !value_number32(text.c_str() + (negative ? 1 : 0), "", PSX_NUMBER_C, &magnitude, nullptr))
        return false;
    const int64_t v = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (v < lo || v > hi) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// "line 3: lives = \"3abc\" (a whole number from 0 to 9: 0x hexadecimal, ...)":
// a value as written, with the rule it was read by.
std::string refused_value(size_t number, const std::string& key, const std::string& text, int64_t lo, int64_t hi) {
    return value_rule_line(number, value_shown(key), value_quote(text), value_whole_rule(lo, hi) + k_saved_notation);
}

// One line of the file; false when it ends the reading (a format this build
// cannot read, or a version line it cannot take). What matches no option of
// the table goes to `unknown`: the file is written without it at exit.
bool read_line(std::string line, size_t number, int* matched, DiagList* refused, DiagList* unknown) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') return true;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
        diag_list_add(unknown, "line " + std::to_string(number) + ": " + value_quote(line) + " (no name=value)");
        return true;
    }
    const std::string key = line.substr(0, eq), text = line.substr(eq + 1);
    int32_t value = 0;
    if (key == "format_version") {
        if (saved_value(text, INT32_MIN, k_format_version, &value)) return true;
        // A newer format, or one of no number: nothing of it may reach the guest.
        g_dbg_ver_bad = 1;
        diag_list_add(refused, refused_value(number, key, text, INT32_MIN, k_format_version) +
                                   "; nothing of the file is used, and it is kept");
        return false;
    }
    for (int i = 0; i < g_count; ++i) {
        if (key != g_name[i]) continue;
        if (saved_value(text, g_vmin[i], g_vmax[i], &value)) {
            g_loaded[i] = value;
            g_loaded_valid[i] = 1;
            ++*matched;
            return true;
        }
        if (saved_value(text, INT32_MIN, INT32_MAX, &value)) ++g_dbg_rejected;  // a number outside the range
        diag_list_add(refused, refused_value(number, key, text, g_vmin[i], g_vmax[i]));
        return true;
    }
    diag_list_add(unknown, "line " + std::to_string(number) + ": " + value_quote(key));
    return true;
}

// A line for each of at most GAME_OPTIONS_MAX options: a larger file is none
// this program wrote.
constexpr uint64_t k_options_file_max_bytes = uint64_t{64} << 10;

void read_options_file() {
    std::string why;
    uint64_t size = 0;
    FILE* f = platform_open_user_file(g_path.c_str(), k_options_file_max_bytes, &why, &size);
    if (f && size == 0) {
        g_file_kept = 1;
        std::fprintf(stderr, "vandrel: game options %s is empty; the defaults apply and the file is left as it is\n",
                     value_shown(g_path).c_str());
        std::fclose(f);
        return;
    }
    if (!f) {
        if (why == "missing") return;
        g_file_kept = 1;
        std::fprintf(stderr, "vandrel: game options %s not read (%s); the defaults apply and the file is left as it is\n",
                     value_shown(g_path).c_str(), why.c_str());
        return;
    }
    g_dbg_fopen = 1;
    int matched = 0;
    DiagList refused, unknown;
    // Whole lines, however long: a line cut short would be read as another.
    char* buffer = nullptr;
    size_t capacity = 0;
    ssize_t n = 0;
    bool whole = true;
    for (size_t number = 1; whole && (n = getline(&buffer, &capacity, f)) >= 0; ++number)
        whole = read_line(std::string(buffer, static_cast<size_t>(n)), number, &matched, &refused, &unknown);
    std::free(buffer);
    // The stream reads no byte past the bound: a file that grew past it while
    // it was read fails here rather than be read on.
    const bool failed = whole && std::ferror(f);
    const int err = errno;
    std::fclose(f);
    if (failed) {
        g_file_kept = 1;
        std::fprintf(stderr,
                     "vandrel: game options %s not read (%s, past the %llu-byte limit); the defaults apply and the "
                     "file is left as it is\n",
                     value_shown(g_path).c_str(), err == EFBIG ? "it grew while it was read" : std::strerror(err),
                     static_cast<unsigned long long>(k_options_file_max_bytes));
        return;
    }
    if (!diag_list_empty(refused))
        std::fprintf(stderr, "vandrel: game options %s: values not taken (those options keep the game's own): %s\n",
                     value_shown(g_path).c_str(), diag_list_text(refused, "; ").c_str());
    if (!diag_list_empty(unknown))
        std::fprintf(stderr,
                     "vandrel: game options %s: not known, so ignored (game_options.toml names the options; the file "
                     "is written at exit without these lines): %s\n",
                     value_shown(g_path).c_str(), diag_list_text(unknown, "; ").c_str());
    if (!whole) return;
    g_dbg_matched = matched;
    g_have_file = matched >= 1 ? 1 : 0;
}

uint32_t current_value(int i) {
    uint32_t v = psx_read_byte(g_addr[i]) & 0xFFu;
    if (g_size[i] == 2) v |= (psx_read_byte(g_addr[i] + 1) & 0xFFu) << 8;
    return v;
}

void append_json_string(std::string& out, const char* s, bool slashes) {
    out += '"';
    for (; *s; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        if (slashes && c == '\\') out += '/';
        else if (c == '"' || c == '\\') (out += '\\') += static_cast<char>(c);
        else if (c < 0x20) diag_text_append(&out, "\\u%04x", static_cast<unsigned>(c));
        else out += static_cast<char>(c);
    }
    out += '"';
}

}  // namespace

extern "C" int game_options_configure(const char* path, const uint32_t* addrs, const uint8_t* sizes,
                                      const char* const* names, const int32_t* mins, const int32_t* maxs, int count) {
    g_count = 0;
    if (path == nullptr || count <= 0) return count;
    const int n = count < GAME_OPTIONS_MAX ? count : GAME_OPTIONS_MAX;
    g_path = path;
    for (int i = 0; i < n; ++i) {
        g_addr[i] = addrs[i];
        g_size[i] = sizes[i] == 2 ? 2 : 1;
        g_name[i] = names && names[i] ? names[i] : "f";
        // The option's bytes hold what its size holds, whatever range is given.
        const int32_t size_max = g_size[i] == 2 ? 0xFFFF : 0xFF;
        g_vmin[i] = mins && mins[i] > 0 ? mins[i] : 0;
        g_vmax[i] = maxs && maxs[i] < size_max ? maxs[i] : size_max;
        g_loaded[i] = 0;
        g_loaded_valid[i] = 0;
    }
    g_have_file = g_dbg_fopen = g_dbg_matched = g_dbg_rejected = g_dbg_ver_bad = g_file_kept = 0;
    g_count = n;
    read_options_file();
    return 0;
}

extern "C" uint32_t psx_game_option_store(uint32_t addr, uint32_t value) {
    if (!g_have_file) return value;
    for (int i = 0; i < g_count; ++i) {
        if ((g_addr[i] & k_physical_mask) != (addr & k_physical_mask)) continue;
        return g_loaded_valid[i] ? static_cast<uint32_t>(g_loaded[i]) : value;
    }
    return value;
}

extern "C" int game_options_save_now(void) {
    if (g_count <= 0) return 0;
    // A file of a newer format is kept (this build could not read it back), and
    // so is one that could not be read at all.
    if (g_dbg_ver_bad || g_file_kept) return 0;
    uint32_t values[GAME_OPTIONS_MAX];
    bool any = false;
    for (int i = 0; i < g_count; ++i) {
        values[i] = current_value(i);
        any = any || values[i] != 0;
    }
    if (!any && !g_have_file) return 0;

    std::string text = k_file_comment;
    diag_text_append(&text, "format_version=%d\n", k_format_version);
    for (int i = 0; i < g_count; ++i) text += g_name[i] + "=" + std::to_string(values[i]) + "\n";
    if (!platform_write_file_atomic(g_path.c_str(), text.data(), text.size())) {
        platform_say_not_written("game options", g_path.c_str(), errno);
        return -1;
    }
    return 0;
}

extern "C" int game_options_debug_json(char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    std::string out;
    diag_text_append(
        &out,
        "{\"count\":%d,\"have_file\":%d,\"fopen\":%d,\"matched\":%d,\"rejected\":%d,\"version_rejected\":%d,"
        "\"format_version\":%d,\"path\":",
        g_count, g_have_file, g_dbg_fopen, g_dbg_matched, g_dbg_rejected, g_dbg_ver_bad, k_format_version);
    append_json_string(out, g_path.c_str(), true);
    out += ",\"fields\":[";
    const size_t cap = static_cast<size_t>(size) - 1;  // room for the NUL
    for (int i = 0; i < g_count; ++i) {
        std::string entry = i ? "," : "";
        entry += "{\"name\":";
        append_json_string(entry, g_name[i].c_str(), false);
        diag_text_append(
            &entry, ",\"addr\":\"0x%08X\",\"size\":%d,\"min\":%d,\"max\":%d,\"loaded\":%u,\"valid\":%d,\"cur\":%u}",
            g_addr[i], g_size[i], g_vmin[i], g_vmax[i], static_cast<uint32_t>(g_loaded[i]), g_loaded_valid[i],
            current_value(i));
        if (out.size() + entry.size() + 2 > cap) break;  // keep room for the closing "]}"
        out += entry;
    }
    out += "]}";
    const size_t n = out.size() < cap ? out.size() : cap;
    std::memcpy(buffer, out.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}
