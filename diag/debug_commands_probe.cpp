// "probe_readers": the readers of the diagnostics' probe table and those the
// start-up left empty, which would answer zeros in every report that reads them.
#include <string>

#include "diag/debug_reply.h"
#include "diag/debug_server_internal.h"
#include "diag/machine_probe.h"

namespace {

void cmd_probe_readers(int id, const char*) {
    const char* names[64];
    const size_t empty = diag_probe_empty_readers(names, sizeof names / sizeof names[0]);
    std::string m;
    diag_text_append(&m, "\"readers\":%zu,\"empty_count\":%zu,\"empty\":[", diag_probe_reader_count(), empty);
    for (size_t i = 0; i < empty && i < sizeof names / sizeof names[0]; ++i)
        diag_text_append(&m, "%s\"%s\"", i ? "," : "", names[i]);
    m.push_back(']');
    debug_reply_members(id, m);
}

const DebugCommand k_probe_commands[] = {
    {"probe_readers", cmd_probe_readers},
};

}  // namespace

const DebugCommand* debug_commands_probe(size_t* count) {
    *count = sizeof k_probe_commands / sizeof k_probe_commands[0];
    return k_probe_commands;
}
