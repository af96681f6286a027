/*
 * Hands the core a static table, so it outlives the call.
 */
#include "core/diag_hooks.h"
#include "host/audio/audio_trace.h"

void audio_trace_hooks_install() {
    static const PsxAudioTraceHooks k_hooks = {audio_trace_event, audio_trace_pcm};
    psx_audio_trace_hooks_install(&k_hooks);
}
