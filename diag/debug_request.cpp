// The one reader of a debug request: the JSON text read whole (a key twice at
// any depth is refused), then each member checked against the argument table
// of its command, before the command runs.
#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "diag/debug_args.h"
#include "diag/debug_file_out.h"
#include "diag/debug_reply.h"
#include "diag/debug_server_internal.h"
#include "platform/number_text.h"
#include "platform/utf8.h"
#include "platform/value_text.h"

namespace {

// Objects and lists nested deeper than this are refused (the reader recurses).
constexpr int k_request_depth_max = 32;
const char k_too_deep[] = "objects and lists nested deeper than 32 levels";
static_assert(k_request_depth_max == 32, "the refusal names the limit");

const char k_request_forms[] = "a request is a JSON object that names its command in \"cmd\", or a bare command name";
const char k_no_command[] =
    "cmd: missing (a request is a JSON object that names its command in \"cmd\", or a bare command name)";

// A bare request: a command name's letters, digits and underscores. Any other
// text (a JSON list, string or number) is no request.
bool bare_command_word(const std::string& word) {
    for (const char ch : word)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_') return false;
    return true;
}

struct JsonCursor {
    const char* start;
    const char* p;
    std::string* why;
    // The first key given twice: the reading goes on, so that the request's
    // number after it is still known, and the request is refused for it.
    std::string twice = {};
};

// The characters of text before its byte at: each byte that is no UTF-8
// counts as one, as the replies show it.
size_t characters_before(std::string_view text, size_t at) {
    size_t count = 0;
    for (size_t i = 0; i < at; ++count) i += utf8_decode(text, i).bytes;
    return count;
}

bool json_fail(JsonCursor& c, const char* what) {
    char text[192];
    const size_t at = static_cast<size_t>(c.p - c.start);
    std::snprintf(text, sizeof text, "request: not a JSON object (%s at character %zu)", what,
                  characters_before(std::string_view(c.start, at), at) + 1);
    *c.why = text;
    return false;
}

void json_blanks(JsonCursor& c) {
    while (*c.p == ' ' || *c.p == '\t' || *c.p == '\r' || *c.p == '\n') ++c.p;
}

int hex_digit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

bool json_u4(JsonCursor& c, uint32_t* out) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = hex_digit(c.p[i]);
        if (d < 0) return json_fail(c, "an escape \\u without four hexadecimal digits");
        v = v * 16 + static_cast<uint32_t>(d);
    }
    c.p += 4;
    *out = v;
    return true;
}

