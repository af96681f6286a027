// Loading of the translation tables: the language rule, the element rules of
// the four arrays, files and directories, and the loader's log line.
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/xlate/xlate_fixture.h"
#include "xlate/text_xlate_hash.h"

using namespace Vandrel;

// Looks an element up the way the loader files it, by the hash of its source bytes, and gives null
// when no entry has that hash. The pointer leads into g_table, so take it again after each load.
static const XlateEntry* entry_for(const std::vector<uint8_t>& src) {
    const auto it = g_table.find(xlate_text_hash(src.data(), src.size()));
    return it == g_table.end() ? nullptr : &it->second;
}

// Builds the loader's closing line for an exact comparison. entries counts the elements accepted,
// which can exceed the size of g_table when a source is given twice, and files counts the files
// read, not those left out. Separators have no count in the line.
static std::string log_line(const std::string& dir, size_t entries, size_t labels, size_t patches, size_t inplace,
                            size_t files, const char* lang, const char* apply) {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace from %zu file(s) "
                  "in %s (lang=%s apply=%s)\n",
                  entries, labels, patches, inplace, files, dir.c_str(), lang, apply);
    return buf;
}

TEST_F(XlateTest, PicksTheLanguageKeyThenEnglish) {
    write_table("a.toml", R"(
[[entry]]
src_hex = "8141"
en = "Yes"
de = "Ja"
[[entry]]
src_hex = "8142"
en = "No"
[[entry]]
src_hex = "8143"
en = "Back"
de = ""
[[entry]]
src_hex = "8144"
de = 7
en = "Typed"
[[entry]]
src_hex = "8145"
en = 7
)");
    const std::string log = load("de");
    ASSERT_NE(entry_for({0x81, 0x41}), nullptr);
    EXPECT_EQ(entry_for({0x81, 0x41})->text, "Ja");
    EXPECT_EQ(entry_for({0x81, 0x42})->text, "No");
    EXPECT_EQ(entry_for({0x81, 0x43}), nullptr);  // an empty translation is no fall-back to English
    // A language key of another type gives way to the English text; with no
    // text to take the entry is left out; each is named.
    ASSERT_NE(entry_for({0x81, 0x44}), nullptr);
    EXPECT_EQ(entry_for({0x81, 0x44})->text, "Typed");
    EXPECT_EQ(entry_for({0x81, 0x45}), nullptr);
    const std::string a = "[xlate] " + m_tmp.file("translations/a.toml") + ": ";
    // Three entries are counted: Ja, No and Typed. The empty de text drops its entry without a log
    // line, since an empty text is not treated as a mistake.
    EXPECT_EQ(log, a + "[[entry]] at line 13: its de: a whole number is not a text; its en text applies\n" + a +
                       "[[entry]] at line 17 left out: its en: a whole number is not a text\n" +
                       log_line(m_tmp.file("translations"), 3, 0, 0, 0, 1, "de", "on"));
    EXPECT_TRUE(g_apply_armed);
}

