// The keys a strict reader looked up, so that what a file holds and the reader
// never asked for can be named: a misspelt key or table is read as absent, and
// the user should hear of it. One log is open per thread, for one load.
#pragma once
#include <toml.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace VandrelV4::config_key_log {

// Starts an empty log; lookups through config_toml's find are noted from now.
void open();
// Notes a lookup of `key` in `table` (nothing when no log is open).
void note(const toml::value& table, std::string_view key);
// Closes the log and names what `document` holds that was never looked up, in
// file order: "[runtme]" for a table, "[game] nmae" for a key of a table,
// "nmae" for a key outside any table. Inside a table that was looked up, its
// keys are named one by one; a table never looked up is named whole.
std::vector<std::string> close(const toml::value& document);
// Closes the log without naming anything (the load failed).
void abandon();

}  // namespace VandrelV4::config_key_log
