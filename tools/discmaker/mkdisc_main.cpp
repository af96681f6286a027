// vandrel_mkdisc: makes a raw Mode 2 disc image with a cue sheet, for test
// fixtures and the demo disc.
#include "tools/discmaker/chd_writer.h"
#include "tools/discmaker/disc_maker.h"
#include "platform/value_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: vandrel_mkdisc --out DIR/STEM (--iso IMAGE | --from-dir DIR [--volume-id ID])\n"
                 "                      [--stream NAME=RAW]... [--single-file] [--pregap FRAMES] [--audio PCM]...\n"
                 "                      [--chd CODEC]\n"
                 "  --stream writes the sectors of file NAME of the image from RAW: Mode 2 sectors of\n"
                 "           2,336 bytes (subheader twice, then Form 1 or Form 2 user data).\n"
                 "  --pregap sets the stored pregap of the audio tracks that follow it (default 150).\n"
                 "  PCM is raw 16-bit little-endian stereo at 44.1 kHz.\n"
                 "  --chd also writes DIR/STEM.chd with CODEC none, cdzl, cdlz, cdzs or cdfl.\n");
}

// Fails on empty text, on trailing characters and on values above 450000, and leaves *out
// untouched then. A text of "-1" wraps in strtoul to a huge value and so fails the limit as well.
bool parse_frames(const char* text, uint32_t* out) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (!*text || *end || v > 450000) return false;
    *out = uint32_t(v);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    DiscMakerSpec spec;
    std::string from_dir, volume_id;
    // Running setting: --audio copies the value it finds at that moment. With "--audio a --pregap
    // 0 --audio b", track a keeps 150 and track b gets 0.
    uint32_t pregap = 150;
    bool make_chd = false;
    ChdWriterCodec codec = ChdWriterCodec::cdzl;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but stands last matches no branch below and ends in the
        // usage text with exit code 2.
        const bool has_value = i + 1 < argc;
        if (arg == "--single-file") {
            spec.single_file = true;
        } else if (arg == "--out" && has_value) {
            spec.out_stem = argv[++i];
        } else if (arg == "--iso" && has_value) {
            spec.iso_path = argv[++i];
        } else if (arg == "--from-dir" && has_value) {
            from_dir = argv[++i];
        } else if (arg == "--volume-id" && has_value) {
            volume_id = argv[++i];
        } else if (arg == "--pregap" && has_value) {
            if (!parse_frames(argv[++i], &pregap)) {
                // The index has already moved on to the value, so argv[i] is the rejected text and
                // not the option.
                std::fprintf(stderr, "vandrel_mkdisc: bad pregap %s\n", value_quote(argv[i]).c_str());
                return 2;
            }
        } else if (arg == "--chd" && has_value) {
            make_chd = true;
            if (!chd_writer_codec_from_name(argv[++i], &codec)) {
                std::fprintf(stderr, "vandrel_mkdisc: unknown CHD codec %s\n", value_quote(argv[i]).c_str());
                return 2;
            }
        } else if (arg == "--stream" && has_value) {
            const std::string value = argv[++i];
            // The split is at the first '=', so RAW may hold more of them but NAME may not:
            // "A=b=c" gives A and b=c. An empty half on either side is refused.
            const size_t eq = value.find('=');
            if (eq == std::string::npos || eq == 0 || eq + 1 == value.size()) {
                std::fprintf(stderr, "vandrel_mkdisc: --stream wants NAME=RAW, not %s\n", value_quote(value).c_str());
                return 2;
            }
            spec.streams.push_back(DiscMakerStream{value.substr(0, eq), value.substr(eq + 1)});
        } else if (arg == "--audio" && has_value) {
            spec.audio.push_back(DiscMakerAudioTrack{argv[++i], pregap});
        } else {
            usage();
            return 2;
        }
    }
    // The two emptiness tests are equal when both image sources are given or neither is; exactly
    // one must be.
    if (spec.out_stem.empty() || spec.iso_path.empty() == from_dir.empty()) {
        usage();
        return 2;
    }
    std::string error;
    if (!from_dir.empty()) {
        // The folder's image goes beside the output under the same stem and is not removed here
        // afterwards. It must exist before discmaker_build, which takes it as its data track.
        spec.iso_path = spec.out_stem + ".iso";
        if (!discmaker_make_iso(from_dir, volume_id, spec.iso_path, &error)) {
            std::fprintf(stderr, "vandrel_mkdisc: %s\n", error.c_str());
            return 1;
        }
    }
    if (!discmaker_build(spec, &error)) {
        std::fprintf(stderr, "vandrel_mkdisc: %s\n", error.c_str());
        return 1;
    }
    // Runs last because it reads the cue sheet that discmaker_build has just written. Failures of
    // the work itself exit with 1, a wrong command line with 2.
    if (make_chd && !chd_write_from_cue(spec.out_stem + ".cue", spec.out_stem + ".chd", codec, &error)) {
        std::fprintf(stderr, "vandrel_mkdisc: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