// A string at c.p (its opening quote); *out gets its text with escapes read.
bool json_string(JsonCursor& c, std::string* out) {
    ++c.p;
    for (;;) {
        const unsigned char ch = static_cast<unsigned char>(*c.p);
        if (ch == '"') break;
        if (ch == '\0') return json_fail(c, "a string without its closing quote");
        if (ch < 0x20) return json_fail(c, "a control character inside a string");
        if (ch != '\\') {
            if (out) out->push_back(static_cast<char>(ch));
            ++c.p;
            continue;
        }
        const char e = c.p[1];
        c.p += 2;
        const char* simple = std::strchr("\"\\/bfnrt", e);
        if (e && simple) {
            static const char k_read[] = "\"\\/\b\f\n\r\t";
            if (out) out->push_back(k_read[simple - "\"\\/bfnrt"]);
            continue;
        }
        if (e != 'u') {
            c.p -= 2;
            return json_fail(c, "an escape JSON does not have");
        }
        uint32_t cp = 0;
        if (!json_u4(c, &cp)) return false;
        if (cp >= 0xDC00 && cp < 0xE000) return json_fail(c, "an unpaired surrogate in a \\u escape");
        if (cp >= 0xD800 && cp < 0xDC00) {
            uint32_t low = 0;
            if (c.p[0] != '\\' || c.p[1] != 'u') return json_fail(c, "an unpaired surrogate in a \\u escape");
            c.p += 2;
            if (!json_u4(c, &low)) return false;
            if (low < 0xDC00 || low >= 0xE000) return json_fail(c, "an unpaired surrogate in a \\u escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out) utf8_append(*out, cp);
    }
    ++c.p;
    return true;
}

bool json_digits(const char*& p) {
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') ++p;
    return true;
}

// A number in JSON's grammar: a '-', no leading zero, a fraction, an exponent.
bool json_number(JsonCursor& c) {
    const char* p = c.p;
    if (*p == '-') ++p;
    if (*p == '0') ++p;
    else if (!json_digits(p)) return json_fail(c, "a value that is not JSON");
    if (*p == '.' && (++p, !json_digits(p))) return json_fail(c, "a number without digits after its point");
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-') ++p;
        if (!json_digits(p)) return json_fail(c, "a number without digits in its exponent");
    }
    c.p = p;
    return true;
}

bool json_value(JsonCursor& c, int depth, char* type, std::string* text);

// A value at c.p into *m: its JSON type and its text (a string's escapes read).
bool json_member_value(JsonCursor& c, int depth, DebugMember* m) {
    const char* value = c.p;
    m->type = 0;
    m->text.clear();
    if (!json_value(c, depth, &m->type, &m->text)) return false;
    if (m->type != 's') m->text.assign(value, static_cast<size_t>(c.p - value));
    return true;
}

// An object at c.p: its keys, at every depth, once each. Top-level members go
// to *members when it is given.
bool json_object(JsonCursor& c, int depth, std::vector<DebugMember>* members) {
    if (depth > k_request_depth_max) return json_fail(c, k_too_deep);
    ++c.p;
    std::set<std::string> keys;
    json_blanks(c);
    if (*c.p == '}') return ++c.p, true;
    for (;;) {
        json_blanks(c);
        if (*c.p != '"') return json_fail(c, "a member without a quoted key");
        std::string key;
        if (!json_string(c, &key)) return false;
        const bool first = keys.insert(key).second;
        if (!first && c.twice.empty()) c.twice = value_shown(key) + ": given twice (a request gives each key once)";
        json_blanks(c);
        if (*c.p != ':') return json_fail(c, "a key without its colon");
        ++c.p;
        json_blanks(c);
        DebugMember m{key, 0, {}};
        const char* value = c.p;
        const bool read = members ? json_member_value(c, depth + 1, &m) : json_value(c, depth + 1, &m.type, nullptr);
        if (!read) {
            // A bare token at the top level is named by its key.
            if (members && m.type == 0 && c.why->rfind("request:", 0) == 0 && c.p == value) {
                const size_t len = std::strcspn(value, ",}] \t\r\n");
                *c.why = value_shown(key) + ": not a JSON value: " + value_quote(std::string(value, len).c_str()) +
                         " (a number, a string in double quotes, true, false or null)";
            }
            return false;
        }
        if (members && first) members->push_back(std::move(m));
        json_blanks(c);
        if (*c.p == ',') {
            ++c.p;
            continue;
        }
        if (*c.p == '}') return ++c.p, true;
        return json_fail(c, "a member not followed by a comma or a closing brace");
    }
}

bool json_array(JsonCursor& c, int depth) {
    if (depth > k_request_depth_max) return json_fail(c, k_too_deep);
    ++c.p;
    json_blanks(c);
    if (*c.p == ']') return ++c.p, true;
    for (;;) {
        json_blanks(c);
        char type = 0;
        if (!json_value(c, depth + 1, &type, nullptr)) return false;
        json_blanks(c);
        if (*c.p == ',') {
            ++c.p;
            continue;
        }
        if (*c.p == ']') return ++c.p, true;
        return json_fail(c, "an item not followed by a comma or a closing bracket");
    }
}

bool json_word(JsonCursor& c, const char* word) {
    const size_t n = std::strlen(word);
    if (std::strncmp(c.p, word, n) != 0 || std::isalnum(static_cast<unsigned char>(c.p[n])))
        return json_fail(c, "a value that is not JSON");
    c.p += n;
    return true;
}

// A value at c.p; *type is set once its first character says what it is, so
// that a value that is no JSON at all is told from a JSON value gone wrong.
// A string's text, escapes read, goes to *text when it is given.
bool json_value(JsonCursor& c, int depth, char* type, std::string* text) {
    switch (*c.p) {
    case '"': *type = 's'; return json_string(c, text);
    case '{': *type = 'o'; return json_object(c, depth, nullptr);
    case '[': *type = 'a'; return json_array(c, depth);
    case 't':
    case 'f':
        if (!json_word(c, *c.p == 't' ? "true" : "false")) return false;
        *type = 'b';
        return true;
    case 'n':
        if (!json_word(c, "null")) return false;
        *type = 'z';
        return true;
    default:
        if (*c.p == '-' || (*c.p >= '0' && *c.p <= '9')) {
            const char* at = c.p;
            if (json_number(c) && std::strchr(",}] \t\r\n", *c.p)) return *type = 'n', true;
            c.p = at;
        }
        return json_fail(c, "a value that is not JSON");
    }
}

// ---- The grammar of each argument type ----

const char k_c_notation[] = "in C notation: 0x hexadecimal, a leading 0 octal, else decimal";

// "from LO to HI" of a type's range.
std::string range_words(DebugArgType type) {
    const DebugArgRange r = debug_arg_type_range(type);
    char text[64];
    std::snprintf(text, sizeof text, "from %" PRId64 " to %" PRId64, r.lo, r.hi);
    return text;
}

// What a value of the type is, and (*detail) how a request writes one.
std::string type_rule(const DebugArg& a, std::string* detail) {
    char text[320];
    const std::string c_number = std::string("a string holding one ") + k_c_notation;
    const char* json_whole = "a JSON number (no fraction or exponent)";
    switch (a.type) {
    case DEBUG_ARG_SWITCH:
        *detail = std::string(json_whole) + ", true (1), false (0) or " + c_number;
        return "a whole number " + range_words(a.type) + ", true or false";
    case DEBUG_ARG_INT:
        *detail = std::string(json_whole) + " or " + c_number;
        return "a whole number " + range_words(a.type);
    case DEBUG_ARG_COUNT:
        *detail = std::string(json_whole) + " or " + c_number;
        std::snprintf(text, sizeof text, "a whole number from %" PRId64 " to %" PRId64, a.lo, a.hi);
        return text;
    case DEBUG_ARG_HEX:
        *detail = "a string of hexadecimal digits, \"0x\" optional, or a JSON number " + range_words(a.type) +
                  " (no fraction or exponent) taken as its decimal value";
        return "a hexadecimal number of at most 32 bits";
    case DEBUG_ARG_U32:
        *detail = std::string(json_whole) + " " + range_words(a.type) + ", or " + c_number;
        return "a number of at most 32 bits";
    case DEBUG_ARG_U64:
    case DEBUG_ARG_I64:
        *detail = std::string(json_whole) + " or " + c_number;
        return "a whole number " + range_words(a.type);
    case DEBUG_ARG_DECIMAL:
        *detail = "a JSON number or a string holding one: digits and a point, no exponent";
        std::snprintf(text, sizeof text, "a decimal number from %" PRId64 " to %" PRId64, a.lo, a.hi);
        return text;
    case DEBUG_ARG_WORD: *detail = "a JSON string"; return std::string("one of ") + a.words;
    case DEBUG_ARG_FILE:
        std::snprintf(text, sizeof text, "a JSON string of at most %zu bytes: no folder, no blank at either end",
                      debug_out_name_max());
        *detail = text;
        return "a plain file name in the working folder";
    case DEBUG_ARG_LIST: *detail = "a JSON string"; return "a list of numbers in C notation";
    }
    return "";
}

// A value as the reply names it: its JSON type and its text, a string's with
// its escapes read, shown once by the one escaping helper.
std::string given_as_written(const DebugMember& m) {
    switch (m.type) {
    case 's': return "the string " + value_quote(m.text);
    case 'n': return "the number " + value_quote(m.text);
    case 'b': return m.text;
    case 'z': return "null";
    case 'a': return "the list " + value_quote(m.text);
    case 'o': return "the object " + value_quote(m.text);
    }
    return value_quote(m.text);
}

// Whether a value of the row's type and grammar.
bool value_taken(const DebugArg& a, const DebugMember& m, std::string* list_why) {
    const std::string& text = m.text;
    // No argument's text holds a NUL: the commands read their texts as C strings.
    if (m.type == 's' && text.find('\0') != std::string::npos) return false;
    const DebugArgRange range = debug_arg_type_range(a.type);
    int64_t whole = 0;
    switch (a.type) {
    case DEBUG_ARG_SWITCH:
        if (m.type == 'b') return true;
        [[fallthrough]];
    case DEBUG_ARG_INT:
    case DEBUG_ARG_U32:
    case DEBUG_ARG_U64:
    case DEBUG_ARG_I64: return debug_member_whole(m, PSX_NUMBER_C, range.lo, range.hi, &whole);
    // A count has a range of its own, within its type's.
    case DEBUG_ARG_COUNT:
        return debug_member_whole(m, PSX_NUMBER_C, std::max(a.lo, range.lo), std::min(a.hi, range.hi), &whole);
    case DEBUG_ARG_HEX: return debug_member_whole(m, PSX_NUMBER_HEX, range.lo, range.hi, &whole);
    case DEBUG_ARG_DECIMAL: {
        double d = 0;
        return debug_member_decimal(m, static_cast<double>(a.lo), static_cast<double>(a.hi), &d);
    }
    case DEBUG_ARG_WORD: {
        int index = 0;
        return m.type == 's' && value_word(text.c_str(), a.key, a.words, &index, nullptr);
    }
    case DEBUG_ARG_FILE: {
        std::string which;
        if (m.type == 's' && debug_name_escaped_char(text, &which)) {
            *list_why = "not a plain file name: " + given_as_written(m) + " holds " + which +
                        " (a character that lines show escaped: a file name holds only characters that show as "
                        "themselves)";
            return false;
        }
        return m.type == 's' && debug_plain_file_name(text.c_str()) && text.front() != ' ' && text.back() != ' ' &&
               text.size() <= debug_out_name_max();
    }
    case DEBUG_ARG_LIST:
        if (m.type != 's') return false;
        if (text.size() > k_debug_list_max) {
            *list_why = "longer than a list may be (" + std::to_string(k_debug_list_max) + " characters)";
            return false;
        }
        return a.parse(text.c_str(), list_why);
    }
    return false;
}

// The members a command takes, for the reply that names one it does not.
std::string keys_of(const char* command) {
    size_t count = 0;
    const DebugArg* rows = debug_arg_table(&count);
    std::string keys;
    for (size_t i = 0; i < count; ++i)
        if (rows[i].command && std::strcmp(rows[i].command, command) == 0)
            keys += (keys.empty() ? "" : ", ") + std::string(rows[i].key);
    return keys.empty() ? "none" : keys;
}

// The request's number from its members, where one of them is a taken "id".
int id_of(const std::vector<DebugMember>& members) {
    const DebugArgRange range = debug_arg_type_range(debug_arg_find(nullptr, "id")->type);
    int64_t id = 0;
    for (const DebugMember& m : members)
        if (m.key == "id") return debug_member_whole(m, PSX_NUMBER_C, range.lo, range.hi, &id) ? static_cast<int>(id) : 0;
    return 0;
}

}  // namespace

