// The debug server's request reader as a table: strings with their JSON
// escapes read for every kind of argument, whole numbers at and past each
// type's range, booleans, text that is not UTF-8, a missing "cmd", and the
// keys that the refusals show.
#include <gtest/gtest.h>

#include <string>

#include "diag/debug_args.h"
#include "diag/debug_file_out.h"
#include "platform/text_file.h"
#include "tests/diag/running_request.h"

namespace {

// "" when the reader reads the request and its command's rows take every
// member; else the refusal.
std::string verdict(const std::string& text, int* id = nullptr) {
    DebugRequest r;
    std::string why;
    const bool taken = debug_request_read(text.c_str(), &r, &why) && debug_request_check_args(r, &why);
    if (id) *id = r.id;
    return taken ? "" : why;
}

// {"cmd":command,<members>}.
std::string req(const std::string& command, const std::string& members) {
    return "{\"cmd\":\"" + command + "\"," + members + "}";
}

struct Case {
    std::string request;
    std::string want;  // "" taken; else the head of the refusal
};

void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const std::string got = verdict(c.request);
        if (c.want.empty())
            EXPECT_EQ(got, "") << c.request;
        else
            EXPECT_EQ(got.rfind(c.want, 0), 0u) << c.request << "\n  got:  " << got << "\n  want: " << c.want;
        // Every refusal is one line of UTF-8.
        EXPECT_EQ(got.find('\n'), std::string::npos) << got;
        EXPECT_EQ(utf8_valid_prefix(got), got.size()) << got;
    }
}

const std::string k_int = "not a whole number from -2147483648 to 2147483647: ";
const std::string k_hex = "not a hexadecimal number of at most 32 bits: ";
const std::string k_u32 = "not a number of at most 32 bits: ";
const std::string k_u64 = "not a whole number from 0 to 9223372036854775807: ";
const std::string k_i64 = "not a whole number from -9223372036854775808 to 9223372036854775807: ";
const std::string k_file = "path: not a plain file name in the working folder: ";

