// Stage 5 of the resolver: the plan as a whole. Entries that agree byte for
// byte merge; an entry that disputes a byte with one already kept is refused,
// and the earlier entry wins.
#include <algorithm>
#include <vector>

#include "mods/mod_resolve_internal.h"
#include "mods/mod_write_overlap.h"

namespace VandrelV4::resolve {
namespace {

// Holds references, so it must not outlive the entries it names; it is built in place for a single
// call of collision.
struct Owner {
    const std::string& package_id;
    const std::string& feature_id;
};

// Records the clash twice, as a structured diagnostic and as plain text. The message is what makes
// resolve fail the plan. d is copied into diagnostics before its text is moved out.
void collision(ModResolution& plan, const char* what, const std::string& resource, Owner refused, Owner kept) {
    ModResolution::Diagnostic d;
    d.message = refused.package_id + "/" + refused.feature_id + what + resource + " with " + kept.package_id + "/" +
                kept.feature_id;
    d.resource = resource;
    d.package_id = refused.package_id;
    d.feature_id = refused.feature_id;
    d.other_package_id = kept.package_id;
    d.other_feature_id = kept.feature_id;
    plan.diagnostics.push_back(d);
    plan.messages.push_back(std::move(d.message));
}

constexpr const char* k_collides = " collides at ";
constexpr const char* k_guard = " has an incompatible guard at ";

// Two providers are refused even if their entries are equal; there is no merging here, and the
// message names the package of each.
void check_derived_discs(ModResolution& plan) {
    if (plan.derived_discs.size() <= 1) return;
    std::string text = "more than one derived-disc provider is active: ";
    for (size_t i = 0; i < plan.derived_discs.size(); ++i) {
        text += (i ? ", " : "") + plan.derived_discs[i].package_id;
    }
    plan.messages.push_back(std::move(text));
}

void check_plugins(ModResolution& plan) {
    std::vector<ModResolution::Plugin> kept;
    for (ModResolution::Plugin& p : plan.plugins) {
        const auto same =
            std::find_if(kept.begin(), kept.end(), [&](const auto& k) { return k.plugin_id == p.plugin_id; });
        if (same == kept.end()) {
            // The same plug-in asked for twice by one feature is dropped silently; another feature
            // or package asking for it is a collision.
            kept.push_back(std::move(p));
        } else if (same->package_id != p.package_id || same->feature_id != p.feature_id) {
            collision(plan, k_collides, "plugin:" + p.plugin_id, {p.package_id, p.feature_id},
                      {same->package_id, same->feature_id});
        }
    }
    plan.plugins = std::move(kept);
}

// A write needs guard bytes, and either a replacement of the same length or fields, not both.
// Fields must be non-empty, in ascending order, without overlap and inside the guard. With 8 guard
// bytes, fields at 0 (2 bytes) and 4 (4 bytes) pass; moving the second to 5 fails, as only 3 bytes
// remain.
bool valid_write(const ModResolution::Write& w) {
    if (w.expected.empty()) return false;
    if (w.fields.empty()) return w.replace.size() == w.expected.size();
    if (!w.replace.empty()) return false;
    uint64_t end = 0;
    for (const ModResolution::Write::Field& f : w.fields) {
        // The offset is compared with the size before the subtraction, which would wrap around for
        // a larger offset.
        if (f.bytes.empty() || f.offset < end || f.offset > w.expected.size() ||
            w.expected.size() - f.offset < f.bytes.size()) {
            return false;
        }
        end = f.offset + f.bytes.size();
    }
    return true;
}

// The four-iterator form of std::equal also compares lengths, so a missing field counts as a
// difference.
bool same_fields(const ModResolution::Write& a, const ModResolution::Write& b) {
    return std::equal(a.fields.begin(), a.fields.end(), b.fields.begin(), b.fields.end(),
                      [](const auto& x, const auto& y) { return x.offset == y.offset && x.bytes == y.bytes; });
}

// False when `w` is dropped: a copy of a kept write, or refused against one.
bool write_agrees(ModResolution& plan, const ModResolution::Write& w, const ModResolution::Write& k) {
    // Owners are not compared: when two features emit the same write, the first one stays as its
    // owner and no message is added.
    if (w.address == k.address && w.expected == k.expected && w.replace == k.replace && same_fields(w, k)) {
        return false;
    }
    uint64_t position = 0;
    const char* what = nullptr;
    if (write_guard_mismatch(k, w, position)) {
        what = k_guard;
    } else if (write_overlap_mismatch(k, w, position)) {
        what = k_collides;
    } else {
        // Writes that overlap without a dispute both stay in the plan.
        return true;
    }
    collision(plan, what, overlap_resource(w.target, position), {w.package_id, w.feature_id},
              {k.package_id, k.feature_id});
    return false;
}

void check_writes(ModResolution& plan) {
    std::vector<ModResolution::Write> kept;
    for (ModResolution::Write& w : plan.writes) {
        if (!valid_write(w)) {
            plan.messages.push_back(w.package_id + "/" + w.feature_id + ": resolver emitted invalid write");
            continue;
        }
        // all_of stops at the first kept write that rejects w, so a write causes at most one
        // collision message. Refused writes never enter kept and cannot cause further refusals.
        const bool keep = std::all_of(kept.begin(), kept.end(), [&](const ModResolution::Write& k) {
            return k.target != w.target || write_agrees(plan, w, k);
        });
        if (keep) kept.push_back(std::move(w));
    }
    plan.writes = std::move(kept);
}

// The first byte of the overlay that a kept write writes differently.
bool overlay_write_mismatch(const ModResolution::Overlay& o, const ModResolution::Write& k, uint64_t& first) {
    const uint64_t o_end = o.offset + o.payload.size();
    bool found = false;
    for_each_owned_span(k, [&](uint64_t start, const uint8_t*, const uint8_t* bytes, uint64_t length) {
        // Compares just the part both cover. An overlay of 50 bytes at 100 and a span of 20 bytes
        // at 140 share 140 to 149, starting with bytes[0] against payload[40].
        for (uint64_t i = std::max(start, o.offset); i < std::min(start + length, o_end); ++i) {
            if (bytes[i - start] != o.payload[i - o.offset]) {
                first = i;
                found = true;
                return false;
            }
        }
        return true;
    });
    return found;
}

// False when `o` is dropped: a copy of a kept overlay, or refused against one.
bool overlay_agrees(ModResolution& plan, const ModResolution::Overlay& o, const ModResolution::Overlay& q) {
    const uint64_t lo = std::max(o.offset, q.offset);
    const uint64_t hi = std::min(o.offset + o.payload.size(), q.offset + q.payload.size());
    // Ends are exclusive, so ranges that merely touch, such as 0 to 16 and 16 to 32, do not
    // overlap.
    if (lo >= hi) return true;
    // Equal payloads with different expected digests are not copies; they pass the byte comparison
    // and both stay, each with its own expectation.
    if (o.offset == q.offset && o.payload == q.payload && o.expected_sha256 == q.expected_sha256) return false;
    for (uint64_t i = lo; i < hi; ++i) {
        if (o.payload[i - o.offset] != q.payload[i - q.offset]) {
            collision(plan, k_collides, overlap_resource(o.target, i), {o.package_id, o.feature_id},
                      {q.package_id, q.feature_id});
            return false;
        }
    }
    return true;
}

void check_overlays(ModResolution& plan) {
    std::vector<ModResolution::Overlay> kept;
    for (ModResolution::Overlay& o : plan.overlays) {
        bool keep = true;
        // Writes are settled first, so a disputed byte goes to the write even if the overlay's
        // package comes earlier in the plan.
        for (const ModResolution::Write& k : plan.writes) {
            uint64_t position = 0;
            if (k.target != o.target || !overlay_write_mismatch(o, k, position)) continue;
            collision(plan, k_collides, overlap_resource(o.target, position), {o.package_id, o.feature_id},
                      {k.package_id, k.feature_id});
            keep = false;
            break;
        }
        // An overlay already refused against a write skips this comparison and gets no second
        // message.
        keep = keep && std::all_of(kept.begin(), kept.end(), [&](const ModResolution::Overlay& q) {
                   return q.target != o.target || overlay_agrees(plan, o, q);
               });
        if (keep) kept.push_back(std::move(o));
    }
    plan.overlays = std::move(kept);
}

}  // namespace

// check_overlays must come after check_writes, because it compares against plan.writes and should
// meet just the writes that were kept.
void check_plan(ModResolution& plan) {
    check_derived_discs(plan);
    check_plugins(plan);
    check_writes(plan);
    check_overlays(plan);
}

}  // namespace VandrelV4::resolve
