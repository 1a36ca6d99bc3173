// The opening animation: a header, a palette, a table of frame offsets and palettized frames of
// a scrolling sky with drifting lights and a rising panel, padded to its fixed size. The last
// stretch of frames shows the title card, which the translation letters anew in English.
#include <string>

#include "tools/sample/sample_content.h"
#include "tools/sample/sample_paint.h"

namespace {

constexpr uint32_t FRAME_WIDTH = 320;
constexpr uint32_t FRAME_HEIGHT = 240;
constexpr uint32_t HEADER_SIZE = 32;

Image frame(uint32_t t, uint32_t frames, const std::string* title) {
    Image image = {FRAME_WIDTH, FRAME_HEIGHT,
                   std::vector<uint8_t>(static_cast<size_t>(FRAME_WIDTH) * FRAME_HEIGHT)};
    gradient(image, 1, 4, 26, t * 2);
    for (uint32_t i = 0; i < 3; i++) {
        int32_t cx = static_cast<int32_t>((i * 131 + t * (3 + i)) % (FRAME_WIDTH + 80)) - 40;
        int32_t cy = static_cast<int32_t>(40 + i * 60 + (t * (i + 1)) % 20);
        light(image, cx, cy, 24 + static_cast<int32_t>(i) * 8, 6);
    }
    uint32_t rise = t * 2 < 80 ? t * 2 : 80;
    fill(image, {0, FRAME_HEIGHT - rise, FRAME_WIDTH, rise}, shade(3, 6));
    if (title && t >= frames - frames / 4) {
        Box box = {40, 90, 240, 48};
        panel(image, box, 5, 3);
        letter(image, box, *title, shade(5, 31));
    }
    return image;
}

} // namespace

ContentPair make_animation(uint64_t seed, uint32_t size) {
    const uint32_t frame_bytes = FRAME_WIDTH * FRAME_HEIGHT;
    // As many frames as fit after the header, the palette and a table entry per frame.
    uint32_t frames = (size - HEADER_SIZE - 1024 - 16) / (frame_bytes + 4);
    uint32_t first = (HEADER_SIZE + 1024 + frames * 4 + 15) & ~15u;

    Rng rng = rng_derive(seed, 0);
    std::string japanese;
    std::string english;
    text_japanese(rng, japanese, 4);
    text_english(rng, english, 5);

    ContentPair pair;
    for (int form = 0; form < 2; form++) {
        Bytes& out = form == 0 ? pair.original : pair.translated;
        out.reserve(size);
        for (char c : {'A', 'N', 'I', '1'})
            out.push_back(static_cast<uint8_t>(c));
        put_u32(out, frames);
        put_u16(out, FRAME_WIDTH);
        put_u16(out, FRAME_HEIGHT);
        put_u32(out, HEADER_SIZE);
        put_u32(out, HEADER_SIZE + 1024);
        put_u32(out, first);
        out.resize(HEADER_SIZE, 0);
        for (uint32_t ramp = 0; ramp < 8; ramp++)
            for (uint32_t level = 0; level < 32; level++) {
                out.push_back(static_cast<uint8_t>(level * (ramp * 29 % 8 + 1)));
                out.push_back(static_cast<uint8_t>(level * (ramp * 13 % 8 + 1)));
                out.push_back(static_cast<uint8_t>(level * (ramp * 7 % 8 + 1)));
                out.push_back(0);
            }
        for (uint32_t i = 0; i < frames; i++)
            put_u32(out, first + i * frame_bytes);
        out.resize(first, 0);
        for (uint32_t t = 0; t < frames; t++) {
            Image image = frame(t, frames, form == 0 ? &japanese : &english);
            out.insert(out.end(), image.pixels.begin(), image.pixels.end());
        }
        out.resize(size, 0);
    }
    return pair;
}
