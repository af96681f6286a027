/*
 * Checks how [[patch]] tables are read: the three ways to give new bytes, the conditions on
 * options, the limits of each target and the message of a broken rule. package() supplies a
 * complete manifest whose options are chosen to fit or break those rules, patch() appends one
 * patch to it, and the joined text goes to read() or, paired with its message, to
 * expect_rule_messages. Expected line numbers rest on the exact length of these two texts, so
 * adding a line to either shifts them. Three helpers are also called directly: parse_hex_bytes,
 * option_range_fits_encoding and encode_value.
 */
#include <gtest/gtest.h>

#include "mods/mod_value_encoding.h"
#include "mods/mod_value_rules.h"
#include "tests/mods/manifest_fixture.h"

namespace manifest_patches_tests {

using namespace VandrelV4;
using namespace manifest_fixture;

namespace {

// A feature-style package of the given format with feature "f" and its
// integer options n (0..255), w (0..65535) and odd (1..9 step 2), a boolean
// b, and feature "g" with an integer option m.
std::string package(int format_version) {
    return "format_version = " + std::to_string(format_version) +
           "\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"Pkg\"\n" + k_target + R"(
[[feature]]
id = "f"
name = "F"
[[feature]]
id = "g"
name = "G"
[[option]]
feature = "f"
id = "n"
label = "N"
type = "integer"
min = 0
max = 255
default = 0
[[option]]
feature = "f"
id = "w"
label = "W"
type = "integer"
min = 0
max = 65535
default = 0
[[option]]
feature = "f"
id = "odd"
label = "Odd"
type = "integer"
min = 1
max = 9
step = 2
default = 1
[[option]]
feature = "f"
id = "b"
label = "B"
type = "boolean"
[[option]]
feature = "g"
id = "m"
label = "M"
type = "integer"
min = 0
max = 3
default = 0
)";
}

// One [[patch]] of feature f on the main executable, with extra keys.
std::string patch(const std::string& body, const std::string& head = "feature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80010000\n") {
    return "[[patch]]\n" + head + body + "\n";
}

// Each instruction is four bytes, low byte first, so its 16-bit immediate is the first two bytes:
// 0-1 for the lui and 4-5 for the ori. Those are the bytes that the paired encoding fills in.
const std::string k_pair = "expected = \"00 00 02 3C 00 00 42 34\"\n";  // lui v0 / ori v0, v0

}  // namespace

