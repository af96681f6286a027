// The layers of the source tree and the check of its include graph. Product
// folders form layers, lowest first:
//   platform < core < exec < devices, gpu, disc
//            < host, video, state, overlays, mods, xlate, diag, config < app
// A source file may include headers of its own folder, of any folder of a
// lower layer and of the other folders of its own layer; a lower layer never
// includes a higher one (it owns a hook slot or port table that the start-up's
// wiring fills instead). tools/, tests/, bench/ and guest/ may include anything.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

// The layer of a top-level folder (0 lowest), -1 for the folders that may
// include anything, -2 for a folder the table does not know.
int layer_rank(const std::string& folder);

struct LayerViolation {
    std::string file;  // relative to the root
    int line;          // 1-based
    std::string from;  // the including folder
    std::string to;    // the included folder
};

// Every #include "folder/..." in a .h, .cpp or .c file under the product
// folders of root that reaches a higher layer.
std::vector<LayerViolation> layer_check_tree(const std::filesystem::path& root);

// Top-level folders of root holding C or C++ sources that the table does not
// know (a new folder must be given a layer).
std::vector<std::string> layer_unknown_folders(const std::filesystem::path& root);
