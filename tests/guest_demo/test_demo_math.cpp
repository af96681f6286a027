#include <gtest/gtest.h>

#include <cstdlib>

extern "C" {
#include "demo/demo_math.h"
}

TEST(DemoMath, SineHasTheSymmetriesOfATurn) {
    EXPECT_EQ(demo_sin(0), 0);
    EXPECT_EQ(demo_sin(64), 4096);
    EXPECT_EQ(demo_sin(128), 0);
    EXPECT_EQ(demo_sin(192), -4096);
    for (unsigned a = 0; a < 256; a++) {
        SCOPED_TRACE(a);
        EXPECT_EQ(demo_sin(a + 128), -demo_sin(a));
        EXPECT_EQ(demo_sin(128 - a), demo_sin(a));
        EXPECT_EQ(demo_cos(a), demo_sin(a + 64));
        EXPECT_EQ(demo_sin(a + 256), demo_sin(a));
    }
}

// The matrix must stay a proper rotation at every angle: a sign slip would
// mirror the object and turn its faces' winding (and so its culling) around.
TEST(DemoMath, RotationIsOrthonormalAndKeepsHandedness) {
    for (unsigned ax = 0; ax < 256; ax += 7) {
        for (unsigned ay = 0; ay < 256; ay += 5) {
            SCOPED_TRACE(testing::Message() << "ax " << ax << " ay " << ay);
            DemoMatrix r;
            demo_rotation(ax, ay, &r);
            long long m[3][3];
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) m[i][j] = r.m[i][j];
            for (int i = 0; i < 3; i++) {
                for (int j = 0; j < 3; j++) {
                    long long dot = m[i][0] * m[j][0] + m[i][1] * m[j][1] + m[i][2] * m[j][2];
                    long long want = i == j ? 4096LL * 4096 : 0;
                    EXPECT_LT(std::llabs(dot - want), 4096LL * 24) << "rows " << i << ", " << j;
                }
            }
            long long det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                            m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                            m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
            EXPECT_GT(det, 0);
        }
    }
}

TEST(DemoMath, RotationTurnsTheAxesTheRightWay) {
    DemoMatrix r;
    demo_rotation(0, 64, &r);  // a quarter turn about Y takes +Z to +X
    EXPECT_EQ(r.m[0][2], 4096);
    EXPECT_EQ(r.m[2][0], -4096);
    demo_rotation(64, 0, &r);  // a quarter turn about X takes +Y to +Z
    EXPECT_EQ(r.m[2][1], 4096);
    EXPECT_EQ(r.m[1][2], -4096);
}
