// One boolean of game.toml's [controller] table set by a line edit, so that
// the user's comments and layout survive.
#include <string>
#include <string_view>
#include <vector>

#include "config/toml_text.h"
#include "config/user_settings.h"
#include "platform/file_atomic.h"
#include "platform/text_file.h"
#include "platform/toml_file.h"

namespace VandrelV4 {

namespace fs = std::filesystem;

namespace {

std::string_view skip_blanks(std::string_view s) {
    size_t i = s.find_first_not_of(" \t");
    return i == std::string_view::npos ? std::string_view{} : s.substr(i);
}

std::string_view trim_blanks(std::string_view s) {
    s = skip_blanks(s);
    size_t end = s.find_last_not_of(" \t");
    return end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1);
}

bool is_header(std::string_view line) { return skip_blanks(line).starts_with('['); }

// The name inside a [table] header, blanks and quotes around it removed;
// empty for anything else, an array-of-tables header included.
std::string_view header_name(std::string_view line) {
    std::string_view s = skip_blanks(line);
    if (!s.starts_with('[') || s.starts_with("[[")) return {};
    size_t close = s.find(']');
    if (close == std::string_view::npos) return {};
    std::string_view name = trim_blanks(s.substr(1, close - 1));
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
        name = name.substr(1, name.size() - 2);
    return name;
}

// What follows `key` at the start of the line (after blanks), once the blanks
// after the key are skipped: "=" for an assignment, "." for a dotted key.
char after_key(std::string_view line, std::string_view key) {
    std::string_view s = skip_blanks(line);
    if (!s.starts_with(key)) return 0;
    std::string_view rest = skip_blanks(s.substr(key.size()));
    return rest.empty() ? 0 : rest.front();
}

bool is_blank_or_comment(std::string_view line) {
    std::string_view s = skip_blanks(line);
    return s.empty() || s.front() == '#';
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        if (lf == std::string::npos) lf = text.size();
        std::string line = text.substr(start, lf - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = lf + 1;
    }
    return lines;
}

bool write_text(const fs::path& path, const std::string& text) {
    return platform_write_file_atomic(path.c_str(), text.data(), text.size()) == 1;
}

}  // namespace

bool upsert_game_toml_controller_bool(const fs::path& path, const char* key, bool value) {
    if (key == nullptr || !toml_is_bare_key(key)) return false;
    const std::string_view k(key);

    // Only a missing file starts empty: one that exists but cannot be read
    // whole is left alone, or the edit would replace it by the one key.
    std::string text, why;
    if (platform_read_file(path.c_str(), k_toml_config_max_bytes, text, why) == PlatformReadResult::Failed) return false;
    const std::string new_line = std::string(k) + " = " + (value ? "true" : "false");
    std::vector<std::string> lines = split_lines(text);

    // [controller] written as an inline table, a dotted key or an array of
    // tables cannot take a second definition: refuse rather than break the file.
    size_t header = lines.size();
    bool in_root = true;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view s = skip_blanks(lines[i]);
        if (is_header(s)) {
            in_root = false;
            if (s.starts_with("[[") && trim_blanks(s.substr(2, s.find(']') - 2)) == "controller") return false;
            if (header == lines.size() && header_name(s) == "controller") header = i;
        } else if (in_root) {
            const char c = after_key(s, "controller");
            if (c == '=' || c == '.') return false;
        }
    }

    if (header == lines.size()) {
        if (!text.empty() && text.back() != '\n') text += '\n';
        text += "\n[controller]\n" + new_line + "\n";
        return write_text(path, text);
    }

    size_t body_end = header + 1;
    while (body_end < lines.size() && !is_header(lines[body_end])) ++body_end;

    size_t insert_at = header + 1;
    bool replaced = false;
    for (size_t i = header + 1; i < body_end; ++i) {
        if (!skip_blanks(lines[i]).empty()) insert_at = i + 1;
        if (replaced || is_blank_or_comment(lines[i])) continue;
        const char c = after_key(lines[i], k);
        if (c == '.') return false;  // the key is a table here
        if (c == '=') {
            lines[i] = new_line;
            replaced = true;
        }
    }
    if (!replaced) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), new_line);

    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    if (!text.empty() && text.back() == '\n') out += '\n';
    return write_text(path, out);
}

}  // namespace VandrelV4
