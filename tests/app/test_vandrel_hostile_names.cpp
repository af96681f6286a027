// Names that would break a line or hide what was written (a line feed that
// would start a forged line, bytes that are no UTF-8, a quote, control
// characters) given to readers of the real program: the disc path, a cue
// sheet's FILE, --game and a key of it, and --memcard-dir. Every line stays one line, shows the name
// escaped, and no byte of the name reaches the terminal raw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/value_text.h"
#include "tests/app/vandrel_install.h"

namespace hostile_names {

void put(const std::string& path, const std::string& text) { ASSERT_TRUE(write_file(path, text)) << path; }

const char* const k_forged = "vandrel: forged";

void expect_one_line_each(const ChildRun& r, const std::string& name, const std::string& what) {
    EXPECT_EQ(r.status, 1) << what << "\n" << r.err;
    const std::string shown = value_shown(name);
    const std::string all = r.out + r.err;
    EXPECT_NE(all.find(shown), std::string::npos) << what << ": no line shows " << shown << " in\n" << all;
    for (const std::string& line : lines_of(all)) EXPECT_NE(line.rfind(k_forged, 0), 0u) << what << "\n" << all;
    for (const unsigned char c : all)
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F && c != 0xFF && c != 0xFE)) << what << ": raw byte " << int(c);
}

TEST(VandrelHostileNames, EveryLineNamingThemIsOneLineAndShowsThemEscaped) {
    const std::vector<std::string> names = {std::string("n\n") + k_forged + " line", "b\xFF\xFE" "d", "q\"uo\"te",
                                            "esc\x1B[2J\t"};
    for (const std::string& name : names) {
        {
            VandrelInstall v;  // the disc path: a cue sheet whose track file is not there
            put(v.in_work(name + ".cue"), "FILE \"missing.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
            expect_one_line_each(v.run({"--disc", v.in_work(name + ".cue")}), name + ".cue", "--disc " + name);
        }
        if (name.find('\n') == std::string::npos && name.find('"') == std::string::npos) {
            VandrelInstall v;  // a cue sheet's FILE (a line feed or a quote cannot stand in one)
            put(v.in_work("d.cue"), "FILE \"" + name + ".bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
            expect_one_line_each(v.run({"--disc", v.in_work("d.cue")}), name + ".bin", "FILE " + name);
        }
        {
            VandrelInstall v;  // --game (it names no disc there is), and a key of it the program does not know
            std::string key;   // the name as a TOML basic string writes it, when it can
            for (const unsigned char c : name) {
                if (c == '\n') key += "\\n";
                else if (c == '\t') key += "\\t";
                else if (c == '"') key += "\\\"";
                else if (c == 0x1B) key += "\\u001B";
                else if (c >= 0x80) key.clear(), key += '\0';  // no UTF-8: no TOML key
                else key += static_cast<char>(c);
                if (!key.empty() && key.back() == '\0') break;
            }
            const bool keyed = key.empty() || key.back() != '\0';
            put(v.in_work(name + ".toml"),
                "[game]\nname = \"T\"\nexe = \"main.exe\"\nload_address = \"80010000\"\nentry_pc = \"80010000\"\n"
                "text_size = \"1000\"\ndiscs = [\"gone.cue\"]\n[recompiler]\nseeds = \"seeds.toml\"\n[runtime]\n" +
                    (keyed ? "\"" + key + "\" = 1\n" : std::string()));
            const ChildRun r = v.run({"--game", v.in_work(name + ".toml")});
            expect_one_line_each(r, v.in_work(name + ".toml"), "--game " + name);
            if (keyed) {
                EXPECT_NE(r.err.find("[runtime] " + value_shown(name)), std::string::npos) << r.err;
            }
        }
        {
            VandrelInstall v;  // --memcard-dir under a file
            put(v.in_work("afile"), "x");
            expect_one_line_each(v.run({"--memcard-dir", v.in_work("afile/" + name)}), name, "--memcard-dir " + name);
        }
    }
}

}  // namespace hostile_names