DebugArgRange debug_arg_type_range(DebugArgType type) {
    switch (type) {
    case DEBUG_ARG_INT:
    case DEBUG_ARG_COUNT:
    case DEBUG_ARG_SWITCH: return {INT32_MIN, INT32_MAX};
    case DEBUG_ARG_HEX:
    case DEBUG_ARG_U32: return {0, UINT32_MAX};
    case DEBUG_ARG_U64: return {0, INT64_MAX};
    case DEBUG_ARG_I64: return {INT64_MIN, INT64_MAX};
    default: return {0, 0};
    }
}

bool debug_member_whole(const DebugMember& m, PsxNumberForm form, int64_t lo, int64_t hi, int64_t* out) {
    const std::string& t = m.text;
    if (m.type != 'n' && m.type != 's') return false;
    if (m.type == 'n' && t.find_first_of(".eE") != std::string::npos) return false;
    // The JSON number -0 is 0 (a string's text keeps the rule of every text: no '-' before a zero).
    if (m.type == 'n' && t == "-0") {
        if (lo > 0 || hi < 0) return false;
        *out = 0;
        return true;
    }
    const bool negative = !t.empty() && t[0] == '-';
    if (negative && lo >= 0) return false;
    const size_t skip = negative ? 1 : 0;
    uint64_t magnitude = 0;
    // A JSON number is decimal (its grammar has no other form).
    if (!psx_number_u64_n(t.data() + skip, t.size() - skip, m.type == 'n' ? PSX_NUMBER_WHOLE : form, &magnitude))
        return false;
    int64_t value = 0;
    if (negative) {
        const uint64_t most = static_cast<uint64_t>(-(lo + 1)) + 1;  // |lo|, without overflow
        if (magnitude == 0 || magnitude > most) return false;
        value = magnitude == most ? lo : -static_cast<int64_t>(magnitude);
    } else {
        if (hi < 0 || magnitude > static_cast<uint64_t>(hi)) return false;
        value = static_cast<int64_t>(magnitude);
    }
    if (value < lo || value > hi) return false;
    *out = value;
    return true;
}

