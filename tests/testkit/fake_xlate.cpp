// Fake text translation hooks and entry points.
#include <cstdio>
#include <cstring>

#include "tests/testkit/fakes.h"
#include "tests/testkit/fakes_internal.h"
#include "tests/testkit/spy.h"
#include "xlate/text_xlate.h"
#include "xlate/text_xlate_hooks.h"

FakeXlate& fake_xlate() {
    static FakeXlate s_fake;
    return s_fake;
}

// Clears on_dispatch too, so a callback lasts for one test only.
static const FakeResetRegistration s_reset([] { fake_xlate() = FakeXlate{}; });

// The dispatcher and the GPU reach this fake only through their slots.
extern "C" const int vandrel_fake_xlate_anchor = 1;
// Wires the slots at each fakes_reset(), not at static initialisation.
static const FakeResetRegistration s_wire([] { text_xlate_hooks_install(); });

void text_xlate_on_dispatch(CPUState* ctx, uint32_t address) {
    spy_record("text_xlate_on_dispatch", fake_ptr(ctx), address);
    // The log entry comes first, so records made by the callback follow it. The callback gets the
    // same live context as the caller passed.
    if (fake_xlate().on_dispatch) fake_xlate().on_dispatch(ctx, address);
}

void text_xlate_vram_upload(int x, int y, int w, int h) {
    spy_record("text_xlate_vram_upload", static_cast<uint64_t>(x), static_cast<uint64_t>(y), static_cast<uint64_t>(w),
               static_cast<uint64_t>(h));
}

int text_xlate_init(const char* base_dir, const char* default_lang) {
    // Logs the addresses of the strings, not their text: a test must compare with the very pointer
    // it passed, as equal text elsewhere gives another value.
    spy_record("text_xlate_init", fake_ptr(base_dir), fake_ptr(default_lang));
    return 0;
}

void text_xlate_set_language(const char* lang) { spy_record("text_xlate_set_language", fake_ptr(lang)); }

// Answers as the real report does with no tables loaded.
int text_xlate_debug_json(const char* mode, char* buf, int size) {
    spy_record("text_xlate_debug_json", fake_ptr(mode));
    // The call is already logged here, but an unusable buffer is not written to.
    if (!buf || size <= 0) return 0;
    // A null mode counts as an object report, as do the three names listed; any other text gets
    // the empty array.
    const bool object = !mode || !std::strcmp(mode, "stats") || !std::strcmp(mode, "reload") || !std::strcmp(mode, "vpatch");
    // Returns 2, the full length, even when the buffer is too short: size 2 stores one character
    // and the terminator.
    return std::snprintf(buf, static_cast<size_t>(size), "%s", object ? "{}" : "[]");
}
