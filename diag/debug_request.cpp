// The one reader of a debug request: the JSON text read whole (a key twice at
// any depth is refused), then each member checked against the argument table
// of its command, before the command runs.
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
#include "platform/value_text.h"

namespace {

// Objects and lists nested deeper than this are refused (the reader recurses).
constexpr int k_request_depth_max = 32;

struct JsonCursor {
    const char* start;
    const char* p;
    std::string* why;
};

bool json_fail(JsonCursor& c, const char* what) {
    char text[160];
    std::snprintf(text, sizeof text, "request: not a JSON object (%s at character %zu)", what,
                  static_cast<size_t>(c.p - c.start) + 1);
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

void utf8_append(std::string* out, uint32_t cp) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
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
        if (out) utf8_append(out, cp);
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

bool json_value(JsonCursor& c, int depth, char* type);

// An object at c.p: its keys, at every depth, once each. Top-level members go
// to *members when it is given.
bool json_object(JsonCursor& c, int depth, std::vector<DebugMember>* members) {
    if (depth > k_request_depth_max) return json_fail(c, "objects and lists nested too deep");
    ++c.p;
    std::set<std::string> keys;
    json_blanks(c);
    if (*c.p == '}') return ++c.p, true;
    for (;;) {
        json_blanks(c);
        if (*c.p != '"') return json_fail(c, "a member without a quoted key");
        std::string key;
        if (!json_string(c, &key)) return false;
        if (!keys.insert(key).second) {
            *c.why = key.substr(0, 64) + ": given twice (a request gives each key once)";
            return false;
        }
        json_blanks(c);
        if (*c.p != ':') return json_fail(c, "a key without its colon");
        ++c.p;
        json_blanks(c);
        const char* value = c.p;
        char type = 0;
        if (!json_value(c, depth + 1, &type)) {
            // A bare token at the top level is named by its key.
            if (members && type == 0 && c.why->rfind("request:", 0) == 0 && c.p == value) {
                const size_t len = std::strcspn(value, ",}] \t\r\n");
                *c.why = key.substr(0, 64) + ": not a JSON value: " + value_quote(std::string(value, len).c_str()) +
                         " (a number, a string in double quotes, true, false or null)";
            }
            return false;
        }
        if (members) members->push_back({key, value, static_cast<size_t>(c.p - value), type});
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
    if (depth > k_request_depth_max) return json_fail(c, "objects and lists nested too deep");
    ++c.p;
    json_blanks(c);
    if (*c.p == ']') return ++c.p, true;
    for (;;) {
        json_blanks(c);
        char type = 0;
        if (!json_value(c, depth + 1, &type)) return false;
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
bool json_value(JsonCursor& c, int depth, char* type) {
    switch (*c.p) {
    case '"': *type = 's'; return json_string(c, nullptr);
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

// What a value of the type is, and (*detail) how a request writes one.
std::string type_rule(const DebugArg& a, std::string* detail) {
    char text[320];
    const std::string c_number = std::string("a string holding one ") + k_c_notation;
    switch (a.type) {
    case DEBUG_ARG_INT:
    case DEBUG_ARG_COUNT:
        *detail = "a JSON number, true or false, or " + c_number;
        if (a.type == DEBUG_ARG_COUNT) {
            std::snprintf(text, sizeof text, "; one outside %" PRId64 "..%" PRId64 " is taken as the nearer bound",
                          a.lo, a.hi);
            *detail += text;
        }
        return "a whole number of 32 bits";
    case DEBUG_ARG_HEX:
        *detail = "a string of hexadecimal digits, \"0x\" optional, or a JSON number from 0 to 4294967295 taken as "
                  "its decimal value";
        return "a hexadecimal number of at most 32 bits";
    case DEBUG_ARG_U32:
        *detail = "a JSON number from 0 to 4294967295, or " + c_number;
        return "a number of at most 32 bits";
    case DEBUG_ARG_U64:
        *detail = "a JSON number from 0, or " + c_number;
        return "a whole number of at most 64 bits";
    case DEBUG_ARG_I64:
        *detail = "a JSON number, or " + c_number;
        return "a whole number of 64 bits";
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

// A value as the reply names it: its JSON type and its text, quoted as written.
std::string given_as_written(char type, const char* value, size_t len) {
    switch (type) {
    case 's': return "the string " + value_quote(std::string(value + 1, len - 2).c_str());
    case 'n': return "the number " + value_quote(std::string(value, len).c_str());
    case 'b': return std::string(value, len);
    case 'z': return "null";
    case 'a': return "the list " + value_quote(std::string(value, len).c_str());
    case 'o': return "the object " + value_quote(std::string(value, len).c_str());
    }
    return value_quote(std::string(value, len).c_str());
}

// The magnitude of a JSON number that is a whole one (no point, no exponent),
// at most 64 bits; *negative for a '-'. False for any other.
bool json_whole(const char* v, size_t len, bool* negative, uint64_t* magnitude) {
    *negative = len > 0 && v[0] == '-';
    const size_t skip = *negative ? 1 : 0;
    if (std::memchr(v, '.', len) || std::memchr(v, 'e', len) || std::memchr(v, 'E', len)) return false;
    return psx_number_u64_n(v + skip, len - skip, PSX_NUMBER_WHOLE, magnitude) != 0;
}

// A string's text as the getters read it: between its quotes, as written.
// False when it holds an escape, which no argument's grammar has.
bool plain_text(const char* v, size_t len, std::string* out) {
    out->assign(v + 1, len - 2);
    return out->find('\\') == std::string::npos;
}

// A number in C notation, the whole text, with a '-' where the type is signed;
// never a signed zero.
bool c_number(const std::string& t, bool is_signed, uint64_t max_positive, uint64_t max_negative) {
    const bool negative = !t.empty() && t[0] == '-';
    if (negative && !is_signed) return false;
    const size_t skip = negative ? 1 : 0;
    uint64_t v = 0;
    if (!psx_number_u64_n(t.c_str() + skip, t.size() - skip, PSX_NUMBER_C, &v)) return false;
    if (negative) return v != 0 && v <= max_negative;
    return v <= max_positive;
}

// Whether a value of the row's type and grammar: JSON type t, text v.
bool value_taken(const DebugArg& a, char t, const char* v, size_t len, std::string* list_why) {
    bool negative = false;
    uint64_t magnitude = 0;
    std::string text;
    const bool whole = t == 'n' && json_whole(v, len, &negative, &magnitude);
    if (whole && negative && magnitude == 0) return false;  // -0 is no number of any argument's
    switch (a.type) {
    case DEBUG_ARG_INT:
    case DEBUG_ARG_COUNT:
        // A 32-bit value beyond an int saturates at its limit (the getter's rule).
        if (t == 'b') return true;
        if (t == 'n') return whole && magnitude <= 0xFFFFFFFFu;
        return t == 's' && plain_text(v, len, &text) && c_number(text, true, 0xFFFFFFFFu, 0xFFFFFFFFu);
    case DEBUG_ARG_HEX: {
        if (t == 'n') return whole && !negative && magnitude <= 0xFFFFFFFFu;
        uint32_t out = 0;
        return t == 's' && plain_text(v, len, &text) && psx_number_u32_n(text.c_str(), text.size(), PSX_NUMBER_HEX, &out);
    }
    case DEBUG_ARG_U32:
        if (t == 'n') return whole && !negative && magnitude <= 0xFFFFFFFFu;
        return t == 's' && plain_text(v, len, &text) && c_number(text, false, 0xFFFFFFFFu, 0);
    case DEBUG_ARG_U64:
        if (t == 'n') return whole && !negative;
        return t == 's' && plain_text(v, len, &text) && c_number(text, false, UINT64_MAX, 0);
    case DEBUG_ARG_I64:
        if (t == 'n') return whole && magnitude <= (negative ? uint64_t{1} << 63 : uint64_t{INT64_MAX});
        return t == 's' && plain_text(v, len, &text) && c_number(text, true, INT64_MAX, uint64_t{1} << 63);
    case DEBUG_ARG_DECIMAL: {
        if (t == 's' ? !plain_text(v, len, &text) : t != 'n') return false;
        if (t == 'n') text.assign(v, len);
        double d = 0;
        if (text.find('\0') != std::string::npos ||
            !value_decimal(text.c_str(), a.key, static_cast<double>(a.lo), static_cast<double>(a.hi), &d, nullptr))
            return false;
        return !(d == 0 && text[0] == '-');
    }
    case DEBUG_ARG_WORD: {
        int index = 0;
        return t == 's' && plain_text(v, len, &text) && value_word(text.c_str(), a.key, a.words, &index, nullptr);
    }
    case DEBUG_ARG_FILE:
        return t == 's' && plain_text(v, len, &text) && debug_plain_file_name(text.c_str()) &&
               text.front() != ' ' && text.back() != ' ' && text.size() <= debug_out_name_max();
    case DEBUG_ARG_LIST: {
        if (t != 's') return false;
        text.assign(v + 1, len - 2);
        if (text.size() > k_debug_list_max) {
            *list_why = "longer than a list may be (" + std::to_string(k_debug_list_max) + " characters)";
            return false;
        }
        return a.parse(json_blank_escapes(text.data()), list_why);
    }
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

}  // namespace

std::string debug_arg_refusal(const DebugArg& arg, const char* value, size_t len) {
    const char t = len == 0 ? 0
                   : value[0] == '"' ? 's'
                   : value[0] == '{' ? 'o'
                   : value[0] == '[' ? 'a'
                   : value[0] == 't' || value[0] == 'f' ? 'b'
                   : value[0] == 'n' ? 'z'
                                     : 'n';
    std::string list_why;
    if (value_taken(arg, t, value, len, &list_why)) return "";
    if (!list_why.empty()) return std::string(arg.key) + ": " + list_why;
    std::string detail;
    const std::string rule = type_rule(arg, &detail);
    return std::string(arg.key) + ": not " + rule + ": " + given_as_written(t, value, len) + " (" + detail + ")";
}

bool debug_request_read(const char* text, DebugRequest* out, std::string* why) {
    *out = DebugRequest{};
    const char* p = text ? text : "";
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != '{') {
        // A bare word names the command.
        out->command.assign(p);
        while (!out->command.empty() && (out->command.back() == '\r' || out->command.back() == ' ' ||
                                         out->command.back() == '\t' || out->command.back() == '\n'))
            out->command.pop_back();
        return true;
    }
    out->object = true;
    JsonCursor c{text, p, why};
    if (!json_object(c, 1, &out->members)) return false;
    json_blanks(c);
    if (*c.p) return json_fail(c, "text after its closing brace");
    for (const DebugMember& m : out->members) {
        if (m.key == "cmd") {
            if (m.type != 's' || !plain_text(m.value, m.len, &out->command)) {
                *why = "cmd: not a JSON string naming a command: " + given_as_written(m.type, m.value, m.len);
                return false;
            }
        } else if (m.key == "id") {
            *why = debug_arg_refusal(*debug_arg_find(nullptr, "id"), m.value, m.len);
            if (!why->empty()) return false;
        }
    }
    return true;
}

bool debug_request_check_args(const DebugRequest& request, std::string* why) {
    for (const DebugMember& m : request.members) {
        if (m.key == "cmd" || m.key == "id") continue;
        const DebugArg* arg = debug_arg_find(request.command.c_str(), m.key.c_str());
        if (!arg) {
            *why = m.key.substr(0, 64) + ": not an argument of " + request.command + " (it takes " +
                   keys_of(request.command.c_str()) + ")";
            return false;
        }
        *why = debug_arg_refusal(*arg, m.value, m.len);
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

int debug_request_value(const char* text, const char* key, const char** value) {
    if (!text || text != s_current_text || !s_current_request) return 0;
    const DebugRequest& r = *s_current_request;
    if (std::strcmp(key, "cmd") != 0 && !debug_arg_find(r.command.c_str(), key)) {
        // A command reading a key its rows do not list: a fault of the table.
        if (!s_unlisted_said) s_unlisted_said = new std::set<std::string>;
        if (s_unlisted_said->insert(r.command + "." + key).second)
            std::fprintf(stderr, "vandrel: debug server: %s reads \"%s\", which its argument table does not list\n",
                         r.command.c_str(), key);
    }
    *value = nullptr;
    for (const DebugMember& m : r.members)
        if (m.key == key) *value = m.value;
    return 1;
}