bool debug_member_decimal(const DebugMember& m, double lo, double hi, double* out) {
    const std::string& t = m.text;
    if ((m.type != 's' && m.type != 'n') || t.find('\0') != std::string::npos) return false;
    // The JSON number -0 (or -0.0) is 0; a string's text keeps the rule of every text.
    if (m.type == 'n' && t[0] == '-' && t.find_first_not_of("0.", 1) == std::string::npos) {
        if (lo > 0 || hi < 0) return false;
        *out = 0;
        return true;
    }
    double d = 0;
    if (!value_decimal(t.c_str(), m.key.c_str(), lo, hi, &d, nullptr) || (d == 0 && t[0] == '-')) return false;
    *out = d;
    return true;
}

std::string debug_member_refusal(const DebugArg& arg, const DebugMember& member) {
    std::string list_why;
    if (value_taken(arg, member, &list_why)) return "";
    if (!list_why.empty()) return std::string(arg.key) + ": " + list_why;
    std::string detail;
    const std::string rule = type_rule(arg, &detail);
    return std::string(arg.key) + ": not " + rule + ": " + given_as_written(member) + " (" + detail + ")";
}

std::string debug_arg_refusal(const DebugArg& arg, const char* value, size_t len) {
    const std::string text(value, len);
    std::string why;
    JsonCursor c{text.c_str(), text.c_str(), &why};
    DebugMember m{arg.key, 0, {}};
    if (!json_member_value(c, 1, &m) || *c.p || !c.twice.empty())
        return !c.twice.empty() ? c.twice : why.empty() ? "request: not a JSON value" : why;
    return debug_member_refusal(arg, m);
}