// The same vector is used for all the calls, which shows that a successful parse replaces the old
// contents and does not append to them.
TEST(ManifestPatches, HexBytesSkipSpacesAndUnderscores) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(parse_hex_bytes("DE AD_be\tef", out));
    EXPECT_EQ(out, (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
    // Text without digits parses to zero bytes and counts as success. The rule that expected must
    // not be empty therefore has to be checked apart from parsing, as the case with expected = ""
    // shows.
    EXPECT_TRUE(parse_hex_bytes("  ", out));
    EXPECT_TRUE(out.empty());
    // These fail for an odd number of digits, for characters that are not hex digits, and for a 0x
    // prefix, whose x is not a digit.
    for (const char* bad : {"abc", "zz", "0x12"}) EXPECT_FALSE(parse_hex_bytes(bad, out)) << bad;
}

// The patches use a literal replace, a replace_from table and a fields array, one each. The disc
// offsets sit at the end of a sector: four bytes at 2348 end on byte 2351 of a 2352-byte raw
// sector, and eight bytes at 2040 end on byte 2047 of a 2048-byte user sector. The addend 5 turns
// the option's 0 to 255 into 5 to 260, which needs the u16le encoding.
TEST(ManifestPatches, ThreeFormsOfNewBytesAreStored) {
    const Result r = read(package(4) +
                          patch("expected = \"11 22\"\nreplace = \"33 44\"\norder = -5\nwhen_option = \"b\"\n"
                                "when_value = \"true\"\n[patch.when]\nn = \"3\"\n") +
                          patch("expected = \"00 11 22 33\"\n[patch.replace_from]\noption = \"n\"\nencoding = \"u16le\"\n"
                                "offset = 2\naddend = 5\n", "feature = \"f\"\ntarget = \"disc\"\noffset = 2348\n") +
                          patch("expected = \"00000000 00000000\"\norder = \"x\"\n[[patch.fields]]\noffset = 1\n"
                                "replace = \"aa\"\n[[patch.fields]]\noffset = 4\noption = \"n\"\nencoding = \"u8\"\n"
                                "[patch.when_integer]\noption = \"odd\"\nop = \"eq\"\nvalue = 3\n",
                                "feature = \"f\"\ntarget = \"disc_user\"\noffset = 2040\n"));
    ASSERT_TRUE(r.ok) << r.error;
    const auto& p = r.package.patches;
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].target, ModPatchTarget::main_exe);
    EXPECT_EQ(p[0].address, 0x80010000u);
    EXPECT_EQ(p[0].replace, (std::vector<uint8_t>{0x33, 0x44}));
    // An integer order is kept as written, and it may be negative.
    EXPECT_EQ(p[0].order, -5);
    EXPECT_EQ(p[0].when_option, "b");  // the smallest key of the merged conditions
    EXPECT_EQ(p[0].when_value, "true");
    // The when_option and when_value pair and the [patch.when] table end up in one map, so both
    // ways of writing a condition are in force together.
    EXPECT_EQ(p[0].conditions, (std::map<std::string, std::string>{{"b", "true"}, {"n", "3"}}));

    EXPECT_EQ(p[1].target, ModPatchTarget::disc_raw);  // "disc" is the raw stream
    // For a disc target the offset key is stored in the same address member that holds the guest
    // address of a main_exe patch. The target tells which of the two it is.
    EXPECT_EQ(p[1].address, 2348u);
    EXPECT_EQ(p[1].replace_from_option, "n");
    EXPECT_EQ(p[1].replace_from_encoding, ModValueEncoding::u16le);
    // The u16le value takes bytes 2 and 3 of the four expected bytes, the last place where it
    // fits.
    EXPECT_EQ(p[1].replace_from_offset, 2u);
    EXPECT_EQ(p[1].replace_from_addend, 5);
    EXPECT_EQ(p[1].order, 1);  // no order: its index in the array

    EXPECT_EQ(p[2].target, ModPatchTarget::disc_user);
    EXPECT_EQ(p[2].order, 2);  // a string order counts as absent
    // The fields cover bytes 1 and 4 of the eight expected bytes. The first carries literal bytes
    // and the second names an option, which are the two kinds a field can have.
    ASSERT_EQ(p[2].fields.size(), 2u);
    EXPECT_EQ(p[2].fields[0].replace, std::vector<uint8_t>{0xAA});
    EXPECT_EQ(p[2].fields[1].option, "n");
    EXPECT_TRUE(p[2].has_when_integer);
    // An eq test needs a value the option can take: odd starts at 1 with step 2, so 3 is 1 + 2 and
    // passes.
    EXPECT_EQ(p[2].when_integer_value, 3);
}

// The manifest has no [[feature]] table, so the patch goes to the implicit feature whatever its
// own feature key says. With declared features, an unknown name is an error instead.
TEST(ManifestPatches, LegacyPatchBelongsToTheImplicitFeature) {
    const Result r = read(k_head + k_target + "[[patch]]\nfeature = \"other\"\ntarget = \"main_exe\"\n"
                          "address = 16\nexpected = \"00\"\nreplace = \"01\"\n");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.package.patches.at(0).feature, "legacy");
}