TEST(DebugRequestReader, StringsOfEveryKindAreReadWithTheirEscapes) {
    expect_cases({
        // A file name: the escape json.dumps writes, one of a plain letter, a
        // pair of surrogates, the raw name; refused only for what the name
        // itself is (a folder, a control character, a NUL).
        {req("screenshot_file", "\"path\":\"\\u00e9.png\""), ""},
        {req("screenshot_file", "\"path\":\"\\u0041.png\""), ""},
        {req("screenshot_file", "\"path\":\"\\ud83d\\ude00\\/x.png\""), k_file + "the string \"\xF0\x9F\x98\x80/x.png\" ("},
        {req("screenshot_file", "\"path\":\"\\ud83d\\ude00.png\""), ""},
        {req("screenshot_file", "\"path\":\"\xC3\xA9.png\""), ""},
        {req("screenshot_file", "\"path\":\"a\\\\b.png\""), k_file + "the string \"a\\\\b.png\" ("},
        {req("screenshot_file", "\"path\":\"a\\nb.png\""), k_file + "the string \"a\\nb.png\" ("},
        {req("screenshot_file", "\"path\":\"a\\u0000b.png\""), k_file + "the string \"a\\x00b.png\" ("},
        {req("screenshot_file", "\"path\":\"\\u0020a.png\""), k_file + "the string \" a.png\" ("},
        {req("screenshot_file", "\"path\":\"\\u002e\\u002E\""), k_file + "the string \"..\" ("},
        // A word of its command's.
        {req("savestate", "\"slot\":0,\"op\":\"\\u0073ave\""), ""},
        {req("savestate", "\"slot\":0,\"op\":\"\\u0053ave\""), "op: not one of save|load: the string \"Save\" ("},
        {req("savestate", "\"slot\":0,\"op\":\"save\\u0000\""), "op: not one of save|load: the string \"save\\x00\" ("},
        // Numbers in strings, of each type.
        {req("read_ram", "\"addr\":\"\\u0030x8001\\u0030000\""), ""},
        {req("read_ram", "\"addr\":\"1\\u00000\""), "addr: " + k_hex + "the string \"1\\x000\" ("},
        {req("get_frame", "\"frame\":\"\\u0035\""), ""},
        {req("get_frame", "\"frame\":\"\\u00355\\t\""), "frame: " + k_int + "the string \"55\\t\" ("},
        {req("dispatch_check", "\"addr\":\"\\u0030x10\""), ""},
        {req("fntrace_dump", "\"seq_lo\":\"\\u0037\""), ""},
        {req("audio_wav", "\"path\":\"x.wav\",\"start\":\"-\\u0037\""), ""},
        {req("pgxp", "\"tolerance\":\"\\u0030.5\""), ""},
        {req("pgxp", "\"tolerance\":\"0.5\\u0000\""), "tolerance: not a decimal number from -1024 to 1024: the string \"0.5\\x00\" ("},
        // A list: the escapes of blanks separate its items as blanks do.
        {req("pc_probe_arm", "\"pcs\":\"0x80010000\\t0x80010004\\n0x80010008\""), ""},
        {req("pc_probe_arm", "\"pcs\":\"\\u0030x80010000\""), ""},
        {req("pc_probe_arm", "\"pcs\":\"0x80010000\\u0000zz\""), "pcs: not a list of numbers in C notation: the string \"0x80010000\\x00zz\" ("},
        // The command itself.
        {"{\"cmd\":\"\\u0070ing\"}", ""},
        {"{\"cmd\":\"ping\\u0000x\"}", "cmd: not a JSON string naming a command: the string \"ping\\x00x\""},
    });
    // The getters read the value as the reader read it: the file is named by its decoded name.
    char name[512];
    const RunningRequest r(req("screenshot_file", "\"path\":\"\\u00e9\\u0041.png\""));
    EXPECT_EQ(debug_arg_out_name(r.text(), "path", "psx_screenshot.png", name), 1);
    EXPECT_STREQ(name, "\xC3\xA9" "A.png");
}

