#include <unistd.h>

#include <string>

#include "gpu/gpu_regs.h"
#include "tests/gpu/ws_fixture.h"
#include "tests/testkit/address_space.h"
#include "tests/testkit/temp_dir.h"

using Census = WsTest;

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    return out;
}

const char* const k_header = "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged";

}  // namespace

// Runs first: nothing has been drawn in this process yet.
TEST_F(Census, NothingRecordedDumpsNothing) {
    TempDir dir;
    EXPECT_EQ(gpu_ws_census_dump(0, 0xFFFFFFFFu, dir.file("c.csv").c_str()), 0);
    EXPECT_FALSE(file_exists(dir.file("c.csv")));
}

// A ring that cannot be had switches recording off, with a line saying so.
// Run in a process of its own, whose ring was never mapped.
TEST_F(Census, WithoutMemoryForTheRingRecordingGoesOff) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!limit_address_space(size_t{16} << 20)) std::_Exit(3);
            gp0({0x20000000u, 0x00050010u, 0x0005FFF0u, 0x00200030u});  // a triangle
            std::_Exit(ws_census_on == 0 && gpu_ws_census_seq() == 0 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "widescreen census: no memory for its ring; recording is off");
    GTEST_FLAG_SET(death_test_style, "fast");
}

TEST_F(Census, DrawingPacketsAreRecordedWithTheirFacts) {
    TempDir dir;
    frame(77);
    psx_write_half(0x1F800176u, 0xFFF0);  // camera X -16
    psx_write_half(0x1F800186u, 40);
    draw_area(16, 0, 300, 239);
    const uint64_t before = gpu_ws_census_seq();
    gpu_set_gp0_source(0x80012340u);
    gp0({0x28000000u, 0x00050010u, 0x0005FFF0u, 0x00200030u, 0x00200020u});  // quad: X 16, -16, 48, 32
    gpu_set_gp0_source(0xFFFFFFFFu);
    gp0({0x40000000u, 0x00070009u, 0x00300100u});  // line from (9, 7)
    gp0({0x02000000u, 0, 0x00010001u, 0xE1000000u, 0x80000000u, 0, 0, 0x00010001u});  // fill, env, copy
    EXPECT_EQ(gpu_ws_census_seq(), before + 2);

    ASSERT_EQ(gpu_ws_census_dump(77, 77, dir.file("c.csv").c_str()), 2);
    const auto rows = lines(read_file(dir.file("c.csv")));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], k_header);
    EXPECT_EQ(rows[1], "77,0x80012340,-16,40,16,5,-16,48,16,0x28,0");
    EXPECT_EQ(rows[2], "77,0xFFFFFFFF,-16,40,9,7,9,9,16,0x40,0");

    EXPECT_EQ(gpu_ws_census_dump(100, 99, dir.file("empty.csv").c_str()), 0);
    EXPECT_EQ(lines(read_file(dir.file("empty.csv"))), std::vector<std::string>{k_header});
    EXPECT_EQ(gpu_ws_census_dump(0, 100, dir.file("missing/c.csv").c_str()), -1);

    // A name that is a hard link to a file elsewhere gets a file of its own.
    TempDir elsewhere;
    ASSERT_TRUE(write_file(elsewhere.file("keep.txt"), "keep"));
    ASSERT_EQ(link(elsewhere.file("keep.txt").c_str(), dir.file("linked.csv").c_str()), 0);
    ASSERT_EQ(gpu_ws_census_dump(77, 77, dir.file("linked.csv").c_str()), 2);
    EXPECT_EQ(read_file(elsewhere.file("keep.txt")), "keep");
    EXPECT_EQ(lines(read_file(dir.file("linked.csv"))).size(), 3u);
}

TEST_F(Census, SwitchedOffRecordsNothing) {
    EXPECT_EQ(gpu_ws_census_set(0), 0);
    const uint64_t before = gpu_ws_census_seq();
    gp0({0x40000000u, 0, 0x00100010u});
    EXPECT_EQ(gpu_ws_census_seq(), before);
    EXPECT_EQ(gpu_ws_census_set(5), 1);
    gp0({0x40000000u, 0, 0x00100010u});
    EXPECT_EQ(gpu_ws_census_seq(), before + 1);
}

TEST_F(Census, TheRingKeepsTheNewestRecords) {
    TempDir dir;
    constexpr uint64_t k_ring = 2097152;
    gp0_cmd_buf[0] = 0x40000000u;
    gp0_cmd_buf[1] = gp0_cmd_buf[2] = 0;
    // Fill exactly one ring past a known start: the first of these is overwritten.
    const uint64_t start = gpu_ws_census_seq();
    frame(900001);
    ws_census_record();
    frame(900002);
    ws_census_record();
    frame(900003);
    for (uint64_t i = 2; i <= k_ring; i++) ws_census_record();
    EXPECT_EQ(gpu_ws_census_seq(), start + k_ring + 1);
    EXPECT_EQ(gpu_ws_census_dump(900001, 900002, dir.file("c.csv").c_str()), 1);
    EXPECT_EQ(lines(read_file(dir.file("c.csv"))).at(1).substr(0, 7), "900002,");
}
