// The debug server's argument table: every argument of every command, with
// the JSON type and the grammar it takes, and the one reader that checks a
// request against it before its command runs. The value inventory lists its
// rows and the failure replies state their rules.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/number_text.h"

enum DebugArgType {
    DEBUG_ARG_INT,      // a signed whole number of 32 bits: a JSON number, or a string in C notation
    DEBUG_ARG_COUNT,    // the same, within its row's own [lo, hi]
    DEBUG_ARG_SWITCH,   // the same, or true / false (1 / 0): a switch whose command documents true
    DEBUG_ARG_HEX,      // a string of hexadecimal digits ("0x" optional), or a JSON number taken as its decimal value
    DEBUG_ARG_U32,      // a number of at most 32 bits: a JSON number, or a string in C notation
    DEBUG_ARG_U64,      // a whole number from 0 to 2^63 - 1: a JSON number, or a string in C notation
    DEBUG_ARG_I64,      // a signed whole number of 64 bits: a JSON number, or a string in C notation
    DEBUG_ARG_DECIMAL,  // a decimal fraction in [lo, hi]: a JSON number, or a string holding one
    DEBUG_ARG_WORD,     // a JSON string, one of `words`
    DEBUG_ARG_FILE,     // a JSON string, a plain file name in the working folder
    DEBUG_ARG_LIST,     // a JSON string holding a list, read by `parse`
};

struct DebugArg {
    const char* command;  // null: a member of every request ("id")
    const char* key;
    DebugArgType type;
    int64_t lo = 0, hi = 0;         // a count's range, a decimal's range, a list's number of items
    const char* words = nullptr;    // a word's words, separated by '|'
    const char* with = nullptr;     // members the command needs before it reads this one, as JSON
    const char* rule = nullptr;     // a rule of the command's beyond the grammar
    DebugArgType item = DEBUG_ARG_U32;  // a list's items
    const char* reader = nullptr;   // a list's reader, by name
    bool (*parse)(const char* text, std::string* why) = nullptr;  // a list's reader
};

// Every row; *count gets their number. The member "id" of every request is
// the first row.
const DebugArg* debug_arg_table(size_t* count);
// The row of command's key (or of every request's), or null.
const DebugArg* debug_arg_find(const char* command, const char* key);

// The whole numbers a numeric type takes, in every form it takes them (a
// count's within its row's [lo, hi]); {0, 0} for the others.
// The reader, the getters and the value inventory all take them from here.
struct DebugArgRange {
    int64_t lo, hi;
};
DebugArgRange debug_arg_type_range(DebugArgType type);

// A top-level member of a request.
struct DebugMember {
    std::string key;   // its key, escapes read
    char type;         // 's' string, 'n' number, 'b' true or false, 'z' null, 'o' object, 'a' array
    std::string text;  // a string's text with its escapes read; any other value as written
};

// A request read whole: a JSON object (its top-level members) or a bare word.
struct DebugRequest {
    bool object = false;
    std::vector<DebugMember> members;
    std::string command;  // the "cmd" member, or the bare word (trailing blanks removed)
    int id = 0;           // the "id" member, 0 when absent or refused
};

// Reads the request as JSON: a text that is not UTF-8, that is no JSON object,
// a key given twice at any depth, a missing "cmd", and a "cmd" or "id" of the
// wrong type are refused with the failure reply's text in *why. out->id is the
// request's number when one was read before the fault. Threads other than the
// emulation's may call it.
bool debug_request_read(const char* text, DebugRequest* out, std::string* why);
// The bytes of a request line as received: text that is not UTF-8, or a NUL
// byte (which has no place in a line of JSON or a command name, and would end
// the text the readers after the I/O thread see), is refused, whichever comes
// first, with the failure reply's text in *why.
bool debug_request_bytes_ok(std::string_view line, std::string* why);
// Checks the members of a read request against its command's rows: a member
// the command does not take and a value not of its argument's type and
// grammar are refused, naming the key, the value as written and the rule.
bool debug_request_check_args(const DebugRequest& request, std::string* why);
// The refusal of one value (JSON text as written) for a row; empty when taken.
std::string debug_arg_refusal(const DebugArg& arg, const char* value, size_t len);
// The same for a member as the reader read it.
std::string debug_member_refusal(const DebugArg& arg, const DebugMember& member);
// A member's value as a whole number from lo to hi: a JSON number without
// fraction or exponent (-0 is 0), or a string holding one whole in the form
// (no blank, a '-' only when lo is below 0, never "-0"). False for any other value.
bool debug_member_whole(const DebugMember& member, PsxNumberForm form, int64_t lo, int64_t hi, int64_t* out);

// A member's value as a decimal fraction from lo to hi: a JSON number without
// exponent (-0 is 0), or a string holding one (never "-0"). False for any other value.
bool debug_member_decimal(const DebugMember& member, double lo, double hi, double* out);

// The member key of the running command's request as the reader read it,
// for the argument getters: null when absent, and for any other text (the
// getters have no search of their own). A key that the command's rows do not
// list is said on standard error, once a key.
const DebugMember* debug_request_member(const char* text, const char* key);
// Sets (or, with null, clears) the request the getters read.
void debug_request_set_current(const char* text, const DebugRequest* request);