TEST_F(XlateTest, TerminatorsAndInPlaceMessages) {
    // An address of 0 means no in-place message: entry C keeps its place in the table but adds
    // nothing to g_msg_inplace, while A is entered in both. Cut to 32 bits, 0x180012346 would be
    // 0x80012346 and look like a proper RAM address, which is why it has to be refused.
    write_table("a.toml", R"(
[[entry]]
src_hex = "8141"
en = "A"
term = "ffff"
ram_addr = 0x80012345
[[entry]]
src_hex = "8142"
en = "B"
term = "FFFF"
[[entry]]
src_hex = "8143"
en = "C"
term = "none"
ram_addr = 0
[[entry]]
src_hex = "8144"
en = "D"
ram_addr = 0x180012346
[[entry]]
src_hex = "8146"
en = "F"
term = "zero"
)");
    const std::string log = load();
    EXPECT_EQ(entry_for({0x81, 0x41})->term, TERM_FFFF);
    EXPECT_EQ(entry_for({0x81, 0x42})->term, TERM_FFFF);
    EXPECT_EQ(entry_for({0x81, 0x43})->term, TERM_NONE);
    // A terminator of no known word and an address of more than 32 bits are
    // refused whole, not taken as a zero byte or cut to their low bits.
    EXPECT_EQ(entry_for({0x81, 0x44}), nullptr);
    EXPECT_EQ(entry_for({0x81, 0x46}), nullptr);
    ASSERT_EQ(g_msg_inplace.size(), 1u);
    EXPECT_EQ(g_msg_inplace[0].addr, 0x80012345u);
    EXPECT_EQ(g_msg_inplace[0].src, (std::vector<uint8_t>{0x81, 0x41}));
    EXPECT_EQ(g_msg_inplace_pending, 1);
    EXPECT_EQ(log, "[xlate] " + m_tmp.file("translations/a.toml") +
                       ": [[entry]] at line 16 left out: its ram_addr: \"0x180012346\" is not a whole number from 0 to "
                       "4294967295\n" +
                       "[xlate] " + m_tmp.file("translations/a.toml") +
                       ": [[entry]] at line 20 left out: its term: \"zero\" is not nul, ffff, FFFF or none\n" +
                       log_line(m_tmp.file("translations"), 3, 0, 0, 1, 1, "en", "on"));
}

// Whole numbers of the elements are read whole: more than 32 bits, a negative
// width or address and a number given as text are refused with the value as
// the file holds it, and the element is left out; nothing is cut or defaulted.
TEST_F(XlateTest, NumbersOfElementsAreRefusedWholeWithTheirValue) {
    struct Case {
        const char* element;
        const char* says;
    };
    // Several values would turn into plausible ones if cut to 32 bits: 0x180010000 into
    // 0x80010000, -4294967296 into 0 and 0x100000001 into a w of 1. A label's width starts at 1
    // while an address or coordinate may be 0, and digits in quotes are text, not a number.
    const Case cases[] = {
        {"[[glyph_label]]\naddr = 0x180010000\nsrc_hex = \"82a0\"\nen = \"Go\"\n",
         "its addr: \"0x180010000\" is not a whole number from 0 to 4294967295"},
        {"[[glyph_label]]\naddr = 0x80010000\nsrc_hex = \"82a0\"\nen = \"Go\"\nwidth = -1\n",
         "its width: \"-1\" is not a whole number from 1 to 4294967295"},
        {"[[glyph_label]]\naddr = \"80010000\"\nsrc_hex = \"82a0\"\nen = \"Go\"\n",
         "its addr: \"80010000\" is not a whole number from 0 to 4294967295"},
        {"[[msg_sep]]\naddr = -4294967296\n", "its addr: \"-4294967296\" is not a whole number from 0 to 4294967295"},
        {"[[msg_sep]]\naddr = 1.5\n", "its addr: a floating-point number is not a whole number from 0 to 4294967295"},
        {"[[entry]]\nsrc_hex = \"8141\"\nen = \"A\"\nram_addr = -1\n",
         "its ram_addr: \"-1\" is not a whole number from 0 to 4294967295"},
        {"[[vram_patch]]\nx = \"ten\"\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0100\"\nen_hex = \"0200\"\n",
         "its x: \"ten\" is not a whole number from 0 to 4294967295"},
        {"[[vram_patch]]\nx = 0\ny = 0\nw = 0x100000001\nh = 1\nsrc_hex = \"0100\"\nen_hex = \"0200\"\n",
         "its w: \"0x100000001\" is not a whole number from 0 to 4294967295"},
    };
    for (const Case& c : cases) {
        write_table("a.toml", c.element);
        const std::string log = load();
        EXPECT_EQ(log.substr(0, log.find('\n') + 1),
                  "[xlate] " + m_tmp.file("translations/a.toml") + ": " +
                      std::string(c.element).substr(0, std::string(c.element).find('\n')) + " at line 1 left out: " +
                      c.says + "\n")
            << c.element;
        // An entry with a bad ram_addr must be missing from g_table too, not kept as a plain
        // replacement without its address.
        EXPECT_TRUE(g_table.empty() && g_glyph_labels.empty() && g_msg_seps.empty() && g_vram_patches.empty() &&
                    g_msg_inplace.empty())
            << c.element;
    }
}

