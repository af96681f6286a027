// The keys a strict reader looked up, so that what a file holds and the reader
// never asked for can be named: a misspelt key or table is read as absent, and
// the user should hear of it. One log is open per thread, for one load.
#pragma once
#include "platform/toml_file.h"

#include <string>
#include <string_view>
#include <vector>

namespace VandrelV4::config_key_log {

// Starts an empty log; lookups through config_toml's find are noted from now.
void open();
// Notes a lookup of `key` in `table` (nothing when no log is open).
void note(const TomlValue& table, std::string_view key);
// Closes the log and names what `document` holds that was never looked up, in
// file order: "[runtme]" for a table, "[game] nmae" for a key of a table,
// "nmae" for a key outside any table. Inside a table that was looked up, its
// keys are named one by one; a table never looked up is named whole.
std::vector<std::string> close(const TomlValue& document);
// Closes the log after a failed load. The reader stopped part way, so a key
// it never asked for may be one it would have asked for later: only those
// that read as a slip for a key it asked for and did not find are named
// ("[game] nmae" when "name" was missing), as close() names them.
std::vector<std::string> close_failed(const TomlValue& document);
// Closes the log without naming anything.
void abandon();

}  // namespace VandrelV4::config_key_log
