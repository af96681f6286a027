// Installing packages from archives through the catalogue, with the real
// manifest reader: paths derived from the staging folder move with the
// package, and nothing in an archive reaches outside its folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "mods/mod_packages.h"
#include "mods/mod_plan_id.h"
#include "tests/mods/zip_builder.h"
#include "tests/testkit/temp_dir.h"

namespace package_install_tests {

using namespace VandrelV4;
namespace fs = std::filesystem;

namespace {

const std::string k_hello_sha = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
const std::string k_install_disc(64, 'd');

std::string manifest(const std::string& version = "1.0.0") {
    return "format_version = 5\nid = \"disc-data\"\nversion = \"" + version + "\"\nname = \"Disc data\"\n"
           "[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + k_install_disc + "\"\n"
           "[[feature]]\nid = \"data\"\nname = \"Data\"\ndefault_enabled = true\n"
           "[[overlay]]\nfeature = \"data\"\ntarget = \"disc_user\"\noffset = 2048\nfile = \"data/over.bin\"\n"
           "sha256 = \"" + k_hello_sha + "\"\n";
}

struct Mods {
    TempDir dir;
    ModPackageManager catalogue{fs::path(dir.path()) / "mods"};
    std::string id, version, error;

    bool install(const Bytes& archive) {
        const std::string path = dir.file("pkg.zip");
        EXPECT_TRUE(write_file(path, std::string(archive.begin(), archive.end())));
        return catalogue.install_archive(path, &id, &version, &error);
    }
    fs::path published(const std::string& v = "1.0.0") const { return catalogue.root / "packages" / "disc-data" / v; }
};

}  // namespace

TEST(PackageInstall, InstalledPackageResolvesFromItsPublishedFolder) {
    Mods mods;
    ASSERT_TRUE(mods.install(make_zip({{"manifest.toml", manifest(), 8}, {"data\\over.bin", "hello", 8}}))) << mods.error;
    EXPECT_EQ(mods.id, "disc-data");
    const ModPackage& p = mods.catalogue.packages.at("disc-data").at("1.0.0");
    EXPECT_EQ(p.directory, mods.published());
    EXPECT_EQ(p.overlays.at(0).file, mods.published() / "data/over.bin");
    EXPECT_FALSE(fs::exists(mods.catalogue.root / ".staging" / "install-0"));

    const ModResolution plan = mods.catalogue.resolve("G", "", k_install_disc);
    ASSERT_TRUE(plan.ok) << plan.messages.at(0);
    ASSERT_EQ(plan.overlays.size(), 1u);
    EXPECT_EQ(plan.overlays[0].payload, (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));

    // The same id and version again is refused; a scan of the root agrees
    // with what the installer added.
    EXPECT_FALSE(mods.install(make_zip({{"manifest.toml", manifest()}, {"data/over.bin", "hello"}})));
    EXPECT_EQ(mods.error, "package version is already installed");
    ModPackageManager rescanned(mods.catalogue.root);
    ASSERT_TRUE(rescanned.scan());
    EXPECT_EQ(rescanned.packages.at("disc-data").at("1.0.0").overlays.at(0).file, p.overlays.at(0).file);
}

TEST(PackageInstall, ManifestRejectedInStagingLeavesNothing) {
    Mods mods;
    EXPECT_FALSE(mods.install(make_zip({{"manifest.toml", manifest()}, {"data/over.bin", "hullo"}})));
    EXPECT_EQ(mods.error.substr(mods.error.size() - 33), ": overlay payload checksum failed");
    // Named in the archive the user gave: the staging copy is gone.
    EXPECT_EQ(mods.error.find(".staging"), std::string::npos) << mods.error;
    EXPECT_NE(mods.error.find("pkg.zip: manifest.toml: "), std::string::npos) << mods.error;
    EXPECT_TRUE(fs::is_empty(mods.catalogue.root / ".staging"));
    EXPECT_FALSE(fs::exists(mods.catalogue.root / "packages"));
    EXPECT_TRUE(mods.catalogue.packages.empty());

    // A manifest nested 10,000 deep is refused before the TOML parser sees it.
    const std::string deep = "x = " + std::string(10000, '[') + std::string(10000, ']') + "\n";
    EXPECT_FALSE(mods.install(make_zip({{"manifest.toml", deep, 8}})));
    const std::string rule =
        ".zip: manifest.toml: nested deeper than 64 levels at line 1 (arrays, inline tables, table names and dotted keys "
        "together)";
    ASSERT_GE(mods.error.size(), rule.size());
    EXPECT_EQ(mods.error.substr(mods.error.size() - rule.size()), rule) << mods.error;
    EXPECT_TRUE(fs::is_empty(mods.catalogue.root / ".staging"));
    EXPECT_TRUE(mods.catalogue.packages.empty());
}

TEST(PackageInstall, HostileEntryNamesAreRefused) {
    for (const std::string name : {"/etc/x", "../x", "a/../../x", "C:x", "\\x"}) {
        Mods mods;
        EXPECT_FALSE(mods.install(make_zip({{"manifest.toml", manifest()}, {name, "x"}}))) << name;
        std::string shown = name;
        for (char& c : shown) c = c == '\\' ? '/' : c;
        EXPECT_EQ(mods.error, "unsafe ZIP path: " + shown);
        EXPECT_FALSE(fs::exists(mods.catalogue.root / ".staging"));
    }
}

TEST(PackageInstall, LinkEntriesUnpackAsPlainFiles) {
    // An entry marked as a symbolic link (Unix mode 0120777) holds the link's
    // target as its data; it must not become a link out of the package.
    Mods mods;
    ZipItem link{"data/over.bin", "/etc/passwd"};
    link.external_attributes = 0120777u << 16;
    EXPECT_FALSE(mods.install(make_zip({{"manifest.toml", manifest()}, link})));
    EXPECT_EQ(mods.error.substr(mods.error.size() - 33), ": overlay payload checksum failed");

    ZipItem hello{"data/over.bin", "hello"};
    hello.external_attributes = 0120777u << 16;
    ASSERT_TRUE(mods.install(make_zip({{"manifest.toml", manifest()}, hello}))) << mods.error;
    EXPECT_FALSE(fs::is_symlink(mods.published() / "data/over.bin"));
    EXPECT_TRUE(fs::is_regular_file(mods.published() / "data/over.bin"));
}

TEST(PackageInstall, LinkedPayloadInAPackageFolderIsHashChecked) {
    // A package folder put in place by hand may hold links; the payload read
    // through one must still be the payload the manifest names.
    Mods mods;
    const fs::path folder = mods.published();
    fs::create_directories(folder / "data");
    write_file((folder / "manifest.toml").string(), manifest());
    write_file(mods.dir.file("outside.bin"), "secret");
    fs::create_symlink(mods.dir.file("outside.bin"), folder / "data/over.bin");
    ModPackage package;
    std::string error;
    EXPECT_FALSE(ModPackageManager::read_manifest(folder / "manifest.toml", package, &error));
    EXPECT_EQ(error, (folder / "manifest.toml").string() + ": line 17: sha256 = \"" + fingerprint_text("hello") +
                         "\": overlay payload checksum failed");
}

}  // namespace package_install_tests