TEST_F(XlateTest, DropsElementsThatBreakTheRules) {
    // Members of entry that are not tables, and in b.toml a glyph_label that is not an array, are
    // passed over without a log line; the inline table among them loads as an [[entry]] would. Two
    // of the patches fail on arithmetic: x 1000 plus w 30 reaches 1030, past 1024, and the six
    // bytes of 050006000700 make 3 halfwords where 2 by 2 needs 4.
    write_table("a.toml", R"(
entry = [1, "two", { src_hex = "8145", en = "Inline" }]
[[glyph_label]]
addr = 0x80010000
src_hex = "82a082a2"
en = "Go"
[[glyph_label]]
addr = 0x80010100
src_hex = "82a082a2"
en = "Go"
width = 3
[[glyph_label]]
src_hex = "82a0"
en = "No address"
[[glyph_label]]
addr = 0x80010200
src_hex = "82a0"
[[vram_patch]]
x = 16
y = 16
w = 2
h = 1
src_hex = "01000200"
en_hex = "03000400"
[[vram_patch]]
x = 1000
y = 0
w = 30
h = 1
src_hex = "00"
en_hex = "00"
[[vram_patch]]
x = 0
y = 0
w = 2
h = 2
src_hex = "0100020003000400"
en_hex = "050006000700"
[[vram_patch]]
w = 1
h = 1
src_hex = "0100"
en_hex = "0200"
[[msg_sep]]
addr = 0x80011000
[[msg_sep]]
addr = 0
[[msg_sep]]
)");
    write_table("b.toml", R"(
glyph_label = 5
[[entry]]
src_hex = "81 41"
en = "Spaced"
[[entry]]
src_hex = "826"
en = "Odd"
[[entry]]
en = "No source"
)");
    const std::string log = load();
    ASSERT_NE(entry_for({0x81, 0x45}), nullptr);
    EXPECT_EQ(entry_for({0x81, 0x45})->text, "Inline");
    EXPECT_EQ(entry_for({0x82}), nullptr);  // half a byte is no byte
    EXPECT_EQ(g_table.size(), 1u);
    ASSERT_EQ(g_glyph_labels.size(), 1u);
    EXPECT_EQ(g_glyph_labels[0].width, 4u);  // no width: the source length
    ASSERT_EQ(g_vram_patches.size(), 1u);
    // Halfwords are stored low byte first, so 03000400 reads as 3 and 4.
    EXPECT_EQ(g_vram_patches[0].dst, (std::vector<uint16_t>{3, 4}));
    ASSERT_EQ(g_msg_seps.size(), 1u);
    EXPECT_EQ(g_msg_sep_pending, 1);
    // Every element left out for a mistake is named with its file and line;
    // a label or patch without text for the language is not a mistake.
    const std::string a = "[xlate] " + m_tmp.file("translations/a.toml") + ": ";
    const std::string b = "[xlate] " + m_tmp.file("translations/b.toml") + ": ";
    EXPECT_EQ(log, a + "[[glyph_label]] at line 7 left out: its width 3 is less than its 4 source bytes\n" +
                       a + "[[glyph_label]] at line 12 left out: it has no addr\n" +
                       a + "[[vram_patch]] at line 25 left out: its rectangle x 1000, y 0, w 30, h 1 does not lie "
                           "within VRAM (1024 x 512 halfwords)\n" +
                       a + "[[vram_patch]] at line 32 left out: its en_hex holds 3 halfwords where w x h is 4\n" +
                       a + "[[vram_patch]] at line 39 left out: it has no x\n" +
                       a + "[[msg_sep]] at line 46 left out: its addr is 0\n" +
                       a + "[[msg_sep]] at line 48 left out: it has no addr\n" +
                       b + "[[entry]] at line 3 left out: its src_hex \"81 41\" is not hexadecimal (two digits a byte, "
                           "nothing between)\n" +
                       b + "[[entry]] at line 6 left out: its src_hex \"826\" has an odd number of digits (3): two "
                           "digits a byte\n" +
                       b + "[[entry]] at line 9 left out: it has no src_hex string\n" +
                       log_line(m_tmp.file("translations"), 1, 1, 1, 0, 2, "en", "on"));
}

