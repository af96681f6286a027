#include "mods/mod_selection_values.h"

namespace VandrelV4 {

const ModFeature* find_feature(const ModPackage& package, std::string_view feature_id) {
    for (const ModFeature& f : package.features) {
        if (f.id == feature_id) return &f;
    }
    return nullptr;
}

const ModOption* find_option(const ModPackage& package, std::string_view feature_id, std::string_view option_id) {
    for (const ModOption& o : package.options) {
        if (o.feature == feature_id && o.id == option_id) return &o;
    }
    return nullptr;
}

bool is_feature_enabled(const ModPackage&, const ModSelection& selection, const ModFeature& feature) {
    if (feature.legacy) return selection.enabled;
    const auto it = selection.features.find(feature.id);
    if (it != selection.features.end() && it->second.enabled_explicit) return it->second.enabled;
    return feature.default_enabled;
}

std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   std::string_view feature_id, std::string_view option_id) {
    if (const ModFeature* feature = find_feature(package, feature_id)) {
        const std::map<std::string, std::string>* saved = nullptr;
        if (feature->legacy) {
            saved = &selection.values;
        } else if (const auto it = selection.features.find(feature->id); it != selection.features.end()) {
            saved = &it->second.values;
        }
        if (saved) {
            if (const auto v = saved->find(std::string(option_id)); v != saved->end()) return v->second;
        }
    }
    const ModOption* option = find_option(package, feature_id, option_id);
    return option ? option->default_value : std::string();
}

}  // namespace VandrelV4