// The paired encoding writes into two instructions at once, so its guard is held to strict rules.
// The failing cases change one thing each: the format version, an address that is not a multiple
// of 4, four guard bytes too many, and a byte of the ori (62 for 42) that makes it read another
// register than the lui loads.
TEST(ManifestPatches, MipsPairEncodingPlacement) {
    const std::string from = "[patch.replace_from]\noption = \"n\"\nencoding = \"mips_lui_ori_u32\"\n";
    // The accepted form comes first, in format 3, the lowest version that allows this encoding.
    // The cases below are then known to fail for their one change.
    EXPECT_TRUE(read(package(3) + patch(k_pair + from)).ok);
    expect_rule_messages({
        {package(2) + patch(k_pair + from),
         "line 1: format_version = 2: typed MIPS encodings and omit_when_default require format_version 3"},
        {package(3) + patch(k_pair + from, "feature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80010002\n"),
         "line 59: encoding = \"mips_lui_ori_u32\": typed MIPS LUI/ORI encoding requires one aligned complete "
         "main_exe instruction pair at offset zero without an addend"},
        {package(3) + patch("expected = \"00 00 02 3C 00 00 42 34 00 00 00 00\"\n" + from),
         "line 59: encoding = \"mips_lui_ori_u32\": typed MIPS LUI/ORI encoding requires one aligned complete "
         "main_exe instruction pair at offset zero without an addend"},
        {package(3) + patch("expected = \"00 00 02 3C 00 00 62 34\"\n" + from),
         "line 56: expected = \"00 00 02 3C 00 00 62 34\": typed MIPS encoding guard is not a linked LUI/ORI "
         "register pair"},
    });
}

