/*
 * Checks includes between folders against one table of ranks, reading the sources as plain text
 * without running a preprocessor. layer_check_tree walks each ranked folder, and check_file takes
 * the folder name out of every include line and compares its rank with that of the including
 * folder. layer_unknown_folders covers what the comparison lets through: folders that have sources
 * but no row in the table. Both walks use the same test for what a source is.
 */
#include "tools/layercheck/layer_check.h"

#include <fstream>

namespace fs = std::filesystem;

namespace {

struct LayerRow {
    const char* folder;
    int rank;
};

// Both special values are negative, so they never compare as higher than a layer's rank;
// check_file has to test for this one by name.
constexpr int k_anything = -1;
constexpr int k_unknown = -2;

// Serves both as the lookup for layer_rank and as the list of folders that layer_check_tree walks.
constexpr LayerRow k_layers[] = {
    {"platform", 0}, {"core", 1},  {"exec", 2},     {"devices", 3},   {"gpu", 3},      {"disc", 3},
    {"host", 4},     {"video", 4}, {"state", 4},    {"overlays", 4},  {"mods", 4},     {"xlate", 4},
    {"diag", 4},     {"config", 4}, {"app", 5},     {"tools", k_anything}, {"tests", k_anything},
    {"bench", k_anything}, {"guest", k_anything},
};

bool is_source(const fs::path& p) {
    // The comparison is case-sensitive and takes in these three endings only.
    const std::string ext = p.extension().string();
    return ext == ".h" || ext == ".cpp" || ext == ".c";
}

// The folder named by `#include "folder/..."`, or empty for any other line.
std::string included_folder(const std::string& line) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#') return {};
    // Blanks may stand on either side of the hash: "#  include "core/memory.h"" still yields core.
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0) return {};
    i = line.find_first_not_of(" \t", i + 7);
    // Includes in angle brackets end here and are never checked.
    if (i == std::string::npos || line[i] != '"') return {};
    const size_t slash = line.find('/', i + 1);
    const size_t quote = line.find('"', i + 1);
    // The slash must come before the closing quote. In #include "a.h" // x/y it belongs to the
    // remark, so no folder is named.
    if (slash == std::string::npos || quote == std::string::npos || slash > quote) return {};
    return line.substr(i + 1, slash - i - 1);
}

void check_file(const fs::path& root, const fs::path& file, const std::string& folder, int rank,
                std::vector<LayerViolation>* out) {
    std::ifstream in(file);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        const std::string to = included_folder(line);
        if (to.empty() || to == folder) continue;
        const int to_rank = layer_rank(to);
        // A file in core (1) that includes exec (2) is reported, and exec including core is not. A
        // product folder that includes tools is reported through the second test. An unknown
        // folder ranks -2 and passes.
        if (to_rank > rank || to_rank == k_anything)
            out->push_back({fs::relative(file, root).generic_string(), n, folder, to});
    }
}

}  // namespace

int layer_rank(const std::string& folder) {
    for (const LayerRow& row : k_layers)
        if (folder == row.folder) return row.rank;
    return k_unknown;
}

std::vector<LayerViolation> layer_check_tree(const fs::path& root) {
    std::vector<LayerViolation> out;
    for (const LayerRow& row : k_layers) {
        // Folders that may include anything have no limit to check.
        if (row.rank < 0) continue;
        const fs::path dir = root / row.folder;
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) continue;
        // The error code makes a failure to open or advance the walk end it for this folder
        // instead of throwing.
        for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file() && is_source(it->path())) check_file(root, it->path(), row.folder, row.rank, &out);
    }
    return out;
}

std::vector<std::string> layer_unknown_folders(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_directory()) continue;
        const std::string name = it->path().filename().string();
        // Hidden folders and build are passed over before any walk.
        if (name.empty() || name[0] == '.' || name == "build" || layer_rank(name) != k_unknown) continue;
        std::error_code walk;
        for (fs::recursive_directory_iterator f(it->path(), walk), end2; !walk && f != end2; f.increment(walk)) {
            if (f->is_regular_file() && is_source(f->path())) {
                // One source is enough, so the walk stops and each folder is listed once.
                out.push_back(name);
                break;
            }
        }
    }
    return out;
}