bool debug_request_bytes_ok(std::string_view line, std::string* why) {
    const size_t valid = utf8_well_formed_prefix(line);
    const size_t nul = line.substr(0, valid).find('\0');
    char text[192];
    if (nul != std::string_view::npos) {
        std::snprintf(text, sizeof text, "request: a NUL byte at character %zu (a request is one line of text)",
                      characters_before(line, nul) + 1);
    } else if (valid != line.size()) {
        // The fault as the one UTF-8 reader names it: a byte that starts no
        // character, a surrogate, an overlong form ...
        const Utf8Fault fault = utf8_decode(line, valid).fault;
        const char* words = fault == Utf8Fault::bad_lead ? "no UTF-8 character" : utf8_fault_words(fault);
        std::snprintf(text, sizeof text, "request: not UTF-8 (the byte 0x%02X at character %zu starts %s)",
                      static_cast<unsigned char>(line[valid]), characters_before(line, valid) + 1, words);
    } else {
        return true;
    }
    *why = text;
    return false;
}

bool debug_request_read(const char* text, DebugRequest* out, std::string* why) {
    *out = DebugRequest{};
    const char* p = text ? text : "";
    if (!debug_request_bytes_ok(std::string_view(p, std::strlen(p)), why)) return false;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != '{') {
        // A bare word names the command.
        std::string word(p);
        while (!word.empty() && (word.back() == '\r' || word.back() == ' ' || word.back() == '\t' || word.back() == '\n'))
            word.pop_back();
        if (word.empty()) {
            *why = k_no_command;
            return false;
        }
        if (!bare_command_word(word)) {
            *why = "request: not a JSON object: " + value_quote(word) + " (" + k_request_forms + ")";
            return false;
        }
        out->command = std::move(word);
        return true;
    }
    out->object = true;
    JsonCursor c{text, p, why};
    bool read = json_object(c, 1, &out->members);
    if (read) {
        json_blanks(c);
        if (*c.p) read = json_fail(c, "text after its closing brace");
    }
    if (!c.twice.empty()) {
        *why = c.twice;  // it stands before any fault after it
        read = false;
    }
    // The reply keeps the request's number where it has one, also when the rest is refused.
    out->id = id_of(out->members);
    if (!read) return false;
    bool has_command = false;
    for (const DebugMember& m : out->members) {
        if (m.key == "cmd") {
            if (m.type != 's' || m.text.find('\0') != std::string::npos) {
                *why = "cmd: not a JSON string naming a command: " + given_as_written(m);
                return false;
            }
            out->command = m.text;
            has_command = true;
        } else if (m.key == "id") {
            *why = debug_member_refusal(*debug_arg_find(nullptr, "id"), m);
            if (!why->empty()) return false;
        }
    }
    if (!has_command) *why = k_no_command;
    return has_command;
}