TEST(DebugRequestReader, WholeNumbersAreTakenWithinTheirTypesRangeOnly) {
    expect_cases({
        // The request's own number: a signed 32-bit number, never saturated.
        {"{\"cmd\":\"ping\",\"id\":2147483647}", ""},
        {"{\"cmd\":\"ping\",\"id\":-2147483648}", ""},
        {"{\"cmd\":\"ping\",\"id\":4294967295}", "id: " + k_int + "the number \"4294967295\" ("},
        {"{\"cmd\":\"ping\",\"id\":-4294967295}", "id: " + k_int + "the number \"-4294967295\" ("},
        {"{\"cmd\":\"ping\",\"id\":2147483648}", "id: " + k_int + "the number \"2147483648\" ("},
        // A 32-bit signed argument, as a number and in C notation.
        {req("get_frame", "\"frame\":2147483647"), ""},
        {req("get_frame", "\"frame\":2147483648"), "frame: " + k_int + "the number \"2147483648\" ("},
        {req("get_frame", "\"frame\":-2147483649"), "frame: " + k_int + "the number \"-2147483649\" ("},
        {req("get_frame", "\"frame\":\"0x7FFFFFFF\""), ""},
        {req("get_frame", "\"frame\":\"0x80000000\""), "frame: " + k_int + "the string \"0x80000000\" ("},
        {req("get_frame", "\"frame\":\"-0x80000000\""), ""},
        {req("get_frame", "\"frame\":\"-0x80000001\""), "frame: " + k_int + "the string \"-0x80000001\" ("},
        {req("get_frame", "\"frame\":\"017777777777\""), ""},
        {req("get_frame", "\"frame\":\"020000000000\""), "frame: " + k_int + "the string \"020000000000\" ("},
        // A count is clamped into its rows' range, but only a number of its type is one.
        {req("read_ram", "\"addr\":\"0\",\"len\":2147483647"), ""},
        {req("read_ram", "\"addr\":\"0\",\"len\":-2147483648"), ""},
        {req("read_ram", "\"addr\":\"0\",\"len\":2147483648"), "len: " + k_int + "the number \"2147483648\" ("},
        {req("read_ram", "\"addr\":\"0\",\"len\":\"0xFFFFFFFF\""), "len: " + k_int + "the string \"0xFFFFFFFF\" ("},
        // Hexadecimal and unsigned 32-bit numbers.
        {req("read_ram", "\"addr\":4294967295"), ""},
        {req("read_ram", "\"addr\":4294967296"), "addr: " + k_hex + "the number \"4294967296\" ("},
        {req("read_ram", "\"addr\":\"FFFFFFFF\""), ""},
        {req("read_ram", "\"addr\":\"100000000\""), "addr: " + k_hex + "the string \"100000000\" ("},
        {req("read_ram", "\"addr\":-1"), "addr: " + k_hex + "the number \"-1\" ("},
        {req("dispatch_check", "\"addr\":4294967295"), ""},
        {req("dispatch_check", "\"addr\":\"0x100000000\""), "addr: " + k_u32 + "the string \"0x100000000\" ("},
        // 64 bits: unsigned up to 2^63 - 1, signed.
        {req("fntrace_dump", "\"seq_lo\":9223372036854775807"), ""},
        {req("fntrace_dump", "\"seq_lo\":9223372036854775808"), "seq_lo: " + k_u64 + "the number \"9223372036854775808\" ("},
        {req("fntrace_dump", "\"seq_lo\":\"0x7FFFFFFFFFFFFFFF\""), ""},
        {req("fntrace_dump", "\"seq_lo\":\"0xFFFFFFFFFFFFFFFF\""), "seq_lo: " + k_u64 + "the string \"0xFFFFFFFFFFFFFFFF\" ("},
        {req("fntrace_dump", "\"seq_lo\":-1"), "seq_lo: " + k_u64 + "the number \"-1\" ("},
        {req("audio_wav", "\"path\":\"x.wav\",\"start\":-9223372036854775808"), ""},
        {req("audio_wav", "\"path\":\"x.wav\",\"start\":-9223372036854775809"), "start: " + k_i64 + "the number \"-9223372036854775809\" ("},
        {req("audio_wav", "\"path\":\"x.wav\",\"start\":9223372036854775807"), ""},
        {req("audio_wav", "\"path\":\"x.wav\",\"start\":9223372036854775808"), "start: " + k_i64 + "the number \"9223372036854775808\" ("},
        // Never -0, a fraction or an exponent.
        {req("get_frame", "\"frame\":-0"), "frame: " + k_int + "the number \"-0\" ("},
        {req("read_ram", "\"addr\":1e3"), "addr: " + k_hex + "the number \"1e3\" ("},
    });
}

TEST(DebugRequestReader, ABooleanIsNoNumberAndNoText) {
    const struct {
        std::string command, key, with, rule;
    } rows[] = {
        {"get_frame", "frame", "", k_int},
        {"read_ram", "len", "\"addr\":\"0\",", k_int},
        {"read_ram", "addr", "", k_hex},
        {"dispatch_check", "addr", "", k_u32},
        {"fntrace_dump", "seq_lo", "", k_u64},
        {"audio_wav", "start", "\"path\":\"x.wav\",", k_i64},
        {"pgxp", "tolerance", "", "not a decimal number from -1024 to 1024: "},
        {"savestate", "op", "\"slot\":0,", "not one of save|load: "},
        {"screenshot_file", "path", "", "not a plain file name in the working folder: "},
        {"pc_probe_arm", "pcs", "", "not a list of numbers in C notation: "},
    };
    for (const auto& row : rows)
        for (const char* b : {"true", "false"})
            expect_cases({{req(row.command, row.with + "\"" + row.key + "\":" + b), row.key + ": " + row.rule + b + " ("}});
    expect_cases({{"{\"cmd\":\"ping\",\"id\":true}", "id: " + k_int + "true ("}});
}

