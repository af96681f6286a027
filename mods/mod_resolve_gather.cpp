// Stage 4 of the resolver besides patches: derived discs, built-in
// resolvers, overlays with their payloads, plug-ins and resources.
#include <algorithm>
#include <vector>

#include "mods/mod_archive.h"
#include "mods/mod_constraints.h"
#include "mods/mod_plan_id.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_resolve_internal.h"
#include "mods/mod_selection_values.h"

namespace VandrelV4::resolve {
namespace {

// Turns one package's entries into plan entries according to its saved selection. gather_package
// is the way in: it takes the writes from declarative patches or from a built-in resolver, then
// runs the overlay, plug-in and resource passes for either kind. Overlays and plug-ins are
// filtered by feature and conditions, put in order, checked and appended to run.plan. An entry
// that fails its check becomes a message and the loop goes on, so one resolution can report
// several problems.
bool entry_active(const ModPackage& package, const ModSelection& selection, const std::string& feature_id,
                  const std::map<std::string, std::string>& conditions) {
    const ModFeature* feature = find_feature(package, feature_id);
    return feature && is_feature_enabled(package, selection, *feature) &&
           conditions_match(package, selection, feature_id, conditions);
}

// Entries with equal order keep the sequence the package lists them in, so the plan comes out the
// same on every run. The comparison must stay a strict less-than, as the sort requires.
template <class Entry>
void stable_sort_by_order(std::vector<const Entry*>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry* a, const Entry* b) { return a->order < b->order; });
}

void gather_derived_discs(Run& run, const ModPackage& package, const ModSelection& selection) {
    // Derived discs carry no feature of their own, so they hang on the package switch and on the
    // first feature being marked legacy; the emptiness test must come first because front() needs
    // an element.
    if (package.features.empty() || !package.features.front().legacy || !selection.enabled) return;
    for (const ModDerivedDisc& disc : package.derived_discs) {
        if (!conditions_match(package, selection, "legacy", disc.conditions)) continue;
        run.plan.derived_discs.push_back({disc.kind, disc.patch, disc.patch_sha256,
                                          static_cast<uint64_t>(disc.output_size), disc.output_sha256, package.id});
    }
}

void run_builtin_resolver(Run& run, const ModPackage& package, const ModSelection& selection) {
    const auto& registry = builtin_resolvers();
    // The registry is keyed by the name without its prefix: "builtin:abc" looks up "abc". A
    // resolver text shorter than the prefix would make substr throw, so the prefix must have been
    // checked earlier.
    const auto found = registry.find(package.resolver.substr(k_builtin_prefix.size()));
    if (found == registry.end()) return;  // refused before gathering began
    // The resolver sees the other enabled packages and the saved selections through these
    // pointers, and appends to the plan's writes and messages itself.
    const ModBuiltinResolverContext context{&run.enabled, &run.catalogue.selections};
    if (!found->second(package, selection, context, run.plan.writes, run.plan.messages) && run.plan.messages.empty()) {
        run.message(package.id + ": built-in resolver failed");
    }
}

// The state of a feature of another (or this) package that gates an
// overlay; false when that package does not take part.
bool referenced_feature_state(const Run& run, const ModOverlay& overlay) {
    const auto found = run.enabled.find(overlay.when_feature_package);
    if (found == run.enabled.end()) return false;
    const ModFeature* feature = find_feature(*found->second, overlay.when_feature_feature);
    // The state is judged with the other package's own selection, not that of the package that
    // owns the overlay.
    return feature && is_feature_enabled(*found->second, run.selection(found->first), *feature);
}

void gather_overlays(Run& run, const ModPackage& package, const ModSelection& selection) {
    std::vector<const ModOverlay*> selected;
    for (const ModOverlay& overlay : package.overlays) {
        if (!entry_active(package, selection, overlay.feature, overlay.conditions)) continue;
        // A package that takes no part counts as feature off. An overlay that asks for the feature
        // to be disabled is therefore kept when that package is absent, and one that asks for it
        // enabled is dropped.
        if (overlay.has_when_feature && referenced_feature_state(run, overlay) != overlay.when_feature_enabled) {
            continue;
        }
        selected.push_back(&overlay);
    }
    // Plan order matters later: the disc code copies overlays in the order they stand in the plan.
    stable_sort_by_order(selected);
    for (const ModOverlay* overlay : selected) {
        const std::string owner = package.id + "/" + overlay->feature + ": ";
        std::vector<uint8_t> payload;
        std::string error;
        if (!read_file(overlay->file, payload, &error)) {
            run.message(owner + error);
            continue;
        }
        const std::string_view bytes(reinterpret_cast<const char*>(payload.data()), payload.size());
        // The file is read again at each resolution, so it is held against the recorded size and
        // hash. Comparing sizes first spares the hashing when they already differ.
        if (payload.size() != overlay->payload_size || fingerprint_text(bytes) != overlay->sha256) {
            run.message(owner + "overlay payload changed after installation");
            continue;
        }
        // The payload moves into the plan, so the view over it must not be used after this.
        run.plan.overlays.push_back({overlay->target, overlay->offset, std::move(payload), overlay->sha256,
                                     overlay->expected_sha256, package.id, overlay->feature});
    }
}

void gather_plugins(Run& run, const ModPackage& package, const ModSelection& selection) {
    std::vector<const ModPlugin*> selected;
    for (const ModPlugin& plugin : package.plugins) {
        if (entry_active(package, selection, plugin.feature, plugin.conditions)) selected.push_back(&plugin);
    }
    stable_sort_by_order(selected);
    for (const ModPlugin* plugin : selected) {
        if (!mod_plugin_registered(plugin->id)) {
            run.message(package.id + "/" + plugin->feature + ": trusted plugin is unavailable: " + plugin->id);
            continue;
        }
        // Two active entries with the same plug-in id both land here; nothing is merged at this
        // step.
        run.plan.plugins.push_back({plugin->id, package.id, plugin->feature});
    }
}

void gather_resources(Run& run, const ModPackage& package, const ModSelection& selection) {
    for (const ModResource& resource : package.resources) {
        const ModFeature* feature = find_feature(package, resource.feature);
        // Resources are gated by their feature alone; there are no conditions to match here.
        if (!feature || !is_feature_enabled(package, selection, *feature)) continue;
        std::filesystem::path path = effective_resource_path(package, selection, resource.feature, resource.id);
        // An empty path means no file is in effect. That is reported for a required resource,
        // while an optional one is left out without a message.
        if (!path.empty()) {
            run.plan.resources.push_back({package.id, resource.feature, resource.id, std::move(path)});
        } else if (resource.required) {
            run.message(package.id + "/" + resource.feature + ": required resource not selected: " + resource.id);
        }
    }
}

}  // namespace

void gather_package(Run& run, const ModPackage& package) {
    const ModSelection& selection = run.selection(package.id);
    if (package.resolver == "declarative") {
        gather_derived_discs(run, package, selection);
        gather_patch_writes(run, package, selection);
    } else {
        run_builtin_resolver(run, package, selection);
    }
    // These passes run after either branch, so a package with a built-in resolver can still bring
    // overlays, plug-ins and resources.
    gather_overlays(run, package, selection);
    gather_plugins(run, package, selection);
    gather_resources(run, package, selection);
}

}  // namespace VandrelV4::resolve
