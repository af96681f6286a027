// The identity of a mod plan: a canonical text of everything that makes the
// plan what it is, and its SHA-256 in lower-case hexadecimal.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mods/mod_records.h"

namespace VandrelV4 {

std::string hex_bytes(const std::vector<uint8_t>& bytes);
std::string fingerprint_text(std::string_view text);

std::string canonical_resolution(const std::vector<const ModPackage*>& packages,
                                 const std::map<std::string, ModSelection>& selections,
                                 const std::vector<ModResolution::Write>& writes,
                                 const std::vector<ModResolution::Overlay>& overlays,
                                 const std::vector<ModResolution::DerivedDisc>& derived_discs,
                                 const std::vector<ModResolution::Plugin>& plugins,
                                 const std::vector<ModResolution::Resource>& resources,
                                 std::string_view source_disc);

}  // namespace VandrelV4
