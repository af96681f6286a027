// The X window a run of the program presents into, as the program names it:
// a search of the display by process may find a window SDL has already
// replaced with another while the renderer was set up.
#pragma once
#include <string>

#include "tests/guestrun/guestrun_child.h"
#include "tests/testkit/temp_dir.h"

// The window's id ("0x00400007"), once the run says so; "" when it ends
// first or does not within a minute.
inline std::string presented_window(ChildProcess* c) {
    const std::string line = "vandrel: presenting into X window ";
    if (!child_wait_for_output(c, line, 60000)) return "";
    const std::string out = read_file(c->out_path);
    const size_t at = out.find(line) + line.size();
    return out.substr(at, out.find('\n', at) - at);
}
