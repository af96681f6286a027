/*
 * Converts between paths and UTF-8 byte strings by way of char8_t strings, which keeps the
 * platform's narrow encoding out of it, and compares names without regard to ASCII case.
 */
#include "disc/path_utf8.h"

namespace VandrelV4 {

std::string path_to_utf8(const std::filesystem::path& p) {
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

std::filesystem::path path_from_utf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string ascii_upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

bool equal_ascii_ci(const std::string& a, const std::string& b) {
    // The length test settles most unequal names before two upper-case copies are made.
    return a.size() == b.size() && ascii_upper(a) == ascii_upper(b);
}

} // namespace VandrelV4
