// The package installer against archives built here: the central-directory
// limits, unpacking, publication and clean-up after every failure.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "mods/mod_packages.h"
#include "mods/mod_zip_directory.h"
#include "mods/mod_zip_install.h"
#include "tests/mods/zip_builder.h"
#include "tests/testkit/temp_dir.h"

namespace zip_install_tests {

using namespace VandrelV4;
namespace fs = std::filesystem;

namespace {

// Folds the reader's two results into one string so a case can compare it directly: "ok" when the
// directory is accepted, the error text when it is not. The entries read are dropped, so these
// checks cover acceptance only, not entry contents.
std::string directory_error(const Bytes& archive) {
    std::vector<ZipEntry> entries;
    std::string error;
    return zip_read_directory(archive, entries, error) ? "ok" : error;
}

// Stand-in for the manifest reader: "key=value" lines with id, version and
// an optional overlay file name.
bool fake_read_manifest(const fs::path& manifest, ModPackage& package, std::string* error) {
    package = ModPackage{};
    // A manifest that cannot be opened yields no lines, so it ends in the same "missing id"
    // failure as one without an id.
    std::ifstream in(manifest);
    std::string line;
    std::string overlay;
    while (std::getline(in, line)) {
        // Splits at the first '=', so a later '=' stays in the value. Lines without one are
        // skipped, and a repeated key keeps its last value.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "id") package.id = value;
        if (key == "version") package.version = value;
        if (key == "overlay") overlay = value;
    }
    if (package.id.empty()) {
        // The message starts with the full path the reader was given. The "manifest refused" case
        // relies on this: it expects the archive's name there instead.
        if (error) *error = manifest.string() + ": missing id";
        return false;
    }
    package.directory = manifest.parent_path();
    // The overlay path is built under the folder the manifest was read from, and the file's
    // existence is not checked. That lets most archives here carry k_manifest without
    // data/over.bin.
    if (!overlay.empty()) {
        package.overlays.emplace_back();
        package.overlays.back().file = package.directory / overlay;
    }
    return true;
}

// Its 44 data bytes count towards the expanded size, which the size-limit cases take into account.
const ZipItem k_manifest{"manifest.toml", "id=demo\nversion=1.0.0\noverlay=data/over.bin\n"};

// One temporary folder with an install root inside it that is not created here, so a test can tell
// whether the installer made it. The "unset" strings show whether the out-parameters were written.
// dir must stay declared before root, whose initialiser calls dir.path().
struct Installer {
    TempDir dir;
    fs::path root = fs::path(dir.path()) / "mods";
    ModPackageMap packages;
    std::string id = "unset";
    std::string version = "unset";
    std::string error;

    // Writes the archive beside the root, not inside it, so checks on the root see only what the
    // installer made.
    bool install(const Bytes& archive, const char* file = "pkg.zip") {
        const std::string path = dir.file(file);
        EXPECT_TRUE(write_file(path, std::string(archive.begin(), archive.end())));
        return mod_install_archive(root, packages, fake_read_manifest, path, &id, &version, &error);
    }
    // A missing staging folder counts as empty, because an archive refused early fails before the
    // folder is created.
    bool staging_empty() const {
        return !fs::exists(root / ".staging") || fs::is_empty(root / ".staging");
    }
};

// A missing file also reads as an empty string, so a test for an empty file has to check its
// existence separately.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(ZipDirectory, EndRecordAndLimits) {
    // The end record takes 22 bytes without a comment, so 21 bytes cannot hold one.
    EXPECT_EQ(directory_error(Bytes(21, 0)), "not a ZIP archive");
    EXPECT_EQ(directory_error(end_record(0, 0, 0)), "archive root does not contain manifest.toml");

    // 65535 is the largest comment length the 16-bit field can state. The end record then starts
    // 65,557 bytes before the end, the farthest back the search has to reach.
    const std::string longest(65535, 'c');
    EXPECT_EQ(directory_error(make_zip({k_manifest}, longest)), "ok");
    Bytes too_far = make_zip({k_manifest}, longest);
    too_far.push_back(0);  // the record now starts 65,558 bytes before the end
    EXPECT_EQ(directory_error(too_far), "ZIP end record is missing");

