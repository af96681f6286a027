// A derived disc decoded by xdelta3 from the stock image: checked against its
// declared size and digest, cached by plan id, reused without the decoder.
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "mods/mod_plan_id.h"
#include "mods/mod_runtime.h"
#include "tests/mods/runtime_fixture.h"

using namespace runtime_fixture;
namespace fs = std::filesystem;

namespace {

const char* const k_xdelta3 = "/usr/bin/xdelta3";

class DerivedDisc : public Runtime {
protected:
    void SetUp() override {
        Runtime::SetUp();
        ASSERT_TRUE(fs::exists(k_xdelta3)) << "xdelta3 is installed by scripts/install-deps.sh";
        unsetenv("VANDREL_XDELTA3");
        m_stock = read_file(disc().string());
        m_modded = m_stock;
        for (size_t i = 3000; i < 3100; ++i) m_modded[i] = char(i);
        ASSERT_TRUE(write_file(m_dir.file("modded.bin"), m_modded));
        const std::string cmd = std::string(k_xdelta3) + " -e -f -s " + disc().string() + " " +
                                m_dir.file("modded.bin") + " " + m_dir.file("d.vcdiff");
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        m_patch = read_file(m_dir.file("d.vcdiff"));
    }

    void add_package(const std::string& output_sha256, size_t output_size = 0) {
        const std::string disc_sha = VandrelV4::fingerprint_text(m_stock);
        // A legacy package: no features of its own, switched on as a whole.
        add("p",
            catalogue_fixture::manifest_head("p") + "[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + disc_sha +
                "\"\n[[derived_disc]]\npatch = \"d.vcdiff\"\npatch_sha256 = \"" +
                VandrelV4::fingerprint_text(m_patch) + "\"\noutput_size = " + std::to_string(output_size ? output_size : m_modded.size()) +
                "\noutput_sha256 = \"" + output_sha256 + "\"\n",
            {{"d.vcdiff", m_patch}});
    }

    // A stand-in decoder that leaves a mark when it runs, then exits with `status`.
    std::string marking_decoder(int status) {
        const std::string path = m_dir.file("decoder.sh");
        EXPECT_TRUE(write_file(path, "#!/bin/sh\ntouch " + m_dir.file("ran") + "\nexit " + std::to_string(status) + "\n"));
        chmod(path.c_str(), 0755);
        return path;
    }

    std::vector<std::string> cache_files() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(mods() / "cache", ec)) names.push_back(e.path().filename().string());
        return names;
    }

    std::string m_stock, m_modded, m_patch;
};

TEST_F(DerivedDisc, BuiltOnceThenTakenFromTheCache) {
    add_package(VandrelV4::fingerprint_text(m_modded));
    std::string error;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(start({"p"}, &error)) << error;
    const std::string out = ::testing::internal::GetCapturedStdout();
    const fs::path cached = mods() / "cache" / (mod_runtime_fingerprint() + ".bin");
    EXPECT_EQ(mod_runtime_effective_disc_path(), cached);
    EXPECT_NE(out.find("vandrel: building derived disc for p...\n"), std::string::npos);
    EXPECT_NE(out.find("vandrel: cached derived disc " + cached.string() + "\n"), std::string::npos);
    EXPECT_TRUE(read_file(cached.string()) == m_modded);
    std::vector<std::string> files = cache_files();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{cached.filename().string(), cached.filename().string() + ".sealed"}));

    setenv("VANDREL_XDELTA3", marking_decoder(1).c_str(), 1);
    ASSERT_TRUE(start({"p"}, &error)) << error;
    EXPECT_EQ(mod_runtime_effective_disc_path(), cached);
    EXPECT_FALSE(file_exists(m_dir.file("ran")));

    // A truncated cache file is decoded again.
    fs::resize_file(cached, 100);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(start({"p"}, &error));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(file_exists(m_dir.file("ran")));
    EXPECT_EQ(error, "trusted xdelta3 decoder failed with exit code 1");
    EXPECT_NE(err.find("vandrel: cached derived disc " + cached.string() +
                       " of p is damaged (it is not a file of the declared size); building it again"),
              std::string::npos)
        << err;
}

