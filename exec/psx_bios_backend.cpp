/*
 * Selects the BIOS back-end and forwards guest dispatches to it. Activation publishes the
 * back-end's image, kernel bodies and dispatch table in globals, which the dispatcher and the
 * kernel blessing use afterwards. The searches scan a list in order and skip null entries and
 * those without a descriptor; the short forms apply them to the linked registry.
 */
#include "exec/psx_bios_backend.h"

#include <cstring>

#include "core/kernel_bless.h"
#include "exec/bios_hle.h"
#include "exec/sorted_rows.h"

const PsxBiosBackend* psx_bios_active = nullptr;
const PsxBiosDispatchTable* psx_bios_dispatch_table = nullptr;

// The descriptor is copied, but the back-end, its kernel bodies and its table are kept by pointer
// and must outlive their use.
int psx_bios_activate(const PsxBiosBackend* backend) {
    // Refused before the first write, so the previous back-end stays fully active.
    if (!backend || !backend->image) return 0;
    psx_bios_active = backend;
    psx_bios_image = *backend->image;
    psx_bios_kernel_bodies = backend->kernel_bodies;
    psx_bios_kernel_body_count = backend->kernel_body_count;
    // May be null; table lookups then find no row.
    psx_bios_dispatch_table = backend->dispatch_table;
    psx_bios_hle_configure(0, 0);
    // Verdicts and the copied window belong to the previous back-end's table.
    psx_kernel_bless_reset_for_boot();
    return 1;
}

const PsxBiosBackend* psx_bios_bundled_in(const PsxBiosBackend* const* list, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (list[i] && list[i]->image && list[i]->image->bundled) return list[i];
    return nullptr;
}

int psx_bios_has_selectable_in(const PsxBiosBackend* const* list, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (list[i] && list[i]->image && !list[i]->image->bundled) return 1;
    return 0;
}

// The name must match exactly, including case, and an image without an id is passed over.
const PsxBiosBackend* psx_bios_find_in(const PsxBiosBackend* const* list, uint32_t count, const char* name) {
    if (!name) return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const PsxBiosImage* img = list[i] ? list[i]->image : nullptr;
        if (img && img->image_id && std::strcmp(img->image_id, name) == 0) return list[i];
    }
    return nullptr;
}

const PsxBiosBackend* psx_bios_match_image_in(const PsxBiosBackend* const* list, uint32_t count, uint64_t size,
                                              uint32_t crc32) {
    for (uint32_t i = 0; i < count; ++i) {
        const PsxBiosImage* img = list[i] ? list[i]->image : nullptr;
        // Both values must agree, so an equal checksum with another size is no match.
        if (img && img->size == size && img->crc32 == crc32) return list[i];
    }
    return nullptr;
}

const PsxBiosBackend* psx_bios_bundled() { return psx_bios_bundled_in(psx_bios_registry, psx_bios_registry_count); }
int psx_bios_has_selectable() { return psx_bios_has_selectable_in(psx_bios_registry, psx_bios_registry_count); }
const PsxBiosBackend* psx_bios_find(const char* name) {
    return psx_bios_find_in(psx_bios_registry, psx_bios_registry_count, name);
}
const PsxBiosBackend* psx_bios_match_image(uint64_t size, uint32_t crc32) {
    return psx_bios_match_image_in(psx_bios_registry, psx_bios_registry_count, size, crc32);
}

void psx_dispatch(CPUState* ctx, uint32_t address) {
    // Without a handler the call returns with ctx untouched.
    if (psx_bios_active && psx_bios_active->dispatch) psx_bios_active->dispatch(ctx, address);
}

void psx_dispatch_call(CPUState* ctx, uint32_t address, uint32_t return_address) {
    if (psx_bios_active && psx_bios_active->dispatch_call)
        psx_bios_active->dispatch_call(ctx, address, return_address);
}

static SortedRowMemo s_bios_find_memo[SORTED_ROW_MEMO_SLOTS];

// The key must already be folded by psx_bios_fold_key: 0x800000A0, for example, is looked up as
// 0xA0 when it lies outside the shell copy. Rows must be sorted by key.
const PsxBiosDispatchEntry* psx_bios_table_find(const PsxBiosDispatchTable* table, uint32_t key) {
    if (!table || !table->rows) return nullptr;
    return sorted_rows_find(table->rows, table->row_count, key, [](const PsxBiosDispatchEntry& r) { return r.key; },
                            s_bios_find_memo);
}
