// vandrel_mkmedia: makes the demo's media from our own pictures and sounds:
// the movie stream (MDEC pictures with XA sound interleaved) and the CD audio
// track (raw 16-bit stereo PCM at 44.1 kHz).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_atomic.h"
#include "tools/mediamaker/movie_stream.h"
#include "tools/mediamaker/tone.h"

namespace {

// Also the sample count of the tone, which is what makes it one second long.
constexpr int k_cdda_rate = 44100;
constexpr int k_cdda_hz = 660;

void usage() {
    std::fprintf(stderr,
                 "usage: vandrel_mkmedia [--movie ISO_FILE RAW_FILE] [--cdda PCM_FILE]\n"
                 "  --movie writes the movie stream: ISO_FILE as the file system holds it (2,048 bytes\n"
                 "          a sector), RAW_FILE as Mode 2 sectors of 2,336 bytes for vandrel_mkdisc --stream.\n"
                 "  --cdda  writes one second of a %d Hz tone as a CD audio track.\n",
                 k_cdda_hz);
}

bool write_cdda(const std::string& path, std::string* error) {
    // The fade is a fiftieth of a second, 882 samples at each end, so the tone does not start or
    // stop with a click.
    const std::vector<int16_t> mono = tone_samples(k_cdda_rate, k_cdda_hz, k_cdda_rate, 14000, k_cdda_rate / 50);
    std::vector<int16_t> stereo;
    // Each mono sample is written twice, as left and right.
    for (int16_t s : mono) stereo.insert(stereo.end(), {s, s});
    // The size is in bytes, two a sample: 44,100 stereo pairs make 176,400 bytes, exactly 75 audio
    // sectors of 2,352.
    if (platform_write_file_atomic(path.c_str(), stereo.data(), stereo.size() * 2)) return true;
    *error = "cannot write " + path;
    return false;
}

}  // namespace

// Exit codes are 0 for success, 1 for a file that could not be written and 2 for wrong arguments.
int main(int argc, char** argv) {
    std::string movie_iso, movie_raw, cdda;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option with too few values after it fails this test and ends in the usage text. A
        // repeated option overrides the earlier one.
        if (arg == "--movie" && i + 2 < argc) {
            movie_iso = argv[++i];
            movie_raw = argv[++i];
        } else if (arg == "--cdda" && i + 1 < argc) {
            cdda = argv[++i];
        } else {
            usage();
            return 2;
        }
    }
    // --movie sets both of its paths together, so testing one is enough.
    if (movie_iso.empty() && cdda.empty()) {
        usage();
        return 2;
    }
    std::string error;
    if (!movie_iso.empty()) {
        const std::vector<MovieSector> stream = movie_build_stream(MovieSpec{});
        if (!movie_write_stream(stream, movie_iso, movie_raw, &error)) {
            std::fprintf(stderr, "vandrel_mkmedia: %s\n", error.c_str());
            return 1;
        }
    }
    // Runs after the movie, so a failure here leaves the movie files already written.
    if (!cdda.empty() && !write_cdda(cdda, &error)) {
        std::fprintf(stderr, "vandrel_mkmedia: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
