// Finding a BIOS image by its model when the named file is not there.
#pragma once
#include <filesystem>
#include <string>

namespace VandrelV4 {

// The file name without its extension, from after its last '-', upper-cased:
// "bios/rev-b22.bin" gives "B22". Empty when the name has no stem.
std::string bios_model_token(const std::filesystem::path& path);

// The path itself when it is empty or names an existing non-directory;
// otherwise the first regular ".bin"/".rom" file (any case, by name order)
// with the same model token in the path's parent directory, then in "bios"
// inside it; otherwise the path unchanged. Never throws for a missing file.
std::filesystem::path resolve_bios_rom(const std::filesystem::path& path);

}  // namespace VandrelV4
