// Common set-up of the GPU core tests: the recording backend in place of a
// renderer and a fresh power-on reset.
#pragma once
#include <gtest/gtest.h>

#include "gpu/gpu.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_render.h"
#include "tests/testkit/recording_backend.h"
#include "tests/testkit/spy.h"

class GpuCore : public ::testing::Test {
protected:
    void SetUp() override {
        gr_use_table(recording_backend());
        gpu_init();
        recording_clear();
        spy_clear();
    }
    void TearDown() override { gr_use_table(nullptr); }

    static void gp0(std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) gpu_write_gp0(w);
    }
};
