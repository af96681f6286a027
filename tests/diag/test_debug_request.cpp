// The debug server's request reader as a table: strings with their JSON
// escapes read for every kind of argument, whole numbers at and past each
// type's range and each count's own, booleans, text that is not UTF-8 or holds
// a NUL, a missing "cmd", a request that is no object, and the keys that the
// refusals show.
#include <gtest/gtest.h>

#include <string>

#include "diag/debug_args.h"
#include "diag/debug_file_out.h"
#include "platform/text_file.h"
#include "tests/diag/running_request.h"

namespace {

// "" when the line's bytes are a request's (as the I/O thread checks them,
// whole), the reader reads it and its command's rows take every member; else
// the refusal.
std::string verdict(const std::string& text, int* id = nullptr) {
    DebugRequest r;
    std::string why;
    const bool taken = debug_request_bytes_ok(text, &why) && debug_request_read(text.c_str(), &r, &why) &&
                       debug_request_check_args(r, &why);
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
const std::string k_frame = "not a whole number from 0 to 2147483647: ";
const std::string k_len = "not a whole number from 1 to 2097152: ";
// A file name holding a character that lines show escaped.
std::string escaped_name(const std::string& shown, const std::string& which) {
    return "path: not a plain file name: the string \"" + shown + "\" holds " + which +
           " (a character that lines show escaped: a file name holds only characters that show as themselves)";
}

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
        // A character the lines escape, named; the name shown as the lines show it.
        {req("screenshot_file", "\"path\":\"a\\\\b.png\""), escaped_name("a\\\\b.png", "U+005C")},
        {req("screenshot_file", "\"path\":\"a\\nb.png\""), escaped_name("a\\nb.png", "U+000A")},
        {req("screenshot_file", "\"path\":\"a\\\"b.png\""), escaped_name("a\\\"b.png", "U+0022")},
        {req("screenshot_file", "\"path\":\"\\u202Egnp.exe\""), escaped_name("\\u202Egnp.exe", "U+202E")},
        {req("screenshot_file", "\"path\":\"\xE2\x80\xAEgnp.exe\""), escaped_name("\\u202Egnp.exe", "U+202E")},
        {req("screenshot_file", "\"path\":\"a\\uFEFF.png\""), escaped_name("a\\uFEFF.png", "U+FEFF")},
        {req("screenshot_file", "\"path\":\"a\\u00AD.png\""), escaped_name("a\\u00AD.png", "U+00AD")},
        {req("screenshot_file", "\"path\":\"\xC3\xA9\\u200D.png\""), escaped_name("\xC3\xA9\\u200D.png", "U+200D")},
        {req("screenshot_file", "\"path\":\"a\\u0085.png\""), escaped_name("a\\xC2\\x85.png", "U+0085")},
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
        {req("frame_range", "\"start\":\"\\u0035\""), ""},
        {req("frame_range", "\"start\":\"\\u00355\\t\""), "start: " + k_int + "the string \"55\\t\" ("},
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
        {req("frame_range", "\"start\":2147483647"), ""},
        {req("frame_range", "\"start\":2147483648"), "start: " + k_int + "the number \"2147483648\" ("},
        {req("frame_range", "\"start\":-2147483649"), "start: " + k_int + "the number \"-2147483649\" ("},
        {req("frame_range", "\"start\":\"0x7FFFFFFF\""), ""},
        {req("frame_range", "\"start\":\"0x80000000\""), "start: " + k_int + "the string \"0x80000000\" ("},
        {req("frame_range", "\"start\":\"-0x80000000\""), ""},
        {req("frame_range", "\"start\":\"-0x80000001\""), "start: " + k_int + "the string \"-0x80000001\" ("},
        {req("frame_range", "\"start\":\"017777777777\""), ""},
        {req("frame_range", "\"start\":\"020000000000\""), "start: " + k_int + "the string \"020000000000\" ("},
        // A count takes its own range only, at both ends, in every form.
        {req("get_frame", "\"frame\":0"), ""},
        {req("get_frame", "\"frame\":2147483647"), ""},
        {req("get_frame", "\"frame\":-1"), "frame: " + k_frame + "the number \"-1\" ("},
        {req("get_frame", "\"frame\":\"-0x1\""), "frame: " + k_frame + "the string \"-0x1\" ("},
        {req("display_ring_aux", "\"frame\":-1,\"path\":\"a.png\""), "frame: " + k_frame + "the number \"-1\" ("},
        {req("read_ram", "\"addr\":\"0\",\"len\":1"), ""},
        {req("read_ram", "\"addr\":\"0\",\"len\":2097152"), ""},
        {req("read_ram", "\"addr\":\"0\",\"len\":\"0x200000\""), ""},
        {req("read_ram", "\"addr\":\"0\",\"len\":0"), "len: " + k_len + "the number \"0\" ("},
        {req("read_ram", "\"addr\":\"0\",\"len\":-1"), "len: " + k_len + "the number \"-1\" ("},
        {req("read_ram", "\"addr\":\"0\",\"len\":2097153"), "len: " + k_len + "the number \"2097153\" ("},
        {req("read_ram", "\"addr\":\"0\",\"len\":\"0x200001\""), "len: " + k_len + "the string \"0x200001\" ("},
        {req("read_ram", "\"addr\":\"0\",\"len\":2147483648"), "len: " + k_len + "the number \"2147483648\" ("},
        {req("read_ram", "\"addr\":\"0\",\"len\":\"0xFFFFFFFF\""), "len: " + k_len + "the string \"0xFFFFFFFF\" ("},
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
        // The JSON number -0 is 0, for every type that takes 0; a text never
        // holds "-0". No whole number has a fraction or an exponent, and the
        // refusal says so.
        {req("get_frame", "\"frame\":-0"), ""},
        {req("frame_range", "\"start\":-0"), ""},
        {req("read_ram", "\"addr\":-0"), ""},
        {req("dispatch_check", "\"addr\":-0"), ""},
        {req("fntrace_dump", "\"seq_lo\":-0"), ""},
        {req("audio_wav", "\"path\":\"x.wav\",\"start\":-0"), ""},
        {req("pgxp", "\"tolerance\":-0"), ""},
        {req("pgxp", "\"tolerance\":-0.0"), ""},
        {"{\"cmd\":\"ping\",\"id\":-0}", ""},
        {req("read_ram", "\"addr\":\"0\",\"len\":-0"), "len: " + k_len + "the number \"-0\" ("},
        {req("frame_range", "\"start\":\"-0\""), "start: " + k_int + "the string \"-0\" ("},
        {req("pgxp", "\"tolerance\":\"-0\""), "tolerance: not a decimal number from -1024 to 1024: the string \"-0\" ("},
        {req("read_ram", "\"addr\":1e3"), "addr: " + k_hex + "the number \"1e3\" (a string of hexadecimal digits, \"0x\" "
                                           "optional, or a JSON number from 0 to 4294967295 (no fraction or exponent)"},
        {req("frame_range", "\"start\":1.0"), "start: " + k_int + "the number \"1.0\" (a JSON number (no fraction or exponent)"},
        {req("get_frame", "\"frame\":1e3"), "frame: " + k_frame + "the number \"1e3\" (a JSON number (no fraction or exponent)"},
    });
}

