// The demo movie's pictures, drawn with integer arithmetic only (so the disc
// is the same on every host): a sky gradient, a sun that crosses it, a
// ground in bands that scroll and one lamp per frame shown so far.
#pragma once
#include "tools/mediamaker/mdec_encode.h"

constexpr int k_demo_movie_width = 128;
constexpr int k_demo_movie_height = 96;

RgbPicture demo_movie_picture(int frame, int frames);
