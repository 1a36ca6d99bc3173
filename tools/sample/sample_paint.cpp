// Painting on palettized images: ordered-dithered gradients, panels, lights, texture, and
// glyphs drawn as strokes chosen by the character code.
#include <string>

#include "tools/sample/sample_paint.h"

namespace {

// Paints by writing palette indices straight into the image, each call covering what was there, so
// callers must paint from back to front. Colours chosen by ramp and level go through shade. The
// gradient and the light compute levels in sixteenths of a shade and add a threshold from this 4
// by 4 table before dividing, which spreads the fraction over neighbouring pixels. Whatever falls
// outside the image is skipped.
const uint8_t bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// A glyph as a few strokes picked by the character code, so a character always looks the same.
void glyph(Image& image, uint32_t code, uint32_t x0, uint32_t y0, uint32_t w, uint8_t ink) {
    // The generator is seeded from the code alone, so neither the position nor earlier drawing
    // affects the shape.
    Rng rng = rng_derive(code, 77);
    for (uint32_t strokes = 3 + rng_below(rng, 4); strokes > 0; strokes--) {
        bool across = rng_chance(rng, 50);
        uint32_t span = across ? w : 12;
        uint32_t at = 1 + rng_below(rng, across ? 10 : w - 2);
        uint32_t from = rng_below(rng, span / 2);
        // A stroke is at least two pixels long and ends within its span. As from lies in the lower
        // half, the bound stays positive: with w = 7, from is at most 2 and at least 3 remain.
        uint32_t to = from + 2 + rng_below(rng, span - from - 2);
        for (uint32_t i = from; i < to; i++) {
            uint32_t x = x0 + (across ? i : at);
            uint32_t y = y0 + (across ? at : i);
            if (x < image.width && y < image.height) image.pixels[y * image.width + x] = ink;
        }
    }
}

} // namespace

uint8_t shade(uint32_t ramp, uint32_t level) {
    // The limit keeps a bright level from running into the next ramp: ramp 2 with level 40 gives
    // 64 + 31 = 95.
    return static_cast<uint8_t>(ramp * 32 + (level > 31 ? 31 : level));
}

void fill(Image& image, const Box& box, uint8_t index) {
    for (uint32_t y = box.y; y < box.y + box.h && y < image.height; y++)
        for (uint32_t x = box.x; x < box.x + box.w && x < image.width; x++)
            image.pixels[y * image.width + x] = index;
}

void panel(Image& image, const Box& box, uint32_t ramp, uint32_t level) {
    fill(image, box, shade(ramp, level + 6));
    // Leaves a one-pixel border six shades higher. The box must be at least 2 by 2, as the sizes
    // are unsigned.
    fill(image, {box.x + 1, box.y + 1, box.w - 2, box.h - 2}, shade(ramp, level));
}

void gradient(Image& image, uint32_t ramp, uint32_t from, uint32_t to, uint32_t offset) {
    for (uint32_t y = 0; y < image.height; y++) {
        uint32_t row = (y + offset) % image.height;
        // From 4 to 8 over 100 rows, row 50 gives (3200 + 6400) / 100 = 96, which is level 6. A
        // value of 100 would put a quarter of the pixels on shade 7 and the rest on 6.
        uint32_t level16 = (from * 16 * (image.height - row) + to * 16 * row) / image.height;
        for (uint32_t x = 0; x < image.width; x++)
            image.pixels[y * image.width + x] = shade(ramp, (level16 + bayer[y & 3][x & 3]) / 16);
    }
}

void light(Image& image, int32_t cx, int32_t cy, int32_t radius, uint32_t ramp) {
    int64_t r2 = static_cast<int64_t>(radius) * radius;
    for (int32_t y = cy - radius; y <= cy + radius; y++) {
        if (y < 0 || y >= static_cast<int32_t>(image.height)) continue;
        for (int32_t x = cx - radius; x <= cx + radius; x++) {
            if (x < 0 || x >= static_cast<int32_t>(image.width)) continue;
            int64_t d2 =
                static_cast<int64_t>(x - cx) * (x - cx) + static_cast<int64_t>(y - cy) * (y - cy);
            // Also covers a radius of zero, where the division below would otherwise be by zero.
            if (d2 >= r2) continue;
            const int64_t top = static_cast<int64_t>(31) * 16;
            // At half the radius a quarter of the light is lost: 496 - 124 = 372, or level 23.25.
            uint32_t level16 = static_cast<uint32_t>(top - top * d2 / r2);
            image.pixels[static_cast<size_t>(y) * image.width + x] =
                shade(ramp, (level16 + bayer[y & 3][x & 3]) / 16);
        }
    }
}

void texture(Image& image, Rng& rng, const Box& box, uint32_t ramp) {
    for (uint32_t y = box.y; y < box.y + box.h && y < image.height; y++)
        for (uint32_t x = box.x; x < box.x + box.w && x < image.width; x++)
            image.pixels[y * image.width + x] =
                shade(ramp, 10 + rng_below(rng, 4) + ((x / 8 + y / 8) & 1) * 3);
}

void letter(Image& image, const Box& box, const std::string& text, uint8_t ink) {
    uint32_t x = box.x + 4;
    uint32_t y = box.y + 3;
    for (size_t i = 0; i < text.size(); i++) {
        uint8_t byte = static_cast<uint8_t>(text[i]);
        uint32_t code = byte;
        uint32_t w = 7;
        // A byte in this range joins the next one into a single code and moves i past it. At the
        // very end of the text it is drawn as a character of its own.
        if (byte >= 0x81 && byte <= 0x9F && i + 1 < text.size()) {
            code = (code << 8) | static_cast<uint8_t>(text[++i]);
            w = 12;
        }
        if (x + w + 4 > box.x + box.w) {
            x = box.x + 4;
            y += 14;
        }
        // Text that no longer fits the height of the box is dropped.
        if (y + 12 + 3 > box.y + box.h) return;
        if (code != ' ') glyph(image, code, x, y, w, ink);
        x += w + 1;
    }
}