// Each source that gives no bytes is named with its file, array and line.
TEST_F(XlateTest, SourcesWithoutBytesAreNamed) {
    write_table("a.toml", R"([[entry]]
src_hex = ""
en = "Empty"
[[entry]]
src_hex = "8"
en = "Half a byte"
[[entry]]
src_hex = "zz41"
en = "Not hex"
[[entry]]
src_hex = 0x8141
en = "A number"
[[glyph_label]]
addr = 0x80010000
src_hex = "82-a0"
en = "Go"
)");
    const std::string a = "[xlate] " + m_tmp.file("translations/a.toml") + ": ";
    EXPECT_EQ(load(), a + "[[entry]] at line 1 left out: its src_hex is empty\n" +
                          a + "[[entry]] at line 4 left out: its src_hex \"8\" has an odd number of digits (1): "
                              "two digits a byte\n" +
                          a + "[[entry]] at line 7 left out: its src_hex \"zz41\" is not hexadecimal (two digits a "
                              "byte, nothing between)\n" +
                          a + "[[entry]] at line 10 left out: it has no src_hex string\n" +
                          a + "[[glyph_label]] at line 13 left out: its src_hex \"82-a0\" is not hexadecimal (two "
                              "digits a byte, nothing between)\n" +
                          log_line(m_tmp.file("translations"), 0, 0, 0, 0, 1, "en", "off"));
}