TEST(DebugRequestReader, ABooleanIsNoNumberAndNoText) {
    const struct {
        std::string command, key, with, rule;
    } rows[] = {
        {"frame_range", "start", "", k_int},
        {"get_frame", "frame", "", k_frame},
        {"read_ram", "len", "\"addr\":\"0\",", k_len},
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
         "request: not UTF-8 (the byte 0xC3 at character 34 starts a UTF-8 character broken by a byte that does not "
         "continue it)"},
        // Each fault as the one UTF-8 reader names it.
        {"{\"cmd\":\"ping\",\"\xC0\xAF\":1}",
         "request: not UTF-8 (the byte 0xC0 at character 16 starts an overlong UTF-8 form)"},
        {"{\"cmd\":\"ping\",\"\xE0\x80\xAF\":1}", "request: not UTF-8 (the byte 0xE0 at character 16 starts an overlong UTF-8 form)"},
        {"{\"cmd\":\"ping\",\"\xED\xA0\x80\":1}",
         "request: not UTF-8 (the byte 0xED at character 16 starts a UTF-8 sequence that encodes a surrogate (U+D800 to "
         "U+DFFF))"},
        {"{\"cmd\":\"ping\",\"\xED\xBF\xBF\":1}", "request: not UTF-8 (the byte 0xED at character 16 starts a UTF-8 sequence that "
                                             "encodes a surrogate"},
        {"{\"cmd\":\"ping\",\"\xF4\x90\x80\x80\":1}", "request: not UTF-8 (the byte 0xF4 at character 16 starts a UTF-8 sequence past "
                                                 "U+10FFFF)"},
        {"{\"cmd\":\"ping\",\"\xE2\x82\":1}", "request: not UTF-8 (the byte 0xE2 at character 16 starts a UTF-8 character broken"},
        {"ping\xE2\x82", "request: not UTF-8 (the byte 0xE2 at character 5 starts a UTF-8 character cut off by the end"},
        // Positions count characters, not bytes.
        {"{\"cmd\":\"ping\",\"\xC3\xA9\xE2\x82\xAC\":\"\xFF\"}",
         "request: not UTF-8 (the byte 0xFF at character 21 starts no UTF-8 character)"},
        {"{\"cmd\":\"ping\",\"\xC3\xA9\xF0\x9F\x98\x80\":1 x}",
         "request: not a JSON object (a member not followed by a comma or a closing brace at character 22)"},
        {"{\"cmd\":\"ping\"} \x80", "request: not UTF-8 (the byte 0x80 at character 16"},
        {"ping\xE9", "request: not UTF-8 (the byte 0xE9 at character 5"},
        // Well-formed UTF-8 is taken as it stands.
        {"{\"cmd\":\"screenshot_file\",\"path\":\"\xE2\x82\xAC\xF0\x9F\x98\x80.png\"}", ""},
    });
}

