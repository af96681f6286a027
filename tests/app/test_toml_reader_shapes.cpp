// Every TOML reader over the shapes any file may take within its cap: one line
// of 300,000 items, 100,000 keys, lines nested to the bound, a long string,
// and numbers too large for 64 bits. Each shape is read, or refused with a
// line that names the line; a number that does not fit is quoted as written.
// (How fast they read is the readers' benchmark's matter.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "config/game_config.h"
#include "config/game_options.h"
#include "config/user_settings.h"
#include "mods/mod_packages.h"
#include "platform/toml_file.h"
#include "tests/testkit/temp_dir.h"
#include "xlate/text_xlate.h"

using namespace VandrelV4;
namespace fs = std::filesystem;

namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One reader through its own entry: "" when the file is read, else the line
// that refuses it; a reader that says so on stderr only returns "".
struct Reader {
    const char* name;
    const char* file;  // under the scratch folder
    std::string head;  // what the file holds before the shape
    std::function<std::string(const TempDir&, const fs::path&)> read;
    bool refuses_on_stderr = false;
};

std::string thrown(const std::function<void()>& read) {
    try {
        read();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

const Reader k_readers[] = {
    {"game.toml", "game.toml", file_text(DEMO_GAME_TOML),
     [](const TempDir&, const fs::path& p) { return thrown([&] { load_game_config(p); }); }},
    {"settings.toml", "settings.toml", "[video]\nrenderer = \"opengl\"\n",
     [](const TempDir&, const fs::path& p) {
         const UserSettings s = load_user_settings(p);
         return s.parse_failed ? s.parse_error : std::string();
     }},
    {"game_options.toml", "game_options.toml", "[[option]]\nname = \"level\"\naddr = \"80090100\"\nsize = 1\n",
     [](const TempDir&, const fs::path& p) { return thrown([&] { load_game_options(p); }); }},
    {"manifest.toml", "pkg/manifest.toml",
     "format_version = 5\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"Pkg\"\n[[target]]\ngame_id = \"*\"\n",
     [](const TempDir&, const fs::path& p) {
         ModPackage package;
         std::string error;
         return ModPackageManager::read_manifest(p, package, &error) ? std::string() : error;
     }},
    {"mods/state.toml", "state.toml", "format_version = 2\n[[package]]\nid = \"pkg\"\nversion = \"1.0.0\"\n",
     [](const TempDir& dir, const fs::path&) {
         ModPackageManager mods(dir.path());
         std::string error;
         return mods.load_state(&error) ? std::string() : error;
     }},
    {"translation table", "translations/t.toml", "[[entry]]\nsrc_hex = \"8141\"\nen = \"A\"\n",
     [](const TempDir& dir, const fs::path&) {
         text_xlate_init(dir.path().c_str(), "en");
         return std::string();
     },
     true},
};

std::string one_line(size_t items) {
    std::string text = "items = [";
    for (size_t i = 0; i < items; ++i) text += std::to_string(i) + ", ";
    return text + "]\n";
}

std::string keys(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += "key_" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    return text;
}

std::string nested(size_t lines) {
    // The table's name is one level and each key another: the arrays take the rest.
    const std::string open(k_toml_nesting_max - 2, '['), close(k_toml_nesting_max - 2, ']');
    std::string text;
    for (size_t i = 0; i < lines; ++i) text += "n" + std::to_string(i) + " = " + open + "1" + close + "\n";
    return text;
}

}  // namespace

TEST(TomlReaderShapes, EveryReaderReadsEveryShapeOrNamesTheLine) {
    struct Shape {
        const char* name;
        std::string text;    // under [shape], after the reader's head
        std::string refusal;  // "" for read; else what the refusing line holds after "line <n>: "
                              // ({shape}: the shape's first line)
    } shapes[] = {
        {"one line of 300,000 items", one_line(300000), ""},
        {"100,000 keys", keys(100000), ""},
        {"nested to the bound", nested(2000), ""},
        {"a string of a million characters", "text = \"" + std::string(1000000, 'x') + "\"\n", ""},
        {"2^64", "x = 1\nhuge = 18446744073709551616\n",
         "[shape] huge = 18446744073709551616 at column 8 does not fit in 64 bits (-9223372036854775808 to "
         "9223372036854775807)"},
        {"below -2^63, in a list", "x = [1, -9223372036854775809]\n",
         "[shape] x[1] = -9223372036854775809 at column 9 does not fit in 64 bits (-9223372036854775808 to "
         "9223372036854775807)"},
        {"a number of 100,000 digits", "digits = " + std::string(100000, '7') + "\n",
         "[shape] digits = " + std::string(64, '7') +
             "... at column 10 does not fit in 64 bits (-9223372036854775808 to 9223372036854775807)"},
        {"a key given twice", "x = 1\nx = 2\n", "[shape] x at column 1 is given twice (first on line {shape})"},
        {"hexadecimal past 64 bits", "x = { a = 0x1_0000_0000_0000_0000 }\n",
         "[shape] x.a = 0x1_0000_0000_0000_0000 at column 11 does not fit in 64 bits (-9223372036854775808 to "
         "9223372036854775807)"},
    };
    for (const Reader& r : k_readers) {
        for (const Shape& s : shapes) {
            TempDir dir;
            fs::create_directory(dir.file(".git"));
            const std::string path = dir.file(r.file);
            fs::create_directories(fs::path(path).parent_path());
            const std::string text = r.head + "\n[shape]\n" + s.text;
            ASSERT_LT(text.size(), k_toml_config_max_bytes) << s.name;
            ASSERT_TRUE(write_file(path, text));
            const size_t shape_line = static_cast<size_t>(std::count(r.head.begin(), r.head.end(), '\n')) + 3;
            testing::internal::CaptureStderr();
            std::string outcome = r.read(dir, path);
            const std::string log = testing::internal::GetCapturedStderr();
            if (r.refuses_on_stderr) {
                const size_t at = log.find(" left out: ");
                if (at != std::string::npos) outcome = log.substr(at, log.find('\n', at) - at);
            }
            if (s.refusal.empty()) {
                EXPECT_EQ(outcome, "") << r.name << ", " << s.name;
                continue;
            }
            // The number's line: the second line of the shape, or its only one.
            const size_t line = shape_line + (s.text.find('\n') + 1 < s.text.size() - 1 ? 1 : 0);
            std::string named = "line " + std::to_string(line) + ": " + s.refusal;
            if (const size_t at = named.find("{shape}"); at != std::string::npos)
                named.replace(at, 7, std::to_string(shape_line));
            EXPECT_NE(outcome.find(named), std::string::npos) << r.name << ", " << s.name << ": " << outcome;
            EXPECT_EQ(outcome.find('\n'), std::string::npos) << r.name << ", " << s.name << ": " << outcome;
        }
    }
}