TEST(ManifestPatches, MalformedPatchesNameTheirRule) {
    const std::string from = "[patch.replace_from]\noption = \"n\"\nencoding = \"u8\"\n";
    // Eight guard bytes leave room for several fields and are also a valid LUI/ORI pair, so a
    // field case fails by its own rule and not by the guard. A u16le at offset 7 would need bytes
    // 7 and 8, one past the end.
    const std::string fields = "expected = \"00 00 02 3C 00 00 42 34\"\n";
    // Limits are checked on the whole patch, not only on its first byte. Three bytes at 0xFFFFFFFE
    // run past 0xFFFFFFFF, and two bytes at raw offset 2351 or user offset 2047 reach into the
    // next sector. The offset 8796093022208 is 2048 times 4294967296, so its sector number no
    // longer fits in 32 bits. A paired field at offset 0 owns bytes 4 and 5, so a u8 at 5 overlaps
    // it.
    expect_rule_messages({
        {package(4) + patch("expected = \"00\"\nreplace = \"01\"\n", "feature = \"zz\"\ntarget = \"main_exe\"\naddress = 0\n"),
         "line 53: feature = \"zz\": patch references unknown feature (no [[feature]] has that id)"},
        {package(4) + patch("expected = \"00\"\nreplace = \"01\"\n", "feature = \"f\"\ntarget = \"main_exe\"\naddress = -1\n"),
         "line 55: address = -1: patch address is negative"},
        {package(4) + patch("expected = \"00\"\nreplace = \"01\"\n", "feature = \"f\"\ntarget = \"disc_user\"\noffset = -1\n"),
         "line 55: offset = -1: patch offset is negative"},
        {package(4) + patch("expected = \"00\"\nreplace = \"01\"\n", "feature = \"f\"\ntarget = \"DISC\"\noffset = 0\n"),
         "line 54: target = \"DISC\": patch target must be main_exe, disc_raw, or disc_user"},
        {package(4) + patch("expected = \"abc\"\nreplace = \"01\"\n"), "line 56: expected = \"abc\": patch "
            "expected must be non-empty hex"},
        {package(4) + patch("expected = \"\"\nreplace = \"\"\n"), "line 56: expected = \"\": patch expected "
            "must be non-empty hex"},
        {package(4) + patch("expected = \"00\"\n"), "line 52: replace (not given): patch requires exactly "
            "one of replace, replace_from, or fields"},
        {package(4) + patch("expected = \"00\"\nreplace = \"01\"\nfields = []\n"),
         "line 57: replace = \"01\": patch requires exactly one of replace, replace_from, or fields"},
        {package(4) + patch("expected = \"00 11\"\nreplace = \"01\"\n"),
         "line 57: replace = \"01\": patch expected/replace must be equal-length non-empty hex (expected "
         "has 2 bytes)"},
        {package(4) + patch("expected = \"00\"\nreplace = \"\"\n"),
         "line 57: replace = \"\": patch expected/replace must be equal-length non-empty hex (expected has 1 bytes)"},
        {package(1) + "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\n" + from,
         "line 1: format_version = 1: replace_from requires format_version 2"},
        {package(4) + patch("expected = \"00\"\n" + from + "colour = 1\n"), "line 60: colour = 1: "
            "replace_from has unknown field: colour"},
        {package(4) + patch("expected = \"00\"\n" + from + "offset = -1\n"), "line 60: offset = -1: "
            "replace_from offset must not be negative"},
        {package(4) + patch("expected = \"00\"\n[patch.replace_from]\noption = \"n\"\nencoding = \"u12\"\n"),
         "line 59: encoding = \"u12\": replace_from encoding is unsupported"},
        {package(2) + patch("expected = \"00\"\n" + from + "omit_when_default = true\n"),
         "line 1: format_version = 2: typed MIPS encodings and omit_when_default require format_version 3"},
        {package(4) + patch("expected = \"00\"\n[patch.replace_from]\noption = \"b\"\nencoding = \"u8\"\n"),
         "line 58: option = \"b\": replace_from must reference a same-feature integer option"},
        {package(4) + patch("expected = \"00\"\n[patch.replace_from]\noption = \"m\"\nencoding = \"u8\"\n"),
         "line 58: option = \"m\": replace_from must reference a same-feature integer option"},
        {package(4) + patch("expected = \"00\"\n[patch.replace_from]\noption = \"w\"\nencoding = \"u16le\"\n"),
         "line 57: offset (not given): replace_from value exceeds expected byte range (2 bytes from this "
         "offset; expected has 1)"},
        {package(4) + patch("expected = \"00 00\"\n" + from + "offset = 3\n"), "line 60: offset = 3: "
            "replace_from value exceeds expected byte range (1 bytes from this offset; expected has 2)"},
        {package(4) + patch("expected = \"00 00\"\n[patch.replace_from]\noption = \"w\"\nencoding = \"u8\"\n"),
         "line 58: option = \"w\": replace_from option range/addend does not fit encoding (option \"w\" takes 0 "
         "to 65535, and u8 holds 0 to 255)"},
        {package(4) + patch("expected = \"00\"\n" + from + "addend = -1\n"),
         "line 60: addend = -1: replace_from option range/addend does not fit encoding (option \"n\" takes 0 to "
         "255, which the addend -1 makes -1 to 254, and u8 holds 0 to 255)"},
        {package(4) + patch("expected = \"00\"\n" + from + "addend = 9223372036854775807\n"),
         "line 60: addend = 9223372036854775807: replace_from option range/addend does not fit encoding (option "
         "\"n\" takes 0 to 255, which the addend 9223372036854775807 takes past the 64-bit range, and u8 holds 0 "
         "to 255)"},
        {package(3) + patch(fields + "[[patch.fields]]\nreplace = \"01\"\n"), "line 1: format_version = 3: "
            "sparse patch fields require format_version 4"},
        {package(4) + patch(fields + "fields = []\n"), "line 57: fields = an array: sparse patch fields "
            "must not be empty"},
        {package(4) + patch(fields + "[[patch.fields]]\nreplace = \"01\"\nwidth = 1\n"),
         "line 59: width = 1: sparse patch field has unknown field: width"},
        {package(4) + patch(fields + "[[patch.fields]]\noffset = -1\nreplace = \"01\"\n"),
         "line 58: offset = -1: sparse patch field offset must not be negative"},
        {package(4) + patch(fields + "[[patch.fields]]\noffset = 1\n"),
         "line 57: replace (not given): sparse patch field requires exactly one of literal replace or "
         "option encoding"},
        {package(4) + patch(fields + "[[patch.fields]]\nreplace = \"01\"\noption = \"n\"\nencoding = \"u8\"\n"),
         "line 58: replace = \"01\": sparse patch field requires exactly one of literal replace or option encoding"},
        {package(4) + patch(fields + "[[patch.fields]]\naddend = 1\n"), "line 57: option (not given): "
            "sparse dynamic field requires option and encoding"},
        {package(4) + patch(fields + "[[patch.fields]]\noption = \"n\"\nencoding = \"s8\"\n"),
         "line 59: encoding = \"s8\": sparse dynamic field encoding is unsupported"},
        {package(4) + patch(fields + "[[patch.fields]]\noption = \"b\"\nencoding = \"u8\"\n"),
         "line 58: option = \"b\": sparse dynamic field must reference a same-feature integer option"},
        {package(4) + patch(fields + "[[patch.fields]]\noption = \"w\"\nencoding = \"u8\"\n"),
         "line 58: option = \"w\": sparse dynamic field option range/addend does not fit encoding (option \"w\" "
         "takes 0 to 65535, and u8 holds 0 to 255)"},
        {package(4) + patch(fields + "[[patch.fields]]\noffset = 4\noption = \"n\"\nencoding = \"mips_lui_ori_u32\"\n"),
         "line 60: encoding = \"mips_lui_ori_u32\": sparse typed MIPS field requires an aligned linked "
         "main_exe LUI/ORI guard without an addend"},
        {package(4) + patch(fields + "[[patch.fields]]\noffset = 7\noption = \"w\"\nencoding = \"u16le\"\n"),
         "line 58: offset = 7: sparse patch field exceeds expected guard (expected has 8 bytes)"},
        {package(4) + patch(fields + "[[patch.fields]]\noffset = 7\nreplace = \"01 02\"\n"),
         "line 59: replace = \"01 02\": sparse patch field exceeds expected guard (2 bytes at offset 7; "
         "expected has 8)"},
        {package(4) + patch(fields + "[[patch.fields]]\nreplace = \"zz\"\n"), "line 58: replace = \"zz\": "
            "sparse patch literal field must be non-empty hex"},
        {package(4) + patch(fields + "[[patch.fields]]\noption = \"n\"\nencoding = \"mips_lui_ori_u32\"\n"
                                     "[[patch.fields]]\noffset = 5\noption = \"n\"\nencoding = \"u8\"\n"),
         "line 61: offset = 5: sparse patch fields overlap"},
        {package(4) + patch("expected = \"00 00 00\"\nreplace = \"01 02 03\"\n",
                            "feature = \"f\"\ntarget = \"main_exe\"\naddress = 0xFFFFFFFE\n"),
         "line 55: address = 0xFFFFFFFE: main_exe patch exceeds 32-bit guest address space"},
        {package(4) + patch("expected = \"00\"\nreplace = \"01\"\n", "feature = \"f\"\ntarget = \"main_exe\"\naddress = 0x100000000\n"),
         "line 55: address = 0x100000000: main_exe patch exceeds 32-bit guest address space"},
        {package(4) + patch("expected = \"00 00\"\nreplace = \"01 02\"\n", "feature = \"f\"\ntarget = \"disc_raw\"\noffset = 2351\n"),
         "line 55: offset = 2351: disc patch may not cross a sector boundary"},
        {package(4) + patch("expected = \"00 00\"\nreplace = \"01 02\"\n", "feature = \"f\"\ntarget = \"disc_user\"\noffset = 2047\n"),
         "line 55: offset = 2047: disc patch may not cross a sector boundary"},
        {package(4) + patch("expected = \"00\"\nreplace = \"01\"\n",
                            "feature = \"f\"\ntarget = \"disc_user\"\noffset = 8796093022208\n"),
         "line 55: offset = 8796093022208: disc patch LBA exceeds runtime index range"},
        {package(3) + patch("expected = \"00\"\nreplace = \"01\"\n[patch.when_integer]\noption = \"odd\"\nop = \"eq\"\nvalue = 3\n"),
         "line 1: format_version = 3: when_integer requires format_version 4"},
        {package(4) + patch("expected = \"00\"\nreplace = \"01\"\n[patch.when_integer]\noption = \"odd\"\nop = \"eq\"\nvalue = 3\nnot = 1\n"),
         "line 62: not = 1: when_integer has unknown field: not"},
        {package(4) + patch("expected = \"00\"\nreplace = \"01\"\n[patch.when_integer]\noption = \"odd\"\nop = \"==\"\nvalue = 3\n"),
         "line 60: op = \"==\": when_integer op must be eq, ne, lt, le, gt, or ge"},
        {package(4) + patch("expected = \"00\"\nreplace = \"01\"\n[patch.when_integer]\noption = \"m\"\nop = \"eq\"\nvalue = 1\n"),
         "line 59: option = \"m\": when_integer must reference a same-feature integer option"},
        {package(4) + patch("expected = \"00\"\nreplace = \"01\"\n[patch.when_integer]\noption = \"odd\"\nop = \"lt\"\nvalue = 10\n"),
         "line 61: value = 10: when_integer value is outside option bounds (1 to 9)"},
        {package(4) + patch("expected = \"00\"\nreplace = \"01\"\n[patch.when_integer]\noption = \"odd\"\nop = \"ne\"\nvalue = 4\n"),
         "line 61: value = 4: when_integer equality value is not selectable (not min plus a multiple of step)"},
        {package(4) + patch("expected = \"00\"\nreplace = \"01\"\nwhen_option = \"b\"\n"),
         "line 58: when_option = \"b\": patch condition requires both when_option and when_value"},
        {package(4) + patch("expected = \"00\"\nreplace = \"01\"\nwhen_option = \"n\"\nwhen_value = \"2\"\n[patch.when]\nn = \"3\"\n"),
         "line 60: when = a table: patch has conflicting conditions for n"},
        {package(4) + patch("expected = \"00\"\nreplace = \"01\"\nwhen_option = \"m\"\nwhen_value = \"1\"\n"),
         "line 58: when_option = \"m\": patch references unknown option \"m\""},
        {package(4) + patch("expected = \"00\"\nreplace = \"01\"\nwhen_option = \"n\"\nwhen_value = \"256\"\n"),
         "line 59: when_value = \"256\": patch condition has invalid option value \"256\" for n"},
    });
}

