// Text checks of the debug server's replies and of the reports, shared by the
// diagnostics tests.
#pragma once
#include <string>

inline bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
// The one-line replies of a request with id 0.
inline std::string ok(const std::string& members = "") { return "{\"id\":0,\"ok\":true" + members + "}\n"; }
inline const std::string k_ok = ok();
inline std::string err(const std::string& text) { return "{\"id\":0,\"ok\":false,\"error\":\"" + text + "\"}\n"; }