// A cached image whose bytes changed after it was built is not mounted: it is
// said, built again and mounted as built. One copied or moved in whole (its
// seal no longer matches the file) is hashed, found good and kept.
TEST_F(DerivedDisc, ACachedImageIsCheckedBeforeItIsMounted) {
    add_package(VandrelV4::fingerprint_text(m_modded));
    std::string error;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(start({"p"}, &error)) << error;
    const fs::path cached = mods() / "cache" / (mod_runtime_fingerprint() + ".bin");

    std::string damaged = m_modded;
    for (size_t i = 2000; i < 2000 + 700; ++i) damaged[i] = char(~damaged[i]);
    ASSERT_TRUE(write_file(cached.string(), damaged));
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(start({"p"}, &error)) << error;
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find("vandrel: cached derived disc " + cached.string() +
                       " of p is damaged (its SHA-256 is not the declared one); building it again"),
              std::string::npos)
        << err;
    EXPECT_NE(out.find("vandrel: building derived disc for p...\n"), std::string::npos);
    EXPECT_EQ(mod_runtime_effective_disc_path(), cached);
    EXPECT_TRUE(read_file(cached.string()) == m_modded);

    // Moved away and back: a new inode and change time, the same bytes.
    const fs::path aside = m_dir.file("aside.bin");
    fs::rename(cached, aside);
    fs::copy_file(aside, cached);
    setenv("VANDREL_XDELTA3", marking_decoder(1).c_str(), 1);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(start({"p"}, &error)) << error;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(file_exists(m_dir.file("ran")));
    EXPECT_EQ(mod_runtime_effective_disc_path(), cached);
}

// A patch that decodes to more than its package declares: the decoder is
// stopped at the declared size and nothing is left in the cache.
TEST_F(DerivedDisc, TheDecoderIsStoppedAtTheDeclaredSize) {
    add_package(VandrelV4::fingerprint_text(m_modded), 1000);
    std::string error;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(start({"p"}, &error));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(error, "p: derived disc has the wrong output size (the decoder wrote past the declared 1000 bytes and "
                     "was stopped)");
    EXPECT_TRUE(cache_files().empty());

    // A decoder that writes on past the limit into its output (a stand-in
    // that does not stop at the signal) finds its writes refused there.
    const std::string path = m_dir.file("writer.sh");
    ASSERT_TRUE(write_file(path, "#!/bin/sh\nfor last; do :; done\nhead -c 100000 /dev/zero > \"$last\"\n"
                                 "echo $? > " + m_dir.file("status") + "\nwc -c < \"$last\" > " + m_dir.file("size") +
                                 "\n"));
    chmod(path.c_str(), 0755);
    setenv("VANDREL_XDELTA3", path.c_str(), 1);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(start({"p"}, &error));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file(m_dir.file("status")), std::to_string(128 + SIGXFSZ) + "\n");
    EXPECT_EQ(std::stoul(read_file(m_dir.file("size"))), 1000u);
    EXPECT_EQ(error, "p: derived disc checksum failed");
    EXPECT_TRUE(cache_files().empty());
}

TEST_F(DerivedDisc, OutputOfAnotherDigestIsRefusedAndNotKept) {
    add_package(std::string(64, '0'));
    std::string error;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(start({"p"}, &error));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(error, "p: derived disc checksum failed");
    EXPECT_TRUE(cache_files().empty());
    EXPECT_TRUE(mod_runtime_effective_disc_path().empty());
}

TEST_F(DerivedDisc, FailingOrMissingDecoderLeavesNothing) {
    add_package(VandrelV4::fingerprint_text(m_modded));
    setenv("VANDREL_XDELTA3", marking_decoder(2).c_str(), 1);
    std::string error;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(start({"p"}, &error));
    EXPECT_EQ(error, "trusted xdelta3 decoder failed with exit code 2");
    EXPECT_TRUE(cache_files().empty());
    setenv("VANDREL_XDELTA3", m_dir.file("no-such-decoder").c_str(), 1);
    EXPECT_FALSE(start({"p"}, &error));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(error, "this mod needs the trusted xdelta3 decoder, but it is missing: " + m_dir.file("no-such-decoder"));
}

TEST_F(DerivedDisc, PatchOfAnotherDigestIsRefused) {
    add_package(VandrelV4::fingerprint_text(m_modded));
    ASSERT_TRUE(write_file((mods() / "packages/p/1.0.0/d.vcdiff").string(), "changed"));
    std::string error;
    EXPECT_FALSE(start({"p"}, &error));
    EXPECT_EQ(error, "p: derived-disc patch checksum failed");
}

}  // namespace
