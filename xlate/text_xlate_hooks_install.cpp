/*
 * Registers the text translation's two handlers through one static hook table.
 */
#include "exec/xlate_hooks.h"
#include "xlate/text_xlate_hooks.h"

void text_xlate_hooks_install() {
    static const PsxXlateHooks k_hooks = {text_xlate_on_dispatch, text_xlate_vram_upload};
    psx_xlate_hooks_install(&k_hooks);
}
