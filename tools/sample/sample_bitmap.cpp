// Bitmaps: a palettized picture of dithered gradients, flat panels with borders, a patch of
// texture and, for images with text, a caption box. The translation clears the caption box
// and letters it anew in narrower Latin glyphs; every other pixel stays as it was.
#include <string>
#include <vector>

#include "tools/sample/sample_content.h"
#include "tools/sample/sample_paint.h"

namespace {

Bytes encode_bmp(const Image& image, const std::vector<uint8_t>& palette, uint32_t bits) {
    uint32_t row = (image.width * (bits / 8) + 3) & ~3u;
    uint32_t table = bits == 8 ? 1024 : 0;
    uint32_t offset = 14 + 40 + table;
    Bytes out;
    out.push_back('B');
    out.push_back('M');
    put_u32(out, offset + row * image.height);
    put_u32(out, 0);
    put_u32(out, offset);
    put_u32(out, 40);
    put_u32(out, image.width);
    put_u32(out, image.height);
    put_u16(out, 1);
    put_u16(out, bits);
    put_u32(out, 0);
    put_u32(out, row * image.height);
    put_u32(out, 2835);
    put_u32(out, 2835);
    put_u32(out, bits == 8 ? 256 : 0);
    put_u32(out, 0);
    if (bits == 8) out.insert(out.end(), palette.begin(), palette.end());
    for (uint32_t y = image.height; y-- > 0;) {
        size_t start = out.size();
        for (uint32_t x = 0; x < image.width; x++) {
            uint8_t index = image.pixels[y * image.width + x];
            if (bits == 8) {
                out.push_back(index);
            } else {
                const auto* colour = palette.data() + static_cast<size_t>(index) * 4;
                out.insert(out.end(), colour, colour + 3);
            }
        }
        out.resize(start + row, 0);
    }
    return out;
}

} // namespace

ContentPair make_bitmap(uint64_t seed, uint32_t width, uint32_t height, uint32_t bits, bool text) {
    Rng rng = rng_derive(seed, 0);
    std::vector<uint8_t> palette;
    for (uint32_t ramp = 0; ramp < 8; ramp++) {
        uint32_t r = rng_below(rng, 256), g = rng_below(rng, 256), b = rng_below(rng, 256);
        for (uint32_t level = 0; level < 32; level++) {
            palette.push_back(static_cast<uint8_t>(b * (level + 4) / 36));
            palette.push_back(static_cast<uint8_t>(g * (level + 4) / 36));
            palette.push_back(static_cast<uint8_t>(r * (level + 4) / 36));
            palette.push_back(0);
        }
    }
    Image image = {width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
    // One draw of the generator per statement: the order in which a call's arguments are
    // evaluated is unspecified, and the picture must not depend on the compiler.
    uint32_t ramp = rng_below(rng, 8);
    uint32_t top = rng_below(rng, 12);
    uint32_t bottom = 12 + rng_below(rng, 20);
    gradient(image, ramp, top, bottom);
    if (rng_chance(rng, 60)) {
        int32_t cx = static_cast<int32_t>(rng_below(rng, width));
        int32_t cy = static_cast<int32_t>(rng_below(rng, height));
        light(image, cx, cy, static_cast<int32_t>(width / 4 + 1), rng_below(rng, 8));
    }
    for (uint32_t panels = rng_below(rng, 5); panels > 0; panels--) {
        Box box;
        box.w = 8 + rng_below(rng, width / 2);
        box.h = 8 + rng_below(rng, height / 2);
        box.x = rng_below(rng, width - box.w / 2);
        box.y = rng_below(rng, height - box.h / 2);
        uint32_t colour = rng_below(rng, 8);
        panel(image, box, colour, rng_below(rng, 20));
    }
    if (rng_chance(rng, 50)) {
        Box box;
        box.w = 4 + rng_below(rng, width / 3);
        box.h = 4 + rng_below(rng, height / 3);
        box.x = rng_below(rng, width - box.w + 1);
        box.y = rng_below(rng, height - box.h + 1);
        texture(image, rng, box, rng_below(rng, 8));
    }
    ContentPair pair;
    if (!text) {
        pair.original = encode_bmp(image, palette, bits);
        pair.translated = pair.original;
        return pair;
    }

    uint32_t box_ramp = rng_below(rng, 8);
    Box box = {width / 16, height - height / 3, width - width / 8, height / 4 + 8};
    if (box.y + box.h > height) box.h = height - box.y;
    Rng words = rng_derive(seed, 1);
    std::string japanese;
    std::string english;
    uint32_t count = 4 + rng_below(words, 10);
    text_japanese(words, japanese, count);
    text_english(words, english, count + rng_below(words, count));
    panel(image, box, box_ramp, 4);
    Image translated = image;
    letter(image, box, japanese, shade(box_ramp, 31));
    letter(translated, box, english, shade(box_ramp, 31));
    pair.original = encode_bmp(image, palette, bits);
    pair.translated = encode_bmp(translated, palette, bits);
    return pair;
}
