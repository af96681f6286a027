// Text translation after a save state replaced guest RAM. The texts patched
// where they lie were patched in the RAM that is gone: a state saved before
// the game loaded them holds the Japanese bytes again (or not yet), so every
// label, in-place message and separator waits for its source bytes once more.
// Where the restored RAM already holds the patched form, the source bytes do
// not match and nothing is written. The translations written below the stack
// at dispatch are not in the restored RAM either; their places would only keep
// the restored game's own texts there from being read.
#include "xlate/text_xlate.h"
#include "xlate/text_xlate_state.h"

using namespace Vandrel;

void text_xlate_on_state_restored() {
    std::lock_guard<std::mutex> lock(g_mtx);
    for (GlyphLabel& label : g_glyph_labels) label.patched = false;
    for (MsgInplace& msg : g_msg_inplace) msg.patched = false;
    for (MsgSep& sep : g_msg_seps) sep.done = false;
    g_glyph_pending = static_cast<int>(g_glyph_labels.size());
    g_msg_inplace_pending = static_cast<int>(g_msg_inplace.size());
    g_msg_sep_pending = static_cast<int>(g_msg_seps.size());
    for (uint32_t& place : g_scratch_ring) place = 0;
}