// The bytes of a literal, NULs inside it too (not its closing one).
template <size_t N>
std::string raw_bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

// A raw NUL byte would end the text the readers after the I/O thread see: the
// line is refused whole, wherever it stands, before or after a fault of UTF-8.
TEST(DebugRequestReader, ARawNulByteIsRefusedWhereverItStands) {
    const std::string nul_at = "request: a NUL byte at character ";
    expect_cases({
        {raw_bytes("{\"cmd\":\"ping\"}\0{\"cmd\":\"quit\"}"), nul_at + "15 (a request is one line of text)"},
        {raw_bytes("{\"cmd\":\"screenshot_file\",\"path\":\"\xC3\xA9\0.png\"}"), nul_at + "35 ("},
        {raw_bytes("\0ping"), nul_at + "1 ("},
        {raw_bytes("ping\0"), nul_at + "5 ("},
        {raw_bytes("pi\0\xFF"), nul_at + "3 ("},
        {raw_bytes("pi\xFF\0"), "request: not UTF-8 (the byte 0xFF at character 3"},
    });
}

TEST(DebugRequestReader, ARequestWithoutItsCommandSaysSo) {
    const std::string missing = "cmd: missing (a request is a JSON object that names its command in \"cmd\", or a bare "
                                "command name)";
    expect_cases({{"{}", missing}, {"{\"id\":4}", missing}, {"", missing}, {" \t", missing}, {"{\"Cmd\":\"ping\"}", missing}});
    // A request that is no JSON object and no command name says so, as written.
    const std::string forms = " (a request is a JSON object that names its command in \"cmd\", or a bare command name)";
    expect_cases({
        {"[1]", "request: not a JSON object: \"[1]\"" + forms},
        {"\"ping\"", "request: not a JSON object: \"\\\"ping\\\"\"" + forms},
        {"7", ""},  // a word of letters and digits names a command (none is called so)
        {"-1", "request: not a JSON object: \"-1\"" + forms},
        {"ping x", "request: not a JSON object: \"ping x\"" + forms},
        {"\xE2\x80\xAEping", "request: not a JSON object: \"\\u202Eping\"" + forms},
        {"turbo_state\r", ""},
    });
    // Nested deeper than the limit, which the refusal names.
    std::string deep = "{\"cmd\":\"ping\",\"x\":";
    for (int i = 0; i < 32; ++i) deep += "[";
    expect_cases({{deep + "]", "request: not a JSON object (objects and lists nested deeper than 32 levels at character 50)"}});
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
