// Text translation: configuration entry points and the debug report. The
// per-dispatch and VRAM-upload hooks are in text_xlate_hooks.h.
#pragma once

// Start-up, main thread. The language is PSX_LANG when set, else
// default_lang when given; the tables are read from <base_dir>/translations.
// PSX_XLATE_CAPTURE ("0..." off, "1..." on) switches the text inventory.
int text_xlate_init(const char* base_dir, const char* default_lang);

// Changes the language (PSX_LANG still wins) and reloads when it differs.
void text_xlate_set_language(const char* lang);

// A save state replaced guest RAM and VRAM (main thread): the labels, in-place
// messages and separators patched before are looked for again, the places of
// the translations written at dispatch are forgotten, and the VRAM patches'
// rectangles show the current language (another language's picture is put
// back to the source, which the current patch then replaces).
void text_xlate_on_state_restored();

// The translation report as JSON into buf: modes "stats" (null), "reload",
// "vpatch", "glyph", "todo", anything else lists every captured text. Returns
// the formatted length, which may exceed what fits; 0 when buf is null or
// size <= 0.
int text_xlate_debug_json(const char* mode, char* buf, int size);