// A source with an odd number of digits would be a byte cut in half: the
// element is left out and named; a rectangle no VRAM holds is named. Lines
// count from the start of the file past multi-line strings and arrays.
TEST_F(XlateTest, OddDigitsAndImpossibleSizesAreNamedAtTheirLines) {
    write_table("a.toml", R"(note = """
three
lines"""
list = [{ a = 1 },
  { b = 2 }]
[[entry]]
src_hex = "abc"
en = "Cut"
[[entry]]
src_hex = "82e6821"
en = "Cut too"
[[vram_patch]]
x = 0
y = 0
w = 65535
h = 65535
src_hex = "0100"
en_hex = "0200"
[[vram_patch]]
x = 0
y = 0
w = 1
h = 1
src_hex = "01002"
en_hex = "0200"
[[vram_patch]]
x = 0
y = 0
w = 1
h = 1
src_hex = "0100"
en_hex = 7
)");
    const std::string log = load();
    // These are the bytes the whole pairs would give, ab from abc and 82 e6 82 from 82e6821;
    // neither may be filed as a shortened source.
    EXPECT_EQ(entry_for({0xab}), nullptr);
    EXPECT_EQ(entry_for({0x82, 0xe6, 0x82}), nullptr);
    EXPECT_TRUE(g_table.empty());
    EXPECT_TRUE(g_vram_patches.empty());
    const std::string a = "[xlate] " + m_tmp.file("translations/a.toml") + ": ";
    EXPECT_EQ(log, a + "[[entry]] at line 6 left out: its src_hex \"abc\" has an odd number of digits (3): two digits "
                       "a byte\n" +
                       a + "[[entry]] at line 9 left out: its src_hex \"82e6821\" has an odd number of digits (7): two "
                           "digits a byte\n" +
                       a + "[[vram_patch]] at line 12 left out: its rectangle x 0, y 0, w 65535, h 65535 does not lie "
                           "within VRAM (1024 x 512 halfwords)\n" +
                       a + "[[vram_patch]] at line 19 left out: its src_hex \"01002\" has an odd number of digits (5): "
                           "two digits a byte\n" +
                       a + "[[vram_patch]] at line 26 left out: its en_hex: a whole number is not a text\n" +
                       log_line(m_tmp.file("translations"), 0, 0, 0, 0, 1, "en", "off"));
}

// y 511 with h 1 ends at 512, so the last row of VRAM is accepted. In the second patch en_hex
// holds three bytes, which is no whole number of halfwords, yet the patch loads because de_hex is
// taken first and en_hex is not needed.
TEST_F(XlateTest, VramPatchTakesTheLanguageReplacementFirst) {
    write_table("a.toml", R"(
[[vram_patch]]
x = 0
y = 511
w = 1
h = 1
src_hex = "0100"
en_hex = "0200"
de_hex = "0300"
[[vram_patch]]
x = 1
y = 0
w = 1
h = 1
src_hex = "0100"
de_hex = "0400"
en_hex = "050006"
)");
    load("de");
    ASSERT_EQ(g_vram_patches.size(), 2u);
    EXPECT_EQ(g_vram_patches[0].dst, (std::vector<uint16_t>{3}));
    EXPECT_EQ(g_vram_patches[1].dst, (std::vector<uint16_t>{4}));
}

TEST_F(XlateTest, TranslationOffReadsEntriesOnly) {
    write_table("a.toml", R"(
[[entry]]
src_hex = "8141"
en = "Yes"
[[entry]]
src_hex = "8142"
en = "No"
jp = "Iie"
ja = "Iie."
[[glyph_label]]
addr = 0x80010000
src_hex = "82a0"
en = "Go"
[[msg_sep]]
addr = 0x80011000
)");
    // "ja", Japanese by its language code, is the game's own text as "jp" is.
    const std::map<std::string, std::string> no = {{"jp", "Iie"}, {"ja", "Iie."}, {"off", "No"}};
    // Entries are loaded even where the text is not applied, each with the key named by the
    // language or else the English text; off has no key here, so it gives No. Labels and
    // separators are skipped, and the closing line shows 2 entries with apply=off.
    for (const auto& [lang, text] : no) {
        const std::string log = load(lang.c_str());
        EXPECT_EQ(entry_for({0x81, 0x41})->text, "Yes");
        EXPECT_EQ(entry_for({0x81, 0x42})->text, text) << lang;
        EXPECT_TRUE(g_glyph_labels.empty());
        EXPECT_TRUE(g_msg_seps.empty());
        EXPECT_FALSE(g_apply_armed);
        EXPECT_EQ(log, log_line(m_tmp.file("translations"), 2, 0, 0, 0, 1, lang.c_str(), "off")) << lang;
    }
}

TEST_F(XlateTest, ReadsOnlyTomlFilesDirectlyInTheDirectory) {
    write_table("a.toml", "[[entry]]\nsrc_hex = \"8141\"\nen = \"First\"\n");
    write_table("b.toml", "[[entry]]\nsrc_hex = \"8141\"\nen = \"Second\"\n");
    write_table("broken.toml", "[[entry]\nsrc_hex = \n");
    // The ending is compared as written, so c.TOML is passed over without a log line, as are
    // d.toml.bak and the folder sub.
    write_table("c.TOML", "[[entry]]\nsrc_hex = \"8142\"\nen = \"Upper case\"\n");
    write_table("d.toml.bak", "[[entry]]\nsrc_hex = \"8143\"\nen = \"Backup\"\n");
    std::filesystem::create_directory(m_tmp.file("translations/sub"));
    write_table("sub/e.toml", "[[entry]]\nsrc_hex = \"8144\"\nen = \"Nested\"\n");
    std::filesystem::create_directory(m_tmp.file("translations/dir.toml"));
    std::filesystem::create_symlink(m_tmp.file("translations/sub/e.toml"), m_tmp.file("translations/link.toml"));

    const std::string log = load();
    EXPECT_EQ(entry_for({0x81, 0x41})->text, "Second");  // the later name wins
    EXPECT_NE(entry_for({0x81, 0x44}), nullptr);         // through the link only
    EXPECT_EQ(g_table.size(), 2u);
    // Three entries come from the three files read, a, b and link, though the table holds two,
    // because the first text for 8141 was counted before b.toml replaced it.
    EXPECT_EQ(log, "[xlate] " + m_tmp.file("translations/b.toml") + ": [[entry]] at line 1: its src_hex \"8141\" was "
                       "given before (" + m_tmp.file("translations/a.toml") + ", line 1); this one applies (the later "
                       "entry of a file, and of two files the one whose name sorts later)\n" +
                       "[xlate] " + m_tmp.file("translations/broken.toml") +
                       " left out: not valid TOML at line 1: [[entry has no closing \"]]\" on its line: the line ends at column 9\n" +
                       "[xlate] " + m_tmp.file("translations/dir.toml") + " left out: a folder, not a regular file\n" +
                       log_line(m_tmp.file("translations"), 3, 0, 0, 0, 3, "en", "on"));
}

// A file the TOML library refuses, or one nested too deeply for it, is left out
// by name; the other files stand.
TEST_F(XlateTest, FilesThatCannotBeParsedAreNamed) {
    write_table("a.toml", "[[entry]]\nsrc_hex = \"8141\"\nen = \"Kept\"\n");
    write_table("deep.toml", "x = " + std::string(10000, '[') + std::string(10000, ']') + "\n");
    write_table("surrogate.toml", "[[entry]]\nsrc_hex = \"8142\"\nen = \"\\uD800\"\n");
    const std::string dir = m_tmp.file("translations");
    // Splits the log into lines without their line feeds. The text must end with one: without it
    // find() gives npos, and adding 1 brings at back to 0.
    const std::vector<std::string> lines = [](const std::string& text) {
        std::vector<std::string> out;
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            out.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return out;
    }(load());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[xlate] " + dir + "/deep.toml left out: nested deeper than 64 levels at line 1 (arrays, "
                        "inline tables, table names and dotted keys together)");
    EXPECT_EQ(lines[1].rfind("[xlate] " + dir + "/surrogate.toml left out: not valid TOML at line 3: ", 0), 0u)
        << lines[1];
    EXPECT_EQ(lines[2] + "\n", log_line(dir, 1, 0, 0, 0, 1, "en", "on"));
    EXPECT_NE(entry_for({0x81, 0x41}), nullptr);
}

TEST_F(XlateTest, TextThatIsNotUtf8IsLeftOutWithItsOffset) {
    write_table("a.toml", "[[entry]]\nsrc_hex = \"8141\"\nen = \"Kept\"\n");
    // The first two lines take 27 bytes and the start of the third, up to its quote, takes six
    // more, so the bad byte is at offset 33 counted from 0. 0xDF opens a two-byte character, and
    // the quote after it is no continuation byte.
    write_table("cut.toml", "[[entry]]\nsrc_hex = \"8142\"\nen = '\xDF'\n");
    const std::string dir = m_tmp.file("translations");
    EXPECT_EQ(load(), "[xlate] " + dir + "/cut.toml left out: not valid UTF-8 at byte 33\n" +
                          log_line(dir, 1, 0, 0, 0, 1, "en", "on"));
    EXPECT_NE(entry_for({0x81, 0x41}), nullptr);
    EXPECT_EQ(entry_for({0x81, 0x42}), nullptr);
}

TEST_F(XlateTest, NoDirectoryMeansNothingApplied) {
    std::filesystem::remove(m_tmp.file("translations"));
    // Without the folder even the closing line is missing from the log, while the report still
    // answers, with a count of zero.
    EXPECT_EQ(load(), "");
    EXPECT_FALSE(g_apply_armed);
    EXPECT_EQ(report("stats").rfind("{\"lang\":\"en\",\"apply\":false,\"capture\":false,\"table_entries\":0,", 0), 0u);

    // Without a base directory the tables stay empty as well.
    ::testing::internal::CaptureStderr();
    text_xlate_init(nullptr, nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // A null language at init means English, whereas text_xlate_set_language(nullptr) leaves the
    // language empty and turns translation off.
    EXPECT_EQ(g_lang, "en");
}

TEST_F(XlateTest, EmptyTablesLeaveTranslationUnapplied) {
    write_table("a.toml", "title = \"nothing yet\"\n");
    // A file without a known array is read and counted, but apply stays off although the language
    // is English: translation is armed when there is something to apply.
    EXPECT_EQ(load(), log_line(m_tmp.file("translations"), 0, 0, 0, 0, 1, "en", "off"));
    EXPECT_FALSE(g_apply_armed);
}

TEST_F(XlateTest, SetLanguageReloadsOnlyOnAChange) {
    write_table("a.toml", "[[entry]]\nsrc_hex = \"8141\"\nen = \"Yes\"\nde = \"Ja\"\n");
    load("en");
    ::testing::internal::CaptureStderr();
    // A load that finds the folder writes its closing line to stderr, so an empty capture shows
    // that nothing was reloaded.
    text_xlate_set_language("en");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ::testing::internal::CaptureStderr();
    text_xlate_set_language("de");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("(lang=de apply=on)"), std::string::npos);
    EXPECT_EQ(entry_for({0x81, 0x41})->text, "Ja");
    ::testing::internal::CaptureStderr();
    text_xlate_set_language(nullptr);  // no language: translation off
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("(lang= apply=off)"), std::string::npos);
}

TEST_F(XlateTest, LoadRefreshesTheInventoryFlags) {
    const uint64_t known = xlate_text_hash(k_aiue.data(), k_aiue.size());
    // Both records are in the inventory before the load, which keeps them and sets xl anew from
    // the table; key 42 belongs to no entry. The second load runs after the file is gone and must
    // clear the flag again, or the inventory would claim a translation that no longer exists.
    g_inv[known].count = 1;
    g_inv[42].count = 1;
    write_table("a.toml", std::string("[[entry]]\nsrc_hex = \"") + k_aiue_hex + "\"\nen = \"Hello\"\n");
    load();
    EXPECT_TRUE(g_inv[known].xl);
    EXPECT_FALSE(g_inv[42].xl);
    std::filesystem::remove(m_tmp.file("translations/a.toml"));
    load();
    EXPECT_FALSE(g_inv[known].xl);
}

// The order of the steps matters: 1yes turns capture on, maybe is tried while it is on and must
// not turn it off, and 0 then does. The variable is removed first so that a value from outside
// does not count, and last so that later tests in the process do not inherit one.
TEST_F(XlateTest, CaptureFollowsItsSwitchOnly) {
    unsetenv("PSX_XLATE_CAPTURE");
    load();
    EXPECT_FALSE(g_capture_on);
    setenv("PSX_XLATE_CAPTURE", "1yes", 1);
    load();
    EXPECT_TRUE(g_capture_on);
    setenv("PSX_XLATE_CAPTURE", "maybe", 1);
    load();
    EXPECT_TRUE(g_capture_on);
    setenv("PSX_XLATE_CAPTURE", "0", 1);
    load();
    EXPECT_FALSE(g_capture_on);
    unsetenv("PSX_XLATE_CAPTURE");
}

// Both classes add nothing to XlateTest but a suite name of their own. Their tests set no
// variable, so the forced language and the capture switch they expect have to be in place from
// outside before they run.
class TablesLangEnv : public XlateTest {};
class TablesCaptureEnv : public XlateTest {};

TEST_F(TablesLangEnv, OverridesEveryConfiguredLanguage) {
    write_table("a.toml", "[[entry]]\nsrc_hex = \"8141\"\nen = \"Yes\"\nfr = \"Oui\"\nde = \"Ja\"\n");
    load("de");
    EXPECT_EQ(g_lang, "fr");
    EXPECT_EQ(entry_for({0x81, 0x41})->text, "Oui");
    ::testing::internal::CaptureStderr();
    // The choice is compared after the override: de becomes fr, which is already loaded, so no
    // reload follows and the captured output stays empty.
    text_xlate_set_language("de");  // still French: nothing to reload
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_lang, "fr");
}

TEST_F(TablesCaptureEnv, SwitchesCaptureOnAtInit) {
    // The switch has no effect until load() runs, so capture is still off here.
    EXPECT_FALSE(g_capture_on);
    load();
    EXPECT_TRUE(g_capture_on);
}
