// The values of the debug server's arguments: the rows of the server's own
// argument table, each with its kind, the getter its command reads it with
// once the request's reader took it, and a value of the wrong type or grammar
// with the failure reply that refuses it (the reader's own words, as the
// reply escapes them). `given_with`
// holds the request's other members that the command needs before it reads
// the value.
#include <deque>
#include <string>
#include <vector>

#include "diag/debug_args.h"
#include "diag/debug_reply.h"
#include "value_inventory.h"

namespace {

// A value of the wrong type or grammar for each type, as it stands in the request.
const char* bad_value(const DebugArg& a) {
    switch (a.type) {
    case DEBUG_ARG_INT:
    case DEBUG_ARG_COUNT:
    case DEBUG_ARG_SWITCH: return "4.5";
    case DEBUG_ARG_HEX: return "\"0x1g\"";
    case DEBUG_ARG_U32: return "\"0x100000000\"";
    case DEBUG_ARG_U64:
    case DEBUG_ARG_I64: return "\"12x\"";
    case DEBUG_ARG_DECIMAL: return "\"1e999\"";
    case DEBUG_ARG_WORD: return "\"none\"";
    case DEBUG_ARG_FILE: return "\"../x.out\"";
    case DEBUG_ARG_LIST: return "\"0x10,zz\"";
    }
    return "null";
}

ValueEntry row_of(const DebugArg& a) {
    const ValueEntry base = value_rows(VALUE_SRC_DEBUG_ARGUMENT, a.command ? a.command : "ping", "");
    // The ranges are the reader's own.
    const DebugArgRange r = debug_arg_type_range(a.type);
    ValueEntry e;
    switch (a.type) {
    case DEBUG_ARG_INT: e = base.number(a.key).within(r.lo, r.hi).read_by("json_get_int"); break;
    case DEBUG_ARG_COUNT: e = base.count(a.key, a.lo, a.hi).read_by("debug_arg_count"); break;
    case DEBUG_ARG_SWITCH: e = base.number(a.key).within(r.lo, r.hi).read_by("debug_arg_switch"); break;
    case DEBUG_ARG_HEX: e = base.hex(a.key, r.lo, r.hi).read_by("debug_arg_hex"); break;
    case DEBUG_ARG_U32: e = base.number(a.key).within(r.lo, r.hi).read_by("debug_arg_number"); break;
    case DEBUG_ARG_U64: e = base.count(a.key, r.lo, r.hi).read_by("debug_arg_u64"); break;
    case DEBUG_ARG_I64: e = base.count(a.key, r.lo, r.hi).read_by("debug_arg_i64"); break;
    case DEBUG_ARG_DECIMAL: e = base.decimal(a.key, a.lo, a.hi).read_by("debug_arg_decimal"); break;
    case DEBUG_ARG_WORD: e = base.word(a.key, a.words).read_by("json_get_str"); break;
    case DEBUG_ARG_FILE: e = base.path(a.key, VALUE_PATH_OUTPUT).read_by("debug_arg_out_name"); break;
    case DEBUG_ARG_LIST:
        e = base.list(a.key, a.item == DEBUG_ARG_HEX ? VALUE_KIND_HEX_ADDRESS : VALUE_KIND_NUMBER32, a.lo, a.hi)
                .parsed_by(a.parse)
                .read_by(a.reader);
        break;
    }
    if (a.with) e = e.given_with(a.with);
    if (a.rule) e = e.with_rule(a.rule);
    return e;
}

}  // namespace

const ValueEntry* value_inventory_debug() {
    static std::deque<std::string> s_says;
    static const std::vector<ValueEntry> s_rows = [] {
        size_t count = 0;
        const DebugArg* args = debug_arg_table(&count);
        std::vector<ValueEntry> rows;
        for (size_t i = 0; i < count; ++i) {
            const char* bad = bad_value(args[i]);
            // As the reply writes it: escaped for JSON.
            s_says.push_back(debug_escaped(debug_arg_refusal(args[i], bad, std::char_traits<char>::length(bad)).c_str()));
            rows.push_back(row_of(args[i]).refused(bad, s_says.back().c_str()));
        }
        rows.push_back({});
        return rows;
    }();
    return s_rows.data();
}
