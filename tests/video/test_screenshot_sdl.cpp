// Screenshots of the software presenter, on SDL's software renderer over the
// dummy video driver.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Each test file keeps its own copy of the decoder.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "tests/testkit/small_tmpfs.h"
#include "tests/testkit/temp_dir.h"
#include "video/present_shot.h"

namespace {

struct SdlCanvas {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    SdlCanvas(int w, int h) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        SDL_Init(0);
        surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    }
    ~SdlCanvas() {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_FreeSurface(surface);
        SDL_Quit();
    }
};

}  // namespace

TEST(PresentShotSdl, WritesWhatTheRendererShowsAtTheTakenPath) {
    TempDir dir;
    SdlCanvas canvas(64, 48);
    ASSERT_NE(canvas.renderer, nullptr) << SDL_GetError();
    SDL_SetRenderDrawColor(canvas.renderer, 0, 0, 0, 255);
    SDL_RenderClear(canvas.renderer);
    SDL_SetRenderDrawColor(canvas.renderer, 200, 40, 10, 255);
    SDL_Rect r{10, 5, 20, 10};
    SDL_RenderFillRect(canvas.renderer, &r);

    EXPECT_EQ(present_shot_capture_sdl(canvas.renderer), 0);  // nothing requested
    const uint32_t seq = present_shot_seq();
    ASSERT_EQ(present_shot_request(dir.file("ignored.png").c_str()), 1);
    ASSERT_EQ(present_shot_request(dir.file("shot.png").c_str()), 1);
    ASSERT_EQ(present_shot_capture_sdl(canvas.renderer), 1);
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 1);
    EXPECT_FALSE(file_exists(dir.file("ignored.png")));

    int w = 0, h = 0, n = 0;
    stbi_uc* px = stbi_load(dir.file("shot.png").c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 48);
    auto at = [&](int x, int y) { return px + (size_t(y) * 64 + x) * 3; };
    EXPECT_EQ(at(15, 10)[0], 200);
    EXPECT_EQ(at(15, 10)[1], 40);
    EXPECT_EQ(at(15, 10)[2], 10);
    EXPECT_EQ(at(0, 0)[0], 0);
    stbi_image_free(px);
}

// A shot that cannot be written (a folder that is not there, a full disk)
// still completes its request, as failed, with a line that names the file and
// the error; nothing of it stays on the full disk.
TEST(PresentShotSdl, UnwritablePathStillCompletesTheRequestAsFailed) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("full"));
    SmallTmpfs disk(dir.file("full"), "64k");
    SdlCanvas canvas(8, 8);
    ASSERT_NE(canvas.renderer, nullptr) << SDL_GetError();
    struct Case {
        std::string path;
        const char* error;
    };
    std::vector<Case> cases = {{dir.file("missing/dir/shot.png"), "No such file or directory"}};
    // The full disk needs a tmpfs of its own (root); the missing folder does not.
    if (disk.mounted()) {
        ASSERT_TRUE(disk.fill("filler"));
        cases.push_back({dir.file("full/shot.png"), "No space left on device"});
    } else if (std::getenv("CI")) {
        ADD_FAILURE() << "cannot mount a tmpfs: " << disk.error();
    }
    for (const Case& c : cases) {
        const uint32_t seq = present_shot_seq();
        ASSERT_EQ(present_shot_request(c.path.c_str()), 1);
        testing::internal::CaptureStderr();
        ASSERT_EQ(present_shot_capture_sdl(canvas.renderer), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "vandrel: screenshot not written to " + c.path + ": " + c.error + "\n");
        EXPECT_EQ(present_shot_seq(), seq + 1);
        EXPECT_EQ(present_shot_ok(), 0);
    }
    if (!disk.mounted()) return;
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("full"))) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"filler"});
}
