// Sequential sector reads from CHD images of each codec, as the drive streams
// them: every hunk is decoded once and serves its frames from the cache.
#include "disc/iso_reader.h"
#include "tools/discmaker/cd_sector.h"
#include "tools/discmaker/chd_writer.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr uint32_t k_frames = 2000;

// Mode 2 Form 1 frames of compressible, not constant, user data.
std::string disc_frames() {
    std::string out(size_t(k_frames) * 2352, '\0');
    uint8_t user[2048];
    for (uint32_t i = 0; i < k_frames; ++i) {
        for (uint32_t b = 0; b < 2048; ++b) user[b] = uint8_t((b * (i % 7 + 1)) ^ (b >> 5));
        cd_encode_mode2_form1(i, user, k_cd_submode_data, reinterpret_cast<uint8_t*>(out.data()) + size_t(i) * 2352);
    }
    return out;
}

void BM_ChdSequentialRead(benchmark::State& state) {
    const auto codec = ChdWriterCodec(state.range(0));
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("vandrel_bench_" + std::to_string(getpid()) + "_" + std::to_string(state.range(0)) +
                               ".chd"))
                                 .string();
    ChdWriterSpec spec;
    spec.codec = codec;
    spec.tracks.push_back(ChdWriterTrack{"MODE2_RAW", disc_frames(), 0, false});
    std::string error;
    if (!chd_write(path, spec, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    PS1::ISOReader reader;
    if (!reader.Open(path)) {
        state.SkipWithError("open failed");
        return;
    }
    uint8_t sector[2048];
    for (auto _ : state) {
        for (uint32_t lba = 0; lba < k_frames; ++lba) benchmark::DoNotOptimize(reader.ReadSector(lba, sector));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * k_frames);
    reader.Close();
    std::filesystem::remove(path);
}

} // namespace

// 0 none, 1 deflate, 2 LZMA, 3 Zstandard, 4 FLAC.
BENCHMARK(BM_ChdSequentialRead)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
