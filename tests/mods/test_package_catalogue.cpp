/*
 * Checks how ModPackageManager finds installed packages under a root folder. Each case lays out
 * packages/<id>/<version>/manifest.toml in a temporary folder, mostly with install() and
 * manifest(), then runs scan() and looks at its result, its error and the packages map, which is
 * keyed by id and then by version. The cases separate what a scan passes over, such as a malformed
 * manifest or a stray file, from what makes it fail: a folder name that disagrees with its
 * manifest, or a packages entry that cannot be listed.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "mods/mod_packages.h"
#include "tests/testkit/temp_dir.h"

namespace package_catalogue_tests {

using namespace VandrelV4;
namespace fs = std::filesystem;

namespace {

std::string manifest(const std::string& id, const std::string& version) {
    // Holds just the required keys and one target, so a package built from it can be refused only
    // for its id, its version or its place on disk.
    return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"N\"\n" +
           "[[target]]\ngame_id = \"*\"\n";
}

// Writes packages/<folder_id>/<folder_version>/manifest.toml under `root`.
void install(const TempDir& root, const std::string& folder_id, const std::string& folder_version,
             const std::string& text) {
    // The folder names are given apart from the manifest text, so a case can make the two
    // disagree.
    const fs::path dir = fs::path(root.path()) / "packages" / folder_id / folder_version;
    fs::create_directories(dir);
    write_file((dir / "manifest.toml").string(), text);
}

}  // namespace

TEST(PackageCatalogue, MissingPackagesFolderIsAnEmptyCatalogue) {
    TempDir root;
    ModPackageManager manager(root.path());
    std::string error;
    EXPECT_TRUE(manager.scan(&error));
    EXPECT_TRUE(manager.packages.empty());
    EXPECT_TRUE(error.empty());
}

// One bad version does not hide the others: 2.0.0 lacks its required keys and is left out, yet the
// scan succeeds and 1.0.0 and 3.0.0 are listed.
TEST(PackageCatalogue, ScanReadsValidVersionsAndSkipsTheRest) {
    TempDir root;
    install(root, "abc", "1.0.0", manifest("abc", "1.0.0"));
    install(root, "abc", "2.0.0", "format_version = 1\n");  // malformed: skipped
    install(root, "abc", "3.0.0", manifest("abc", "3.0.0"));
    install(root, "def", "0.1.0", manifest("def", "0.1.0"));
    fs::create_directories(fs::path(root.path()) / "packages" / "def" / "0.2.0");  // no manifest
    write_file(root.file("packages/stray.txt"), "x");
    write_file(root.file("packages/def/stray.txt"), "x");

    ModPackageManager manager(root.path());
    // Selects an id that is not installed, to see whether a scan drops it.
    manager.selections["gone"].enabled = true;
    std::string error;
    ASSERT_TRUE(manager.scan(&error)) << error;
    ASSERT_EQ(manager.packages.size(), 2u);
    ASSERT_EQ(manager.packages["abc"].size(), 2u);
    EXPECT_EQ(manager.packages["abc"].count("2.0.0"), 0u);
    EXPECT_EQ(manager.packages["abc"]["3.0.0"].directory, fs::path(root.path()) / "packages/abc/3.0.0");
    EXPECT_EQ(manager.packages["def"].size(), 1u);

    // A rescan forgets removed packages but keeps every selection.
    fs::remove_all(fs::path(root.path()) / "packages" / "def");
    // The same manager scans again, so the packages it found before must be replaced and not
    // merely added to.
    ASSERT_TRUE(manager.scan(&error)) << error;
    EXPECT_EQ(manager.packages.count("def"), 0u);
    EXPECT_EQ(manager.selections.count("gone"), 1u);

    // Unlike a rescan, setting the root clears the selections too, even when the path is the same.
    // The abc folder is still on disk, but it is not listed until the next scan.
    manager.set_root(root.path());
    EXPECT_TRUE(manager.packages.empty() && manager.selections.empty());
}

TEST(PackageCatalogue, FolderNamesMustMatchTheManifestExactly) {
    struct Case {
        const char* folder_id;
        const char* folder_version;
        const char* id;
        const char* version;
    };
    // The cases differ in the id, in letter case only, and in a version folder shortened to 1.0,
    // so names are compared as exact text.
    const Case cases[] = {
        {"abc", "1.0.0", "abd", "1.0.0"},
        {"ABC", "1.0.0", "abc", "1.0.0"},
        {"abc", "1.0", "abc", "1.0.0"},
    };
    for (const Case& c : cases) {
        TempDir root;
        // A valid package stands beside the bad one, and the scan must still fail. A mismatch is
        // not skipped the way a malformed manifest is.
        install(root, "aaa", "1.0.0", manifest("aaa", "1.0.0"));
        install(root, c.folder_id, c.folder_version, manifest(c.id, c.version));
        ModPackageManager manager(root.path());
        std::string error;
        EXPECT_FALSE(manager.scan(&error)) << c.folder_id;
        const std::string path =
            (fs::path(root.path()) / "packages" / c.folder_id / c.folder_version / "manifest.toml").string();
        EXPECT_EQ(error, "package path does not match manifest id/version: " + path);
    }
}

TEST(PackageCatalogue, UnlistablePackagesFolderFails) {
    TempDir root;
    // A plain file takes the place of the folder. This differs from a missing folder, which counts
    // as an empty catalogue.
    write_file(root.file("packages"), "not a folder");
    ModPackageManager manager(root.path());
    std::string error;
    EXPECT_FALSE(manager.scan(&error));
    // Only the beginning of the message is fixed; the text after it is left open.
    EXPECT_EQ(error.rfind("cannot scan packages: ", 0), 0u) << error;
    EXPECT_FALSE(manager.scan(nullptr));
}

}  // namespace package_catalogue_tests
