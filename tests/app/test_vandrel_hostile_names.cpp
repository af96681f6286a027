// Names that would break a line or hide what was written (a line feed that
// would start a forged line, bytes that are no UTF-8, a quote, control
// characters) given to three readers of the real program: the disc path, a cue
// sheet's FILE and --memcard-dir. Every line stays one line, shows the name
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
    EXPECT_NE(r.err.find(shown), std::string::npos) << what << ": no line shows " << shown << " in\n" << r.err;
    for (const std::string& line : lines_of(r.err)) EXPECT_NE(line.rfind(k_forged, 0), 0u) << what << "\n" << r.err;
    for (const unsigned char c : r.err + r.out)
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
            VandrelInstall v;  // --memcard-dir under a file
            put(v.in_work("afile"), "x");
            expect_one_line_each(v.run({"--memcard-dir", v.in_work("afile/" + name)}), name, "--memcard-dir " + name);
        }
    }
}

}  // namespace hostile_names
