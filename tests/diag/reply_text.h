// Text checks of the debug server's replies and of the reports, shared by the
// diagnostics tests.
#pragma once
#include <string>

inline bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
// The one-line replies of a request with id 0.
inline std::string ok(const std::string& members = "") { return "{\"id\":0,\"ok\":true" + members + "}\n"; }
inline const std::string k_ok = ok();
inline std::string err(const std::string& text) { return "{\"id\":0,\"ok\":false,\"error\":\"" + text + "\"}\n"; }
// The head of a refusal by the request's reader: the argument and its rule,
// then the value given, by its JSON type and quoted as written (the
// explanation of the rule that follows is left out).
inline std::string refused(const std::string& key_rule, const std::string& given) {
    return "{\"id\":0,\"ok\":false,\"error\":\"" + key_rule + ": " + given + " (";
}
inline std::string given_string(const std::string& text) { return "the string \\\"" + text + "\\\""; }
inline std::string given_number(const std::string& text) { return "the number \\\"" + text + "\\\""; }
// The reply is the one wanted, or begins with the refusal head wanted.
inline bool reply_is(const std::string& reply, const std::string& want) {
    return want.size() > 2 && want.compare(want.size() - 2, 2, " (") == 0 ? reply.rfind(want, 0) == 0 : reply == want;
}
