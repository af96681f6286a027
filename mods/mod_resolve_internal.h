// Private to the resolver: the state of one resolution and its stages.
#pragma once
#include <map>
#include <string>
#include <string_view>

#include "mods/mod_packages.h"

namespace VandrelV4::resolve {

// A package's `resolver` that names a registered built-in resolver.
inline constexpr std::string_view k_builtin_prefix = "builtin:";

struct Run {
    const ModPackageManager& catalogue;
    ModResolution& plan;
    // The packages that take part, by id.
    std::map<std::string, const ModPackage*> enabled;

    // The saved selection of a package id, or the empty default one.
    const ModSelection& selection(const std::string& id) const;
    void message(std::string text) { plan.messages.push_back(std::move(text)); }
};

// Stage 4 for one package: its writes, derived discs, overlays, plug-ins
// and resources appended to the plan.
void gather_package(Run& run, const ModPackage& package);
void gather_patch_writes(Run& run, const ModPackage& package, const ModSelection& selection);

// Stage 5 before the outcome: one derived disc, plug-ins once, valid writes,
// and no two entries that dispute a byte.
void check_plan(ModResolution& plan);

}  // namespace VandrelV4::resolve
