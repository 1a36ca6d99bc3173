// Painting on palettized images, shared by the bitmaps and the animation. Indices are
// ramp * 32 + shade: eight colour ramps of 32 shades each.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/sample/sample_random.h"

struct Image {
    uint32_t width;
    uint32_t height;
    std::vector<uint8_t> pixels; // palette indices, top row first
};

struct Box {
    uint32_t x, y, w, h;
};

uint8_t shade(uint32_t ramp, uint32_t level);
void fill(Image& image, const Box& box, uint8_t index);
void panel(Image& image, const Box& box, uint32_t ramp, uint32_t level);
// A vertical gradient over the whole image, ordered-dithered between neighbouring shades;
// offset scrolls it by that many rows.
void gradient(Image& image, uint32_t ramp, uint32_t from, uint32_t to, uint32_t offset = 0);
// A soft light: shades falling off with the squared distance from its centre.
void light(Image& image, int32_t cx, int32_t cy, int32_t radius, uint32_t ramp);
void texture(Image& image, Rng& rng, const Box& box, uint32_t ramp);
// Letters box with text wrapped to its width; double-byte characters are wider.
void letter(Image& image, const Box& box, const std::string& text, uint8_t ink);
