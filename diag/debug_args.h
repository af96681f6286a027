// The debug server's argument table: every argument of every command, with
// the JSON type and the grammar it takes, and the one reader that checks a
// request against it before its command runs. The value inventory lists its
// rows and the failure replies state their rules.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum DebugArgType {
    DEBUG_ARG_INT,      // a whole number of 32 bits, signed: a JSON number, true / false, or a string in C notation
    DEBUG_ARG_COUNT,    // the same, which the command takes into [lo, hi] (its reply shows the value used)
    DEBUG_ARG_HEX,      // a string of hexadecimal digits ("0x" optional), or a JSON number taken as its decimal value
    DEBUG_ARG_U32,      // a number of at most 32 bits: a JSON number, or a string in C notation
    DEBUG_ARG_U64,      // a number of at most 64 bits: a JSON number, or a string in C notation
    DEBUG_ARG_I64,      // a signed number of 64 bits: a JSON number, or a string in C notation
    DEBUG_ARG_DECIMAL,  // a decimal fraction in [lo, hi]: a JSON number, or a string holding one
    DEBUG_ARG_WORD,     // a JSON string, one of `words`
    DEBUG_ARG_FILE,     // a JSON string, a plain file name in the working folder
    DEBUG_ARG_LIST,     // a JSON string holding a list, read by `parse`
};

struct DebugArg {
    const char* command;  // null: a member of every request ("id")
    const char* key;
    DebugArgType type;
    int64_t lo = 0, hi = 0;         // a count's clamp, a decimal's range, a list's number of items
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

// A top-level member of a request as it was written.
struct DebugMember {
    std::string key;          // its key, escapes read
    const char* value;        // its value's text in the request
    size_t len;               // and its length
    char type;                // 's' string, 'n' number, 'b' true or false, 'z' null, 'o' object, 'a' array
};

// A request read whole: a JSON object (its top-level members) or a bare word.
struct DebugRequest {
    bool object = false;
    std::vector<DebugMember> members;
    std::string command;  // the "cmd" member, or the bare word (trailing blanks removed)
};

// Reads the request as JSON: a key given twice at any depth, a text that is
// no JSON object, and a "cmd" or "id" of the wrong type are refused with the
// failure reply's text in *why. Threads other than the emulation's may call it.
bool debug_request_read(const char* text, DebugRequest* out, std::string* why);
// Checks the members of a read request against its command's rows: a member
// the command does not take and a value not of its argument's type and
// grammar are refused, naming the key, the value as written and the rule.
bool debug_request_check_args(const DebugRequest& request, std::string* why);
// The refusal of one value (JSON text as written) for a row; empty when taken.
std::string debug_arg_refusal(const DebugArg& arg, const char* value, size_t len);

// The request the emulation thread runs, for the argument getters: 1 when
// text is that request, *value its member key's value (null when absent); 0
// for any other text. A key that the running command's rows do not list is
// said on standard error, once a key.
int debug_request_value(const char* text, const char* key, const char** value);
// Sets (or, with null, clears) the request the getters read.
void debug_request_set_current(const char* text, const DebugRequest* request);
