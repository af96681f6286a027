/*
 * Keeps which list of BIOS back-ends is searched, the build's registry or a substitute, and words
 * its user-supplied images for messages. Both accessors test the same pointer, so the list and its
 * count switch together.
 */
#include "app/bios_resolve.h"
#include "exec/psx_bios_backend.h"

static const PsxBiosBackend* const* s_bios_list = nullptr;
static uint32_t s_bios_count = 0;

const PsxBiosBackend* const* app_bios_list() { return s_bios_list ? s_bios_list : psx_bios_registry; }
uint32_t app_bios_count() { return s_bios_list ? s_bios_count : psx_bios_registry_count; }

void app_set_bios_registry(const PsxBiosBackend* const* list, uint32_t count) {
    s_bios_list = list;
    s_bios_count = list ? count : 0;
}

std::string bios_accepted_images() {
    std::string text;
    const PsxBiosBackend* const* list = app_bios_list();
    for (uint32_t i = 0; i < app_bios_count(); ++i) {
        const PsxBiosImage* img = list[i] ? list[i]->image : nullptr;
        // Null entries, entries without an image and bundled images are passed over.
        if (!img || img->bundled != 0) continue;
        if (!text.empty()) text += ", ";
        text += img->image_id ? img->image_id : "";
        text += " (" + std::to_string(img->size / 1024u) + " KB)";
    }
    return text.empty() ? "(this build ships its own BIOS)" : text;
}