// These stand just inside limits that the malformed cases cross, so a check that is too strict by
// one byte or one value fails here.
TEST(ManifestPatches, EdgesThatPass) {
    // The same eight bytes as in the malformed cases: a two-byte literal at offset 6 fills bytes 6
    // and 7 and ends exactly with the guard.
    const std::string fields = "expected = \"00 00 02 3C 00 00 42 34\"\n";
    // Two bytes at 0xFFFFFFFE end on the last 32-bit address, and two at raw offset 2350 end on
    // byte 2351. The comparison odd < 4 is allowed although odd can never be 4: only eq and ne
    // need a selectable value, while the others need one within the bounds. Giving the same
    // condition twice is accepted when both values agree; with 2 and 3 it would be a conflict.
    for (const std::string& text : {
             // A MIPS field owns bytes 0-1 and 4-5: a u16le at 2 shares nothing with it.
             package(4) + patch(fields + "[[patch.fields]]\noption = \"n\"\nencoding = \"mips_lui_ori_u32\"\n"
                                         "[[patch.fields]]\noffset = 2\noption = \"w\"\nencoding = \"u16le\"\n"),
             package(4) + patch(fields + "[[patch.fields]]\noffset = 6\nreplace = \"01 02\"\n"),
             package(4) + patch("expected = \"00 00\"\nreplace = \"01 02\"\n",
                                "feature = \"f\"\ntarget = \"main_exe\"\naddress = 0xFFFFFFFE\n"),
             package(4) + patch("expected = \"00 00\"\nreplace = \"01 02\"\n",
                                "feature = \"f\"\ntarget = \"disc_raw\"\noffset = 2350\n"),
             package(4) + patch("expected = \"00\"\nreplace = \"01\"\n",
                                "feature = \"f\"\ntarget = \"disc_user\"\noffset = 2047\n"),
             package(4) + patch("expected = \"00\"\nreplace = \"01\"\n[patch.when_integer]\noption = \"odd\"\nop = \"lt\"\nvalue = 4\n"),
             package(4) + patch("expected = \"00\"\nreplace = \"01\"\nwhen_option = \"n\"\nwhen_value = \"2\"\n[patch.when]\nn = \"2\"\n"),
         }) {
        // All the texts run through one loop, so the error text printed on failure is what tells
        // which of them was refused.
        const Result r = read(text);
        EXPECT_TRUE(r.ok) << r.error;
    }
}

