// The resolver: which packages take part, their checks, their dependency
// order, then gathering and the plan-wide checks.
#include <algorithm>
#include <vector>

#include "mods/mod_constraints.h"
#include "mods/mod_plan_id.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_resolve_internal.h"
#include "mods/mod_selection_values.h"
#include "mods/mod_semver.h"
#include "mods/mod_value_rules.h"
#include "platform/diag_text.h"
#include "platform/value_text.h"

namespace VandrelV4 {
namespace resolve {
namespace {

// Has static lifetime because Run::selection returns a reference to it for packages without a
// saved selection.
const ModSelection k_default_selection{};

// All three parts must match. "*" accepts any game and an empty digest accepts any file; digests
// are compared as text, so upper and lower case differ.
bool target_matches(const ModTarget& t, const std::string& game_id, const std::string& exe_sha256,
                    const std::string& disc_sha256) {
    return (t.game_id == "*" || t.game_id == game_id) && (t.exe_sha256.empty() || t.exe_sha256 == exe_sha256) &&
           (t.disc_sha256.empty() || t.disc_sha256 == disc_sha256);
}

// Where the selection pinned a version that is not there, and why it is not:
// its manifest refused, or no such version installed.
std::string pinned_why(const Run& run, const std::string& id, const ModSelection& selection) {
    // The id must be a key of catalogue.packages, since at() below throws otherwise; find_eligible
    // takes it from that very map.
    std::string why = ": version " + value_quote(selection.version);
    if (selection.version_line)
        why += ", pinned at line " + std::to_string(selection.version_line) + " of " +
               value_shown((run.catalogue.root / "state.toml").string()) + ",";
    const std::string* refusal = nullptr;
    if (const auto r = run.catalogue.refused.find(id); r != run.catalogue.refused.end())
        if (const auto v = r->second.find(selection.version); v != r->second.end()) refusal = &v->second;
    why += refusal ? " was refused (" + *refusal + ")" : " is not installed";
    std::vector<std::string> installed;
    for (const auto& [version, package] : run.catalogue.packages.at(id)) installed.push_back(version);
    return why + "; installed: " + diag_list_join(installed, ", ");
}

// Fills run.enabled, on which the dependency, conflict and ordering steps rely. A package with no
// enabled feature is left out silently, while a saved selection without a matching version, or an
// enabled package for another image, adds a message and so fails the plan.
void find_eligible(Run& run, const std::string& game_id, const std::string& exe_sha256,
                   const std::string& disc_sha256) {
    for (const auto& [id, versions] : run.catalogue.packages) {
        const bool saved = run.catalogue.selections.count(id) != 0;
        const ModSelection& selection = run.selection(id);
        const ModPackage* package = find_selected(run.catalogue.packages, id, selection);
        if (!package) {
            if (saved) run.message("selected package/version is not installed: " + id + pinned_why(run, id, selection));
            continue;
        }
        if (!has_enabled_feature(*package, selection)) continue;
        // any_of is false for an empty list, so a package without targets matches no game.
        const bool matches = std::any_of(package->targets.begin(), package->targets.end(), [&](const ModTarget& t) {
            return target_matches(t, game_id, exe_sha256, disc_sha256);
        });
        if (matches) {
            run.enabled[id] = package;
        } else {
            run.message("package does not target this game/image: " + id);
        }
    }
}

// Saved option values of enabled features must still be valid for the
// installed version's options.
void check_saved_values(Run& run, const ModPackage& package, const ModSelection& selection) {
    for (const ModOption& option : package.options) {
        const ModFeature* feature = find_feature(package, option.feature);
        if (!feature) continue;
        const std::map<std::string, std::string>* values = nullptr;
        const ModValuesWritten* written = nullptr;
        // A legacy feature keeps its values on the package's selection and is switched by the
        // package's own enabled flag; other features have an entry of their own. values and
        // written are set together, so that the quoted text belongs to the value checked.
        if (feature->legacy) {
            if (selection.enabled) values = &selection.values, written = &selection.values_written;
        } else if (is_feature_enabled(package, selection, *feature)) {
            const auto entry = selection.features.find(feature->id);
            if (entry != selection.features.end()) values = &entry->second.values, written = &entry->second.values_written;
        }
        if (!values) continue;
        const auto value = values->find(option.id);
        // An option without a saved value uses its default and needs no check here.
        if (value == values->end() || valid_option_value(option, value->second)) continue;
        // As the user wrote it, where state.toml gave it.
        const ModValueWritten* given = value_as_written(*values, *written, option.id);
        run.message(package.id + "/" + feature->id + ": invalid value for " + option.id + ": " + option.id + " = " +
                    state_value_shown(value->second, given) +
                    (given ? " at line " + std::to_string(given->line) + " of " +
                                 value_shown((run.catalogue.root / "state.toml").string())
                           : std::string()) +
                    " (" + option_value_rule(option) + ")");
    }
}

// Runs after run.enabled is complete, because a dependency or conflict may have a later id. It
// does not stop at the first problem, so one attempt reports as many as it can.
void check_package(Run& run, const std::string& id, const ModPackage& package) {
    for (const ModRequirement& dep : package.dependencies) {
        const auto found = run.enabled.find(dep.id);
        // An installed dependency that is disabled or targets another image is absent from
        // run.enabled too, and counts as missing.
        if (found == run.enabled.end()) {
            run.message(id + " requires enabled package " + dep.id);
        } else if (!version_satisfies(found->second->version, dep.version)) {
            run.message(id + " requires " + dep.id + " " + dep.version);
        }
    }
    // It is enough that one side declares the conflict, since each enabled package is checked; if
    // both do, there are two messages.
    for (const std::string& other : package.conflicts) {
        if (run.enabled.count(other)) run.message(id + " conflicts with " + other);
    }
    const ModSelection& selection = run.selection(id);
    std::string feature;
    std::string reason;
    if (!package_constraints_satisfied(package, selection, feature, reason)) {
        run.message(id + "/" + feature + ": " + reason);
    }
    if (run.catalogue.selections.count(id)) check_saved_values(run, package, selection);
    // The text after the prefix is the registry key. Looking it up here turns an unregistered
    // resolver into a message before gathering starts.
    if (package.resolver.starts_with(k_builtin_prefix)) {
        const std::string name = package.resolver.substr(k_builtin_prefix.size());
        if (!builtin_resolvers().count(name)) run.message(id + ": built-in resolver is unavailable: " + name);
    }
}

enum class Visit { unvisited, visiting, done };

// Depth first, ascending ids at every level: every package after the
// enabled packages it depends on.
void visit(Run& run, std::map<std::string, Visit>& state, const std::string& id) {
    Visit& mark = state[id];
    if (mark == Visit::done) return;
    // Reached again while still on the current path. With a needing b and b needing a, visit(a)
    // calls visit(b), which meets a in the visiting state and reports it. Returning here ends the
    // recursion.
    if (mark == Visit::visiting) {
        run.message("dependency cycle includes " + id);
        return;
    }
    mark = Visit::visiting;
    const ModPackage* package = run.enabled.at(id);
    std::vector<std::string> deps;
    for (const ModRequirement& dep : package->dependencies) {
        // Dependencies that are not enabled were already reported by check_package, and
        // run.enabled.at would throw for them.
        if (run.enabled.count(dep.id)) deps.push_back(dep.id);
    }
    // Sorted so that the order in which a manifest lists its dependencies does not affect the plan
    // or its id.
    std::sort(deps.begin(), deps.end());
    for (const std::string& dep : deps) visit(run, state, dep);
    state[id] = Visit::done;
    // Added after its dependencies: if c needs b and a, and neither needs anything, the order is
    // a, b, c.
    run.plan.packages.push_back(package);
}

// Leaves messages and diagnostics in place, so that a failed plan still explains itself.
void clear_entries(ModResolution& plan) {
    plan.packages.clear();
    plan.writes.clear();
    plan.overlays.clear();
    plan.derived_discs.clear();
    plan.plugins.clear();
    plan.resources.clear();
}

}  // namespace

const ModSelection& Run::selection(const std::string& id) const {
    const auto it = catalogue.selections.find(id);
    return it == catalogue.selections.end() ? k_default_selection : it->second;
}

}  // namespace resolve

// Works in stages that each need the one before: choose packages, check them, order them, gather
// their entries, check the whole plan, then compute the id. A message from any stage fails the
// plan, which is returned with ok false and an empty plan_id.
ModResolution ModPackageManager::resolve(const std::string& game_id, const std::string& exe_sha256,
                                         const std::string& disc_sha256) const {
    ModResolution plan;
    resolve::Run run{*this, plan, {}};
    resolve::find_eligible(run, game_id, exe_sha256, disc_sha256);
    for (const auto& [id, package] : run.enabled) resolve::check_package(run, id, *package);
    std::map<std::string, resolve::Visit> state;
    for (const auto& [id, package] : run.enabled) resolve::visit(run, state, id);
    // Nothing has been gathered yet, so packages is the one list to empty. Stopping here also
    // keeps gathering away from unmet dependencies and from an order broken by a cycle.
    if (!plan.messages.empty()) {
        plan.packages.clear();
        return plan;
    }

    for (const ModPackage* package : plan.packages) resolve::gather_package(run, *package);
    resolve::check_plan(plan);
    if (!plan.messages.empty()) {
        resolve::clear_entries(plan);
        return plan;
    }
    // Computed after check_plan, which drops duplicate entries, so the id covers the entries the
    // caller receives.
    plan.plan_id = fingerprint_text(canonical_resolution(plan.packages, selections, plan.writes, plan.overlays,
                                                         plan.derived_discs, plan.plugins, plan.resources,
                                                         disc_sha256));
    plan.ok = true;
    return plan;
}

}  // namespace VandrelV4
