/*
 * Loads a user's file whole into memory under a size cap, and decides from its text alone whether
 * an entry name stays inside the folder it is joined to. The two checks are independent; the name
 * check never touches the file system.
 */
#include "mods/mod_archive.h"

#include "platform/user_file.h"
#include "platform/value_text.h"

#include <cstdio>
#include <memory>

namespace VandrelV4 {
namespace {

void set_error(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// Lets the unique_ptr close the file on every return path, including the failures.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string* error) {
    std::string why;
    uint64_t size = 0;
    std::unique_ptr<FILE, FileCloser> file(platform_open_user_file(path.c_str(), UINT64_MAX, &why, &size));
    if (!file) {
        set_error(error, "cannot open " + value_shown(path) + " (" + why + ")");
        return false;
    }
    // Checked before the resize, so an oversized file costs no allocation. A file of exactly the
    // limit passes.
    if (size > k_mod_file_size_limit) {
        set_error(error, "archive is too large");
        return false;
    }
    bytes.resize(static_cast<size_t>(size));
    // An empty file succeeds without a read. After a short read the buffer keeps its full size, so
    // only the return value tells whether its contents count.
    if (size > 0 && std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        set_error(error, "cannot read " + value_shown(path));
        return false;
    }
    return true;
}

bool safe_archive_name(std::string_view name) {
    if (name.empty() || name.size() > 512) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (name.size() >= 2 && is_alpha(name[0]) && name[1] == ':') return false;

    // Lexical normalisation: a ".." that follows a real element cancels it; a
    // ".." with nothing left to cancel stays (and makes the name unsafe).
    std::vector<std::string_view> elements;
    bool trailing_separator = false;
    size_t start = 0;
    // The bound includes the end so that "a/" yields a final empty element, which marks the
    // trailing separator.
    while (start <= name.size()) {
        size_t stop = name.find_first_of("/\\", start);
        if (stop == std::string_view::npos) stop = name.size();
        const std::string_view element = name.substr(start, stop - start);
        const bool last = stop == name.size();
        if (element.empty()) {
            // Runs of separators collapse; only a name ending in one leaves an
            // empty last element.
            if (last) trailing_separator = true;
        } else if (element == "..") {
            // For "a/../../b" the first ".." removes "a", the second finds nothing and stays, and
            // the name is refused. "a/./b/../c" reduces to "a", "c" and passes.
            if (!elements.empty() && elements.back() != "..") {
                elements.pop_back();
            } else {
                elements.push_back(element);
            }
        } else if (element != ".") {
            elements.push_back(element);
        }
        start = stop + 1;
    }
    // Everything cancelled ("a/..", ".") leaves the single element ".".
    if (elements.empty() || trailing_separator) return false;
    for (std::string_view element : elements) {
        if (element == "..") return false;
    }
    return true;
}

}  // namespace VandrelV4