// The range check looks at both ends of the option after the addend, so that no selectable value
// can fail to encode later.
TEST(ManifestPatches, EncodingRangesAndPairs) {
    ModOption o;
    o.min = 0;
    o.max = 255;
    // With 0 to 255 the option fills u8 exactly. An addend of 1 makes it 1 to 256 and an addend of
    // -1 makes it -1 to 254, so either one pushes an end out.
    EXPECT_TRUE(option_range_fits_encoding(o, ModValueEncoding::u8, 0));
    EXPECT_FALSE(option_range_fits_encoding(o, ModValueEncoding::u8, 1));
    EXPECT_FALSE(option_range_fits_encoding(o, ModValueEncoding::u8, -1));
    o.max = 1;
    // Here 1 + INT64_MAX does not fit in 64 bits. Signed overflow is undefined in C++, so the
    // check has to notice this without doing the plain addition.
    EXPECT_FALSE(option_range_fits_encoding(o, ModValueEncoding::u32le, INT64_MAX));
    o.min = INT64_MIN;
    // The same at the lower end: INT64_MIN - 1 has no 64-bit value either.
    EXPECT_FALSE(option_range_fits_encoding(o, ModValueEncoding::u32le, -1));

    std::vector<EncodedPiece> pieces;
    // The value is split into its upper half 0x8012 and its lower half 0x3456, one for each
    // instruction. ORI extends its immediate with zeros, so (0x8012 << 16) | 0x3456 gives the
    // value back without any correction.
    ASSERT_TRUE(encode_value(ModValueEncoding::mips_lui_ori_u32, 0x80123456, pieces));
    ASSERT_EQ(pieces.size(), 2u);  // the high half is not raised for a low half of 0x8000 or more
    // Each half is stored low byte first, so 0x8012 becomes 12 80.
    EXPECT_EQ(pieces[0].bytes, (std::vector<uint8_t>{0x12, 0x80}));
    // The second piece starts four bytes on, at the immediate of the next instruction. Bytes 2 and
    // 3 between the pieces hold the opcode and registers of the first and are not touched.
    EXPECT_EQ(pieces[1].offset, 4u);
    EXPECT_EQ(pieces[1].bytes, (std::vector<uint8_t>{0x56, 0x34}));
    // 65536 is the first value that two bytes cannot hold. It is refused and not cut down to 0,
    // and a negative value is refused likewise.
    EXPECT_FALSE(encode_value(ModValueEncoding::u16le, 65536, pieces));
    EXPECT_FALSE(encode_value(ModValueEncoding::u8, -1, pieces));
}

}  // namespace manifest_patches_tests