bool debug_request_check_args(const DebugRequest& request, std::string* why) {
    for (const DebugMember& m : request.members) {
        if (m.key == "cmd" || m.key == "id") continue;
        const DebugArg* arg = debug_arg_find(request.command.c_str(), m.key.c_str());
        if (!arg) {
            *why = value_shown(m.key) + ": not an argument of " + request.command + " (it takes " +
                   keys_of(request.command.c_str()) + ")";
            return false;
        }
        *why = debug_member_refusal(*arg, m);
        if (!why->empty()) return false;
    }
    return true;
}

// ---- The request the getters read ----

static const char* s_current_text = nullptr;
static const DebugRequest* s_current_request = nullptr;
static std::set<std::string>* s_unlisted_said = nullptr;

void debug_request_set_current(const char* text, const DebugRequest* request) {
    s_current_text = request ? text : nullptr;
    s_current_request = request;
}

const DebugMember* debug_request_member(const char* text, const char* key) {
    if (!text || text != s_current_text || !s_current_request) return nullptr;
    const DebugRequest& r = *s_current_request;
    if (std::strcmp(key, "cmd") != 0 && !debug_arg_find(r.command.c_str(), key)) {
        // A command reading a key its rows do not list: a fault of the table.
        if (!s_unlisted_said) s_unlisted_said = new std::set<std::string>;
        if (s_unlisted_said->insert(r.command + "." + key).second)
            std::fprintf(stderr, "vandrel: debug server: %s reads \"%s\", which its argument table does not list\n",
                         r.command.c_str(), key);
    }
    for (const DebugMember& m : r.members)
        if (m.key == key) return &m;
    return nullptr;
}