    // The pair pins the entry limit: 4097 is refused by count alone, while 4096 passes that check
    // and fails only when the first record is read from an empty directory.
    EXPECT_EQ(directory_error(end_record(4097, 0, 0)), "ZIP central directory is invalid");
    EXPECT_EQ(directory_error(end_record(4096, 0, 0)), "ZIP entry record is invalid");
    // The archive is just the 22-byte end record, so one directory byte at offset 22 would lie
    // past its end.
    EXPECT_EQ(directory_error(end_record(1, 1, 22)), "ZIP central directory is invalid");
}

TEST(ZipDirectory, EntryChecks) {
    struct Case {
        std::vector<ZipItem> items;
        std::string message;
    };
    // With the manifest, the two big entries bring the total to the limit exactly.
    const uint32_t half = 0x08000000;
    // 134,217,728 - 44 = 134,217,684, so manifest, big1 and big2 add up to 268,435,456 bytes. One
    // more byte in the last case goes over.
    const uint32_t rest = half - static_cast<uint32_t>(k_manifest.data.size());
    // Fields follow ZipItem's order: name, data, method, flags, crc, compressed size, uncompressed
    // size; {} keeps the computed value. Backslashes become slashes before the path check, so "\x"
    // is reported as "/x". "a/./../../b" fails because its second ".." climbs above the root. The
    // big entries only declare their sizes and hold no data.
    const Case cases[] = {
        {{{"pkg/manifest.toml", "x"}}, "archive root does not contain manifest.toml"},
        {{{"manifest.toml/", ""}}, "archive root does not contain manifest.toml"},
        {{k_manifest, {"s.bin", "x", 0, 1}}, "encrypted ZIP entries are not supported"},
        {{k_manifest, {"s.bin", "x", 12}}, "ZIP compression method is not supported"},
        {{k_manifest, {"../x", "x"}}, "unsafe ZIP path: ../x"},
        {{k_manifest, {"/x", "x"}}, "unsafe ZIP path: /x"},
        {{k_manifest, {"\\x", "x"}}, "unsafe ZIP path: /x"},
        {{k_manifest, {"C:x", "x"}}, "unsafe ZIP path: C:x"},
        {{k_manifest, {".", "x"}}, "unsafe ZIP path: ."},
        {{k_manifest, {"a/./../../b", "x"}}, "unsafe ZIP path: a/./../../b"},
        {{k_manifest, {"/", ""}}, "unsafe ZIP path: /"},
        {{k_manifest, {"big1", "", 0, 0, {}, {}, half}, {"big2", "", 0, 0, {}, {}, rest}}, "ok"},
        {{k_manifest, {"big1", "", 0, 0, {}, {}, half}, {"big2", "", 0, 0, {}, {}, rest + 1}},
         "expanded archive exceeds the size limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items.back().name);
        EXPECT_EQ(directory_error(make_zip(c.items)), c.message);
    }

    Bytes truncated = make_zip({k_manifest});
    // Claim a name longer than what is left of the archive.
    const size_t central = truncated.size() - 22 - (46 + k_manifest.name.size() + 3);
    // Bytes 28 and 29 of a central record hold the name length, here raised to 65,535. The
    // record's start is counted back from the end: 22 for the end record, then 46 fixed bytes, the
    // name, and 3 bytes of extra field and comment.
    truncated[central + 28] = 0xFF;
    truncated[central + 29] = 0xFF;
    EXPECT_EQ(directory_error(truncated), "ZIP entry name is truncated");
}

TEST(ZipInstall, PublishesThePackage) {
    Installer inst;
    // Covers an explicit folder, a backslash separator, deflated and stored data, an empty file,
    // ".." that stays inside the root, a doubled slash and a repeated name, whose later entry must
    // win.
    const Bytes archive = make_zip({
        {"textures/", ""},
        k_manifest,
        {"data\\over.bin", std::string(5000, 'o') + "tail", 8},
        {"empty.bin", ""},
        {"x/../b.txt", "b"},
        {"a//c.txt", "c", 8},
        {"dup.txt", "first"},
        {"dup.txt", "second"},
    });
    ASSERT_TRUE(inst.install(archive)) << inst.error;
    EXPECT_EQ(inst.id, "demo");
    EXPECT_EQ(inst.version, "1.0.0");

    const fs::path final_dir = inst.root / "packages" / "demo" / "1.0.0";
    EXPECT_TRUE(fs::is_directory(final_dir / "textures"));
    EXPECT_EQ(slurp(final_dir / "data" / "over.bin"), std::string(5000, 'o') + "tail");
    EXPECT_TRUE(fs::is_regular_file(final_dir / "empty.bin"));
    EXPECT_EQ(fs::file_size(final_dir / "empty.bin"), 0u);
    EXPECT_EQ(slurp(final_dir / "b.txt"), "b");
    // "x/../b.txt" is resolved before anything is written, so no folder x appears.
    EXPECT_FALSE(fs::exists(final_dir / "x"));
    EXPECT_EQ(slurp(final_dir / "a" / "c.txt"), "c");
    EXPECT_EQ(slurp(final_dir / "dup.txt"), "second");

    ASSERT_EQ(inst.packages.count("demo"), 1u);
    const ModPackage& pkg = inst.packages["demo"].at("1.0.0");
    EXPECT_EQ(pkg.directory, final_dir);
    ASSERT_EQ(pkg.overlays.size(), 1u);
    // The reader built this path from the manifest's folder at reading time; the installer has to
    // move it to the published folder, or it would point into removed staging.
    EXPECT_EQ(pkg.overlays[0].file, final_dir / "data" / "over.bin");
    // The shared .staging parent remains after a successful install; only the folder for this
    // install is gone.
    EXPECT_TRUE(fs::is_directory(inst.root / ".staging"));
    EXPECT_TRUE(inst.staging_empty());

    // The same archive again: refused, its staging removed, the first intact.
    EXPECT_FALSE(inst.install(archive, "again.zip"));
    EXPECT_EQ(inst.error, "package version is already installed");
    EXPECT_TRUE(inst.staging_empty());
    EXPECT_EQ(slurp(final_dir / "dup.txt"), "second");
    EXPECT_EQ(inst.packages["demo"].size(), 1u);
}

TEST(ZipInstall, FailuresLeaveNothingBehind) {
    const std::string body = "some bytes to compress, some bytes to compress";
    struct Case {
        const char* name;
        std::vector<ZipItem> items;
        std::string message;
    };
    // Each archive is meant to fail at one step. The payload case declares equal sizes of
    // 0x7FFFFFF, which pass the stored-size comparison and stay under the total limit, leaving
    // only the bounds check to refuse it. The inflate cases declare 47 and 45 bytes for a 46-byte
    // body. In the version case, four ".." steps from packages/demo/1.0.0- lead out of the root to
    // the temporary folder.
    const Case cases[] = {
        {"stored sizes differ", {k_manifest, {"s.bin", "abc", 0, 0, {}, {}, 4}},
         "stored ZIP entry has inconsistent size"},
        {"inflates short", {k_manifest, {"d.bin", body, 8, 0, {}, {}, uint32_t(body.size() + 1)}},
         "cannot inflate ZIP entry: d.bin"},
        {"inflates long", {k_manifest, {"d.bin", body, 8, 0, {}, {}, uint32_t(body.size() - 1)}},
         "cannot inflate ZIP entry: d.bin"},
        {"checksum", {k_manifest, {"d.bin", body, 8, 0, 0x1234}}, "ZIP entry checksum failed: d.bin"},
        {"payload past the end", {k_manifest, {"d.bin", "abc", 0, 0, {}, 0x7FFFFFF, 0x7FFFFFF}},
         "ZIP entry payload is invalid"},
        {"file where a folder is needed", {k_manifest, {"f", "x"}, {"f/g", "y"}},
         "cannot create archive parent directory: "},
        {"manifest refused", {{"manifest.toml", "version=1.0.0\n"}}, ".zip: manifest.toml: missing id"},
        {"version leaves the package folder",
         {{"manifest.toml", "id=demo\nversion=1.0.0-/../../../../escaped\n"}},
         "package id or version is not a valid folder name: demo@1.0.0-/../../../../escaped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new root for each case, so leftovers of one failure cannot hide or cause another.
        Installer inst;
        EXPECT_FALSE(inst.install(make_zip(c.items)));
        // Searches for a part of the message, since some messages also contain temporary paths.
        EXPECT_NE(inst.error.find(c.message), std::string::npos) << inst.error;
        EXPECT_TRUE(inst.staging_empty());
        EXPECT_FALSE(fs::exists(inst.root / "packages"));
        EXPECT_TRUE(inst.packages.empty());
        EXPECT_EQ(inst.id, "unset");
        EXPECT_FALSE(fs::exists(fs::path(inst.dir.path()) / "escaped"));
    }
}

TEST(ZipInstall, ManifestThatIsNotUtf8IsRefusedByTheManifestReader) {
    Installer inst;
    // The first line takes 19 bytes and "id = '" six more, so 0xDF sits at zero-based offset 25.
    // It opens a two-byte UTF-8 sequence, but a quote follows.
    const Bytes archive = make_zip({{"manifest.toml", "format_version = 1\nid = '\xDF'\n"}});
    const std::string path = inst.dir.file("pkg.zip");
    ASSERT_TRUE(write_file(path, std::string(archive.begin(), archive.end())));
    // Calls the installer directly because Installer::install always passes the fake reader.
    EXPECT_FALSE(mod_install_archive(inst.root, inst.packages, ModPackageManager::read_manifest, path, &inst.id,
                                     &inst.version, &inst.error));
    // The message names the archive the user gave, not the staging copy that is gone.
    EXPECT_EQ(inst.error.rfind(path + ": manifest.toml: not valid UTF-8 at byte 25", 0), 0u) << inst.error;
    EXPECT_EQ(inst.error.find(".staging"), std::string::npos) << inst.error;
    EXPECT_TRUE(inst.staging_empty());
    EXPECT_TRUE(inst.packages.empty());
}

TEST(ZipInstall, SizeLimitIsCheckedBeforeAnyFolderIsCreated) {
    Installer inst;
    const uint32_t half = 0x08000000;
    // Declares 268,435,456 bytes plus the 44 of the manifest, so the total is 44 over the limit.
    const std::vector<ZipItem> items = {k_manifest, {"a", "", 0, 0, {}, {}, half}, {"b", "", 0, 0, {}, {}, half}};
    EXPECT_FALSE(inst.install(make_zip(items)));
    EXPECT_EQ(inst.error, "expanded archive exceeds the size limit");
    EXPECT_FALSE(fs::exists(inst.root));
}

TEST(ZipInstall, LeftoverStagingFolderBlocksThatArchive) {
    Installer inst;
    const Bytes archive = make_zip({k_manifest});
    // The staging folder is named after the CRC-32 of the whole archive file, in decimal, so the
    // test can create it in advance.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, archive.data(), static_cast<uInt>(archive.size())));
    const fs::path leftover = inst.root / ".staging" / ("install-" + std::to_string(crc));
    fs::create_directories(leftover);
    ASSERT_TRUE(write_file((leftover / "keep").string(), "k"));

    EXPECT_FALSE(inst.install(archive));
    EXPECT_EQ(inst.error, "install staging path already exists; remove " + leftover.string());
    // The installer must not clear a folder it did not create; the user is told to remove it.
    EXPECT_TRUE(fs::exists(leftover / "keep"));

    fs::remove_all(leftover);
    EXPECT_TRUE(inst.install(archive)) << inst.error;
}

TEST(ZipInstall, ReaderMessagesPassThrough) {
    Installer inst;
    std::string error;
    EXPECT_FALSE(mod_install_archive(inst.root, inst.packages, fake_read_manifest, inst.dir.file("none.zip"), nullptr,
                                     nullptr, &error));
    EXPECT_EQ(error, "cannot open " + inst.dir.file("none.zip") + " (missing)");
    // All three out-parameters may be null; failure is then reported by the return value alone.
    EXPECT_FALSE(mod_install_archive(inst.root, inst.packages, fake_read_manifest, inst.dir.file("none.zip"), nullptr,
                                     nullptr, nullptr));
}

}  // namespace zip_install_tests
