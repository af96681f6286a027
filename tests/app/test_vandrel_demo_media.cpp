// The demo's movie, CD audio and memory-card save through the real program:
// the movie's pictures decoded by the MDEC into VRAM and its XA sound decoded
// by the drive, movie skipping with the audio gate, the save written through
// to the card file and read back after a restart, load acceleration during
// the demo's disc reads, the float shadow beside the mix, and the XA and CD
// audio in what SDL's file audio driver was handed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>

#include "devices/memcard.h"
#include "disc/crc32.h"
#include "guest/demo/demo_card.h"
#include "guest/demo/demo_movie.h"
#include "guest/demo/movie_format.h"
#include "mods/mod_packages.h"
#include "tests/app/demo_debug_run.h"
#include "tests/app/xvfb_display.h"
#include "tools/mediamaker/demo_pictures.h"

namespace {

// What the MDEC gave back for the movie's pictures, as the demo stirs the
// words together, and the CRC-32 of the VRAM rectangle that holds the last
// picture. Both follow the pictures and the encoder of tools/mediamaker.
constexpr uint32_t k_movie_checksum = 0x6A6E9A54u;
constexpr uint32_t k_movie_picture_crc32 = 0x2AFBD8D8u;
// The XA sound's frame count at 44.1 kHz for one mono 37.8 kHz sector.
constexpr long long k_xa_frames_per_sector = 4704;
constexpr int k_fade_frames = 1764;  // the audio gate's 40 ms fade

const std::vector<std::string> k_headless = {"--game", DEMO_GAME_TOML, "--headless"};

// The movie's sectors as the disc holds them: its data sectors and its XA ones.
struct MovieLayout {
    int frames = 0;
    long long data_sectors = 0, xa_sectors = 0;
};
MovieLayout movie_layout() {
    const std::string raw = read_file(DEMO_MOVIE_RAW);
    MovieLayout m;
    for (size_t at = 0; at + 2336 <= raw.size(); at += 2336) {
        const uint8_t submode = uint8_t(raw[at + 2]);
        if (submode == MOVIE_SUBMODE_AUDIO) {
            ++m.xa_sectors;
            continue;
        }
        ++m.data_sectors;
        MovieHeader h;
        std::memcpy(&h, raw.data() + at + 8, sizeof h);
        if (h.magic == MOVIE_MAGIC) m.frames = h.frames;
    }
    return m;
}

// VRAM words of a rectangle (at most 128 x 128) through the server.
std::vector<uint16_t> vram_rect(const DemoDebugRun& run, int x, int y, int w, int h) {
    const std::string reply = run.ask("vram_peek", "\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
                                                       ",\"w\":" + std::to_string(w) + ",\"h\":" + std::to_string(h));
    std::string hex = reply_member(reply, "hex");
    hex = hex.size() >= 2 ? hex.substr(1, hex.size() - 2) : "";
    std::vector<uint16_t> words;
    for (size_t i = 0; i + 4 <= hex.size(); i += 4) words.push_back(uint16_t(std::stoul(hex.substr(i, 4), nullptr, 16)));
    return words;
}

// The entries of a listing reply, one text each.
std::vector<std::string> entries_of(const std::string& reply) {
    std::vector<std::string> out;
    size_t at = reply.find("\"entries\":[");
    if (at == std::string::npos) at = reply.find("\"events\":[");
    if (at == std::string::npos) return out;
    for (at = reply.find('{', at); at != std::string::npos; at = reply.find('{', at + 1)) {
        const size_t end = reply.find('}', at);
        if (end == std::string::npos) break;
        out.push_back(reply.substr(at, end - at + 1));
        at = end;
    }
    return out;
}

class VandrelDemoMedia : public ::testing::Test {
protected:
#ifdef DEMO_MODS_DIR
    void install_mod(const char* name, const char* feature) {
        VandrelV4::ModPackageManager catalogue(fs::path(v.inst()) / "mods");
        std::string id, version, error;
        ASSERT_TRUE(catalogue.install_archive(fs::path(DEMO_MODS_DIR) / (std::string(name) + ".zip"), &id, &version,
                                              &error))
            << error;
        ASSERT_TRUE(catalogue.scan(&error)) << error;
        ASSERT_TRUE(catalogue.set_feature_enabled(id, feature, true, &error)) << error;
        ASSERT_TRUE(catalogue.save_state(&error)) << error;
    }
#endif
    // A window run's settings: the software renderer in a small window.
    void window_settings() {
        fs::create_directories(v.inst() + "/assets");
        fs::copy_file(VANDREL_ICON, v.inst() + "/assets/vandrel.png");
        write_file(v.in_inst("settings.toml"),
                   "[video]\nrenderer = \"software\"\nwindow_width = 640\nantialiasing = false\nsupersampling = 1\n");
    }
    std::string script(const std::string& text) {
        const std::string path = v.logs() + "/script.txt";
        write_file(path, text);
        return path;
    }
    VandrelInstall v;
};

// The movie plays at the demo's start: every picture's input goes to the
// MDEC by DMA and its pixels come back by DMA into VRAM, the decoder's trace
// ring records each step, and the XA sectors of the stream reach the sound
// chip's CD input through the drive's decoder.
TEST_F(VandrelDemoMedia, TheMoviesPicturesComeFromTheMdecAndItsSoundFromTheDrive) {
    const MovieLayout layout = movie_layout();
    ASSERT_GT(layout.frames, 3);
    DemoDebugRun run(v, k_headless, {"PSX_EXIT_HALT=1"});
    ASSERT_NE(run.port(), 0);
    ASSERT_TRUE(run.wait_for_halt());

    const std::vector<uint32_t> movie = run.result_words(offsetof(DemoResults, movie_frames), 4);
    ASSERT_EQ(movie.size(), 4u);
    EXPECT_EQ(run.result(offsetof(DemoResults, error)), 0u);
    EXPECT_EQ(movie[0], uint32_t(layout.frames));
    EXPECT_EQ(movie[1], uint32_t(layout.data_sectors)) << "every data sector of the stream was taken";
    EXPECT_EQ(movie[2], k_movie_checksum);

    const int w = k_demo_movie_width, h = k_demo_movie_height;
    const int x0 = int(DEMO_MOVIE_SCREEN_X) + (320 - w) / 2, y0 = int(DEMO_MOVIE_SCREEN_Y) + (240 - h) / 2;
    const std::vector<uint16_t> picture = vram_rect(run, x0, y0, w, h);
    ASSERT_EQ(picture.size(), size_t(w * h));
    EXPECT_EQ(crc32_compute(picture.data(), picture.size() * 2), k_movie_picture_crc32);
    // It is the movie's last picture as drawn, within the coding's error.
    const RgbPicture drawn = demo_movie_picture(layout.frames - 1, layout.frames);
    double error = 0;
    for (size_t i = 0; i < picture.size(); ++i)
        for (int c = 0; c < 3; ++c)
            error += std::abs(std::min(31, (drawn.rgb[i * 3 + size_t(c)] + 4) >> 3) - ((picture[i] >> (5 * c)) & 31));
    EXPECT_LT(error / double(picture.size() * 3), 0.4);

    const std::string mdec = run.ask("mdec_state");
    EXPECT_EQ(reply_number(mdec, "decode_macroblocks"), (w / 16) * (h / 16)) << mdec;
    EXPECT_EQ(reply_number(mdec, "decode_stop_reason"), 1);
    EXPECT_EQ(reply_number(mdec, "dma_out_words"), w * h / 2);
    const std::string fmv = run.ask("fmv_state");
    EXPECT_EQ(reply_number(fmv, "mdec_decode_count"), layout.frames);
    // The game.toml in use, and the lengths table it names as a guest address.
    EXPECT_EQ(reply_member(fmv, "config_path"), "\"" DEMO_GAME_TOML "\"") << fmv;
    EXPECT_EQ(reply_member(fmv, "fmv_skip_total_table"), "\"0x801F0100\"") << fmv;
    // The trace ring: every picture's decode, its input and output transfers.
    const std::string trace = run.ask("mdec_trace", "\"seq_lo\":\"0\",\"count\":4096");
    std::map<std::string, int> kinds;
    for (const std::string& e : entries_of(trace)) {
        const std::string kind = reply_member(e, "kind");
        ++kinds[kind];
        if (kind == "\"decode_done\"") {
            EXPECT_EQ(reply_number(e, "value"), (w / 16) * (h / 16)) << e;
        }
        if (kind == "\"dma_out_end\"") {
            EXPECT_EQ(reply_number(e, "value"), w * h / 2) << e;
        }
    }
    EXPECT_EQ(reply_number(trace, "total"), reply_number(trace, "emitted")) << trace.substr(0, 200);
    EXPECT_EQ(kinds["\"decode_done\""], layout.frames);
    EXPECT_EQ(kinds["\"dma_in_end\""], layout.frames);
    EXPECT_EQ(kinds["\"dma_out_end\""], layout.frames);
    EXPECT_EQ(kinds["\"output_drained\""], layout.frames);
    EXPECT_EQ(kinds["\"cmd_begin\""], layout.frames + 2) << "both tables, then the pictures";
    // Each XA sector's 4,032 samples at 37.8 kHz reached the CD input as 4,704 frames at 44.1 kHz.
    const std::string audio = run.ask("audio_stats");
    const size_t cd_in = audio.find("\"name\":\"cd_in\"");
    ASSERT_NE(cd_in, std::string::npos) << audio;
    EXPECT_EQ(reply_number(audio, "frames", cd_in), layout.xa_sectors * k_xa_frames_per_sector);
    EXPECT_GT(reply_number(audio, "audible", cd_in), 0);
}

#ifdef DEMO_MODS_DIR
// With the demo's movie-skip package the host shortens the movie through the
// lengths table of game.toml: the demo stops after the Part's end total, and
// the audio gate fades the sound out, holds it 8 frames more and fades it in.
TEST_F(VandrelDemoMedia, MovieSkippingShortensTheMovieAndTheAudioGateFadesAndHolds) {
    install_mod("demo-skip", "skip");
    DemoDebugRun run(v, k_headless, {"PSX_EXIT_HALT=1"});
    ASSERT_NE(run.port(), 0);
    ASSERT_TRUE(run.wait_for_halt());
    EXPECT_EQ(reply_number(run.ask("fmv_state"), "auto_skip_fmv"), 1);
    EXPECT_EQ(run.result(offsetof(DemoResults, movie_frames)), 3u) << "the end total written into the table";
    EXPECT_EQ(run.result(offsetof(DemoResults, error)), 0u);
    const std::string table = run.ask("mem_words", "\"addr\":\"0x801F0100\",\"count\":1");
    EXPECT_NE(table.find("\"0x00000003\""), std::string::npos) << table;

    const std::vector<std::string> events = entries_of(run.ask("audio_events", "\"count\":8192"));
    long long mute_frame = -1, unmute_frame = -1;
    for (const std::string& e : events) {
        const std::string kind = reply_member(e, "kind");
        if (kind == "\"MUTE\"" && mute_frame < 0) {
            EXPECT_EQ(reply_number(e, "a"), k_fade_frames) << e;
            EXPECT_EQ(reply_number(e, "b"), 0) << e;
            mute_frame = reply_number(e, "frame");
        } else if (kind == "\"UNMUTE\"" && mute_frame >= 0 && unmute_frame < 0) {
            EXPECT_EQ(reply_number(e, "a"), k_fade_frames) << e;
            unmute_frame = reply_number(e, "frame");
        }
    }
    ASSERT_GE(mute_frame, 0) << "the skip faded the sound out";
    ASSERT_GE(unmute_frame, 0) << "and faded it in again";
    EXPECT_GE(unmute_frame - mute_frame, 9) << "the skipping frames and eight more stay silent";
    const ChildRun r = run.finish();
    EXPECT_NE(r.out.find("vandrel: mod enabled automatic FMV skipping"), std::string::npos) << r.out;
}
#endif

// Triangle saves to card 1: the file on disk changes while the program still
// runs (the card writes through), the debug server's card readers show the
// two writes; after a restart the demo reads the save back at its start.
TEST_F(VandrelDemoMedia, ACardSaveIsWrittenThroughAndReadBackAfterARestart) {
    REQUIRE_XVFB_DISPLAY(display);
    window_settings();
    std::vector<uint8_t> formatted(MEMCARD_IMAGE_BYTES);
    memcard_format(formatted.data());
    const std::string card = v.in_inst("card1.mcd");
    ASSERT_TRUE(write_file(card, std::string(formatted.begin(), formatted.end())));
    {
        // Triangle (key A) held over frames 150 to 153; the run is closed once the save is seen.
        DemoDebugRun run(v, {"--game", DEMO_GAME_TOML},
                         {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy",
                          "VANDREL_TEST_SCRIPT=" + script("150 key down A\n153 key up A\n1200 quit\n")});
        ASSERT_NE(run.port(), 0);
        // The card file is rewritten in place after each sector write: wait
        // for the second one (the record) to be in it.
        std::string image;
        auto record_written = [&] {
            image = read_file(card);
            uint32_t magic = 0;
            if (image.size() == MEMCARD_IMAGE_BYTES) std::memcpy(&magic, image.data() + DEMO_CARD_SAVE_SECTOR * 128, 4);
            return magic == DEMO_SAVE_MAGIC;
        };
        for (int i = 0; i < 300 && !record_written(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(image.size(), size_t(MEMCARD_IMAGE_BYTES));
        // Only the directory entry and the save record changed.
        for (uint32_t s = 0; s < MEMCARD_SECTORS; ++s) {
            const bool changed = image.compare(s * 128, 128, std::string(formatted.begin() + s * 128,
                                                                         formatted.begin() + (s + 1) * 128)) != 0;
            EXPECT_EQ(changed, s == DEMO_CARD_DIR_SECTOR || s == DEMO_CARD_SAVE_SECTOR) << "sector " << s;
        }
        DemoSave save;
        std::memcpy(&save, image.data() + DEMO_CARD_SAVE_SECTOR * 128, sizeof save);
        EXPECT_EQ(save.magic, DEMO_SAVE_MAGIC);
        EXPECT_EQ(save.count, 1u);
        EXPECT_EQ(image.substr(DEMO_CARD_DIR_SECTOR * 128 + 10, 16), DEMO_CARD_FILE_NAME);
        // Wait for the second write's transaction to close, then read the log.
        std::string txns;
        for (int i = 0; i < 100; ++i) {
            txns = run.ask("card_txn_dump", "\"count\":16,\"slot\":0");
            if (reply_number(txns, "total_closed") >= 3) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        int writes = 0;
        for (const std::string& t : entries_of(txns))
            if (reply_member(t, "cmd") == "\"0x57\"") {
                ++writes;
                EXPECT_EQ(reply_member(t, "end_reason"), "\"success\"") << t;
                EXPECT_EQ(reply_number(t, "sector"), writes == 1 ? DEMO_CARD_DIR_SECTOR : DEMO_CARD_SAVE_SECTOR) << t;
            }
        EXPECT_EQ(writes, 2) << txns.substr(0, 600);
        EXPECT_EQ(reply_member(run.ask("mc_status"), "dirty"), "false") << "nothing waits to be written";
        EXPECT_GT(reply_number(run.ask("card_handoff"), "total"), 0);
        EXPECT_EQ(run.result(offsetof(DemoResults, card_saves)), 1u);
        EXPECT_EQ(run.result(offsetof(DemoResults, card_result)), 0x47u);
        EXPECT_EQ(run.finish().status, 0);
    }
    // What the card file holds when the program is gone is what the next start reads.
    const std::string image = read_file(card);
    ASSERT_EQ(image.size(), size_t(MEMCARD_IMAGE_BYTES));
    DemoSave stored;
    std::memcpy(&stored, image.data() + DEMO_CARD_SAVE_SECTOR * 128, sizeof stored);
    ASSERT_EQ(stored.magic, DEMO_SAVE_MAGIC);
    DemoDebugRun again(v, k_headless, {"PSX_EXIT_HALT=1"});
    ASSERT_NE(again.port(), 0);
    ASSERT_TRUE(again.wait_for_halt());
    EXPECT_EQ(again.result(offsetof(DemoResults, card_status)), DEMO_CARD_LOADED);
    EXPECT_EQ(again.result(offsetof(DemoResults, card_save_count)), stored.count);
    const std::string reads = again.ask("card_read_summary");
    std::vector<long long> sectors;
    for (const std::string& e : entries_of(reads)) sectors.push_back(reply_number(e, "sector"));
    EXPECT_EQ(sectors, (std::vector<long long>{DEMO_CARD_DIR_SECTOR, DEMO_CARD_SAVE_SECTOR})) << reads.substr(0, 600);
    const std::string dump = again.ask("card_buffer_dump", "\"offset\":" + std::to_string(DEMO_CARD_SAVE_SECTOR * 128) + ",\"len\":4");
    EXPECT_EQ(reply_member(dump, "hex"), "\"56445356\"") << dump;
}

#ifdef DEMO_MODS_DIR
// The demo's fast-loading package selects load acceleration: during the
// demo's disc reads the host runs frames accelerated and sends the sound to
// the discarding sink, with the gate's marks in the audio trace.
TEST_F(VandrelDemoMedia, LoadAccelerationEngagesDuringTheDemosDiscReads) {
    REQUIRE_XVFB_DISPLAY(display);
    window_settings();
    install_mod("demo-fastload", "fast-loading");
    DemoDebugRun run(v, {"--game", DEMO_GAME_TOML}, {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "PSX_EXIT_HALT=1"});
    ASSERT_NE(run.port(), 0);
    ASSERT_TRUE(run.wait_for_halt());
    const std::string turbo = run.ask("turbo_loads");
    EXPECT_EQ(reply_number(turbo, "enabled"), 1) << turbo;
    EXPECT_GT(reply_number(turbo, "turbo_frames"), 0) << turbo;
    EXPECT_GT(reply_number(run.ask("turbo_audio_sink"), "discarded_spu_frames"), 0);
    bool sink_on = false, sink_off = false;
    for (const std::string& e : entries_of(run.ask("audio_events", "\"count\":8192"))) {
        sink_on |= reply_member(e, "kind") == "\"MUTE\"" && reply_number(e, "a") == 0 && reply_number(e, "b") == 2;
        sink_off |= reply_member(e, "kind") == "\"UNMUTE\"" && reply_number(e, "a") == k_fade_frames &&
                    reply_number(e, "b") == 2;
    }
    EXPECT_TRUE(sink_on);
    EXPECT_TRUE(sink_off);
    // The guest saw nothing of it: the movie played whole.
    EXPECT_EQ(run.result(offsetof(DemoResults, movie_frames)), uint32_t(movie_layout().frames));
    const ChildRun r = run.finish();
    EXPECT_NE(r.out.find("vandrel: mod selected 4x load acceleration (0 release frames)"), std::string::npos) << r.out;
}
#endif

// [audio] spu_hq: the float shadow mixes beside the canonical mix and its
// verifier compares the two (the demo's XA and reverb keep it from taking over).
TEST_F(VandrelDemoMedia, TheFloatShadowRunsBesideTheMix) {
    write_file(v.in_inst("settings.toml"), "[audio]\nspu_hq = true\n");
    DemoDebugRun run(v, k_headless, {"PSX_EXIT_HALT=1"});
    ASSERT_NE(run.port(), 0);
    ASSERT_TRUE(run.wait_for_halt());
    const std::string shadow = run.ask("spu_shadow");
    EXPECT_EQ(reply_number(shadow, "enabled"), 1) << shadow;
    EXPECT_EQ(reply_number(shadow, "verified"), 0) << shadow;
    EXPECT_GT(std::strtod(reply_member(shadow, "last_ratio").c_str(), nullptr), 0.0) << "the verifier compared";
    const ChildRun r = run.finish();
    EXPECT_NE(r.out.find("vandrel: SPU float-shadow enabled (verified-enhancement)"), std::string::npos);
}

// Power of a tone relative to all the window's energy (about 1 for a pure tone).
double tone_share(const std::vector<int16_t>& mono, size_t from, size_t n, double hz, double rate) {
    const double w = 2 * M_PI * hz / rate, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0, energy = 0;
    for (size_t i = from; i < from + n; ++i) {
        const double s = mono[i] + c * s1 - s2;
        s2 = s1;
        s1 = s;
        energy += double(mono[i]) * mono[i];
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return energy > 0 ? power / (energy * double(n) / 2) : 0;
}

// The movie's XA tone, and after Circle the CD audio track's tone, are in
// what the audio device was handed (SDL's file driver writes it out).
TEST_F(VandrelDemoMedia, XaAndCdAudioReachTheSoundDevice) {
    REQUIRE_XVFB_DISPLAY(display);
    window_settings();
    const std::string raw = v.logs() + "/audio.raw";
    // Square (Z) keeps the demo playing; Circle (S) starts the CD audio track
    // once the tune is over.
    ChildProcess c = child_start(v.work(), v.logs(), v.exe(), {"--game", DEMO_GAME_TOML},
                                 {"DISPLAY=" + display, "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw,
                                  "VANDREL_AUDIO_TAPS=" + v.logs() + "/taps",
                                  "VANDREL_TEST_SCRIPT=" + script("130 key down Z\n133 key up Z\n250 key down S\n"
                                                                  "253 key up S\n330 quit\n")});
    const ChildRun r = child_finish(&c);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string host_tap = read_file(v.logs() + "/taps.host.wav");
    ASSERT_GT(host_tap.size(), 44u);
    uint32_t rate = 0;
    std::memcpy(&rate, host_tap.data() + 24, 4);
    const std::string bytes = read_file(raw);
    std::vector<int16_t> mono(bytes.size() / 4);
    for (size_t i = 0; i < mono.size(); ++i) {
        int16_t l, rr;
        std::memcpy(&l, bytes.data() + i * 4, 2);
        std::memcpy(&rr, bytes.data() + i * 4 + 2, 2);
        mono[i] = int16_t((l + rr) / 2);
    }
    // The best window for each tone, 50 ms each, in steps of 25 ms; the
    // device's rate correction may move a tone by a few hertz.
    const size_t n = rate / 20;
    auto best_share = [&](size_t from, double hz) {
        double best = 0;
        for (double f = hz * 0.98; f <= hz * 1.02; f += 2) best = std::max(best, tone_share(mono, from, n, f, rate));
        return best;
    };
    double xa = 0, cdda = 0;
    size_t xa_at = 0, cdda_at = 0;
    for (size_t from = 0; from + n <= mono.size(); from += n / 2) {
        const double a = best_share(from, 1500), b = best_share(from, 660);
        if (a > xa) xa = a, xa_at = from;
        if (b > cdda) cdda = b, cdda_at = from;
    }
    // Each tone carries most of its window's energy (the demo's tune still
    // sounds beside the CD audio track).
    EXPECT_GT(xa, 0.7) << "the movie's XA tone";
    EXPECT_GT(cdda, 0.4) << "the CD audio track's tone";
    EXPECT_LT(xa_at, cdda_at) << "the movie at the start, the track on Circle";
}

// A position in CD frames as a cue sheet writes it.
std::string msf_of(uint64_t frames) {
    char text[32];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu", static_cast<unsigned long long>(frames / 4500),
                  static_cast<unsigned long long>(frames / 75 % 60), static_cast<unsigned long long>(frames % 75));
    return text;
}

// The demo's disc through a sheet that skips track 2 and writes its marks
// out of place: each such line is named, and the drive reports the audio
// track as its track 2, which the demo plays on Circle.
TEST_F(VandrelDemoMedia, ASheetThatSkipsATrackNumberIsNamedAndItsAudioTrackPlays) {
    REQUIRE_XVFB_DISPLAY(display);
    window_settings();
    const std::string bin = (fs::path(DEMO_CUE).parent_path() / "demo.bin").string();
    const uint64_t frames = fs::file_size(bin) / 2352;
    const std::string end = msf_of(frames);
    ASSERT_GT(frames, 240u) << "the demo's audio track starts at 00:03:15";
    const std::string cue = v.in_work("skips.cue");
    ASSERT_TRUE(write_file(cue, "FILE \"" + bin + "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 02 00:00:10\n"
                                "    INDEX 01 00:00:00\n    INDEX 03 00:00:20\n    INDEX 02 00:00:30\n"
                                "    INDEX 02 00:00:40\n    INDEX 03 00:00:20\n    INDEX 03 00:01:20\n"
                                "  TRACK 03 AUDIO\n    INDEX 00 00:01:15\n    INDEX 01 00:03:15\n    INDEX 02 " + end +
                                "\n  TRACK 04 AUDIO\n    INDEX 01 " + end + "\n"));
    DemoDebugRun run(v, {"--game", DEMO_GAME_TOML, "--disc", cue},
                     {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy",
                      "VANDREL_TEST_SCRIPT=" + script("130 key down Z\n133 key up Z\n250 key down S\n253 key up S\n"
                                                      "1200 quit\n")});
    ASSERT_NE(run.port(), 0);
    for (int i = 0; i < 600 && run.result(offsetof(DemoResults, cdda_plays)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(run.result(offsetof(DemoResults, cdda_plays)), 1u);
    EXPECT_EQ(run.result(offsetof(DemoResults, cdda_status)), 0x82u) << "Play of track 2 answered playing";
    const ChildRun r = run.finish();
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string holds = "of its track file \"" + bin + "\", which holds " + std::to_string(frames) + " frames (" +
                              end + ")";
    EXPECT_TRUE(has_line(r.err, "vandrel: the cue sheet \"" + cue + "\": line 3: INDEX 02 00:00:10 of track 1 stands "
                                "before its INDEX 01; the line is not read; line 5: INDEX 03 00:00:20 of track 1 "
                                "follows its INDEX 01 (line 4) with no INDEX 02 between; the line is not read; line 7: "
                                "INDEX 02 00:00:40 of track 1 is given again (INDEX 02 00:00:30 at line 6); the line is "
                                "not read; line 8: INDEX 03 00:00:20 of track 1 does not come after its INDEX 02 at "
                                "00:00:30 (line 6); the line is not read; line 15: INDEX 01 " + end + " of track 4 starts at "
                                "the end " + holds + "; track 4 is left out; line 9: INDEX 03 00:01:20 of track 1 does "
                                "not come before INDEX 00 00:01:15 of track 3 (line 11); the line is not read; line 13: "
                                "INDEX 02 " + end + " of track 3 starts at the end " + holds + "; the line is not "
                                "read; line 10: \"  TRACK 03 AUDIO\" is the track after track 1 "
                                "(line 2), so the drive, which numbers its 2 tracks 1 to 2 in sheet order, reports it "
                                "as track 2"))
        << r.err;
}

}  // namespace