TEST(DebugRequestReader, ATextThatIsNotUtf8IsRefusedWhole) {
    expect_cases({
        {"{\"cmd\":\"ping\",\"x\":\"\xFF\"}", "request: not UTF-8 (the byte 0xFF at character 20 starts no UTF-8 character)"},
        {"{\"cmd\":\"screenshot_file\",\"path\":\"\xC3.png\"}",
         "request: not UTF-8 (the byte 0xC3 at character 34 starts no UTF-8 character)"},
        {"{\"cmd\":\"ping\",\"\xC0\xAF\":1}", "request: not UTF-8 (the byte 0xC0 at character 16"},   // overlong
        {"{\"cmd\":\"ping\",\"\xED\xA0\x80\":1}", "request: not UTF-8 (the byte 0xED at character 16"},  // a surrogate
        {"{\"cmd\":\"ping\"} \x80", "request: not UTF-8 (the byte 0x80 at character 16"},
        {"ping\xE9", "request: not UTF-8 (the byte 0xE9 at character 5"},
        // Well-formed UTF-8 is taken as it stands.
        {"{\"cmd\":\"screenshot_file\",\"path\":\"\xE2\x82\xAC\xF0\x9F\x98\x80.png\"}", ""},
    });
}

TEST(DebugRequestReader, ARequestWithoutItsCommandSaysSo) {
    const std::string missing = "cmd: missing (a request is a JSON object that names its command in \"cmd\", or a bare "
                                "command name)";
    expect_cases({{"{}", missing}, {"{\"id\":4}", missing}, {"", missing}, {" \t", missing}, {"{\"Cmd\":\"ping\"}", missing}});
    int id = 0;
    verdict("{\"id\":4,\"len\":1}", &id);
    EXPECT_EQ(id, 4);
}

TEST(DebugRequestReader, KeysAreShownThroughTheEscapingHelper) {
    // 40 characters of two bytes each: more than the refusals showed, cut at a
    // character by the helper.
    std::string long_key;
    for (int i = 0; i < 100; ++i) long_key += "\xC3\xA9";
    expect_cases({
        {"{\"cmd\":\"ping\",\"a\\u007F\":1,\"a\\u007F\":2}", "a\\x7F: given twice (a request gives each key once)"},
        {"{\"cmd\":\"ping\",\"\\u2028\":1}", "\\u2028: not an argument of ping (it takes none)"},
        {"{\"cmd\":\"ping\",\"k\\u001b[2J\":zz}", "k\\x1B[2J: not a JSON value: \"zz\" ("},
        {"{\"cmd\":\"ping\",\"" + long_key + "\":1}", long_key.substr(0, 160) + "... (40 more bytes): not an argument of ping"},
        {"{\"cmd\":\"ping\",\"x\":{\"\\n\":1,\"\\n\":1}}", "\\n: given twice"},
    });
}

TEST(DebugRequestReader, TheRequestsNumberIsKeptWhereItWasRead) {
    const struct {
        std::string request;
        int id;
    } cases[] = {
        {"{\"cmd\":\"ping\",\"cmd\":\"quit\",\"id\":3}", 3},   // a key twice: the rest is still read
        {"{\"id\":9,\"cmd\":\"ping\",\"id\":1}", 9},          // the first of two
        {"{\"id\":8,\"cmd\":\"ping\",\"x\":\\}", 8},          // read before the fault
        {"{\"cmd\":\"ping\",\"x\":\\,\"id\":8}", 0},          // not after it
        {"{\"cmd\":\"ping\",\"id\":4294967295}", 0},          // refused
        {"{\"cmd\":7,\"id\":-7}", -7},
    };
    for (const auto& c : cases) {
        int id = 0;
        EXPECT_NE(verdict(c.request, &id), "") << c.request;
        EXPECT_EQ(id, c.id) << c.request;
    }
}

}  // namespace
