// Text translation after a save state replaced guest RAM. The texts patched
// where they lie were patched in the RAM that is gone: a state saved before
// the game loaded them holds the Japanese bytes again (or not yet), so every
// label, in-place message and separator waits for its source bytes once more.
// Where the restored RAM already holds the patched form, the source bytes do
// not match and nothing is written; where it holds another language's form
// (the saved run's), the source bytes are put back first. The translations
// written below the stack at dispatch are not in the restored RAM either;
// their places would only keep the restored game's own texts there from being
// read. The pictures in VRAM
// are those of the saved run, whose language may differ: another language's
// picture gives way to the source, and the current language's patches are
// applied wherever their source picture now stands.
#include <cstdio>

#include "core/memory.h"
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
    const int texts = ram_forms_put_back_locked(memory_get_ram_ptr());
    const int put_back = vram_pictures_put_back_locked();
    const int painted = g_apply_armed ? vram_patches_apply_locked(0, 0, 0, 0, true) : 0;
    if (texts || put_back || painted)
        std::fprintf(stderr,
                     "[xlate] after the load: %d text(s) and %d picture(s) of another language put back, %d picture(s) "
                     "repainted (lang=%s)\n",
                     texts, put_back, painted, g_lang.c_str());
}
