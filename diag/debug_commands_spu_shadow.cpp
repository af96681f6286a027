// The SPU float shadow's state for the debug server: whether it is on, whether
// its verifier lets it replace the mix, and what the verifier found last.
#include "devices/spu_shadow.h"
#include "diag/debug_commands_machine.h"
#include "diag/debug_reply.h"
#include "diag/debug_server_internal.h"
#include "platform/diag_text.h"

static void cmd_spu_shadow(int id, const char*) {
    SpuShadowInfo info{};
    spu_shadow_get_info(&info);
    info.message[sizeof info.message - 1] = '\0';
    char members[512];
    DiagText t = diag_text_start(members, sizeof members, DIAG_TEXT_CUT);
    diag_text_cprintf(&t,
                      "\"enabled\":%d,\"verified\":%u,\"degradations\":%llu,\"last_correlation\":%.4f,"
                      "\"last_ratio\":%.4f,\"gain\":%.4f,\"message\":\"%s\"",
                      info.enabled, info.verified, debug_ull(info.degradations), double(info.last_correlation),
                      double(info.last_ratio), double(info.gain), debug_escaped(info.message).c_str());
    const std::string m = members;
    debug_reply_members(id, m);
}

static const DebugCommand k_spu_shadow_commands[] = {
    {"spu_shadow", cmd_spu_shadow},
};

const DebugCommand* debug_commands_spu_shadow(size_t* count) {
    *count = sizeof k_spu_shadow_commands / sizeof k_spu_shadow_commands[0];
    return k_spu_shadow_commands;
}
