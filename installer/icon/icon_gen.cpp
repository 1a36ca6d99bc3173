// Draws the installer's icon, a quill over a round parchment seal, and writes it as an .ico
// file with one 32 x 32 image of 32-bit colour with alpha. A host tool run by the build.
//   icon_gen out.ico
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int SIZE = 32;
constexpr int SAMPLES = 4; // per axis, for smooth edges

struct Colour {
    double r, g, b, a; // 0..1, not premultiplied
};

// Paints c over dst with coverage alpha.
void over(Colour& dst, Colour c) {
    double a = c.a + dst.a * (1 - c.a);
    if (a <= 0) return;
    dst.r = (c.r * c.a + dst.r * dst.a * (1 - c.a)) / a;
    dst.g = (c.g * c.a + dst.g * dst.a * (1 - c.a)) / a;
    dst.b = (c.b * c.a + dst.b * dst.a * (1 - c.a)) / a;
    dst.a = a;
}

// The picture at one point (x, y in pixels, y downwards): parchment disc with a rim, a quill
// from lower left to upper right, and a drop of ink at its nib.
Colour sample(double x, double y) {
    Colour out = {0, 0, 0, 0};
    double dx = x - 16, dy = y - 16, r = std::sqrt(dx * dx + dy * dy);
    if (r < 15.5) out = r > 13.8 ? Colour{0.55, 0.36, 0.18, 1} : Colour{0.96, 0.88, 0.68, 1};

    // The quill's axis from the nib (7, 26) to the tip (27, 4); t runs 0..1 along it.
    const double ax = 7, ay = 26, bx = 27, by = 4;
    double vx = bx - ax, vy = by - ay, len = std::sqrt(vx * vx + vy * vy);
    double t = ((x - ax) * vx + (y - ay) * vy) / (len * len);
    double across = ((x - ax) * vy - (y - ay) * vx) / len;
    if (t >= 0.3 && t <= 1) {
        double half = 4.2 * std::sin(3.14159265 * (t - 0.3) / 0.7);
        if (std::fabs(across) < half) // the vane, darker towards its edge
            over(out, Colour{0.16, 0.24 + 0.1 * (1 - std::fabs(across) / half), 0.55, 1});
    }
    if (t >= 0 && t <= 1 && std::fabs(across) < 0.6) // the shaft
        over(out, Colour{0.92, 0.92, 0.98, 1});
    if (t >= -0.05 && t < 0.12 && std::fabs(across) < 0.9 * (t + 0.05) / 0.17 + 0.2) // the nib
        over(out, Colour{0.1, 0.1, 0.15, 1});
    double ix = x - 5.5, iy = y - 28;
    if (ix * ix + iy * iy < 2.2 * 2.2) // a drop of ink
        over(out, Colour{0.08, 0.1, 0.3, 1});
    return out;
}

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

uint8_t byte_of(double v) {
    long b = std::lround(v * 255);
    return static_cast<uint8_t>(b < 0 ? 0 : b > 255 ? 255 : b);
}

} // namespace

int main(int argc, char** argv) {
    static const char usage_text[] =
        "usage: icon_gen OUT.ico\n"
        "Draws the installer's icon and writes it to OUT.ico.\n"
        "Exit codes: 0 done, 1 the file cannot be written, 2 usage error.\n";
    if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
        fputs(usage_text, stdout);
        return 0;
    }
    // An option is no file name: refuse it rather than write an icon named after it.
    if (argc != 2 || argv[1][0] == '-') {
        fputs(usage_text, stderr);
        return 2;
    }
    // Pixels in the bitmap's order: bottom row first, each pixel B, G, R, A.
    std::vector<uint8_t> pixels;
    for (int row = SIZE - 1; row >= 0; row--) {
        for (int col = 0; col < SIZE; col++) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < SAMPLES; sy++) {
                for (int sx = 0; sx < SAMPLES; sx++) {
                    Colour c = sample(col + (sx + 0.5) / SAMPLES, row + (sy + 0.5) / SAMPLES);
                    r += c.r * c.a, g += c.g * c.a, b += c.b * c.a, a += c.a;
                }
            }
            double n = SAMPLES * SAMPLES;
            pixels.push_back(byte_of(a > 0 ? b / a : 0));
            pixels.push_back(byte_of(a > 0 ? g / a : 0));
            pixels.push_back(byte_of(a > 0 ? r / a : 0));
            pixels.push_back(byte_of(a / n));
        }
    }
    // The AND mask: one bit per pixel, rows padded to 32 bits; set where fully transparent.
    std::vector<uint8_t> mask(SIZE * SIZE / 8, 0);
    for (int i = 0; i < SIZE * SIZE; i++)
        if (pixels[i * 4 + 3] == 0) mask[i / 8] |= 0x80 >> (i % 8);

    const uint32_t image_size = 40 + static_cast<uint32_t>(pixels.size() + mask.size());
    std::vector<uint8_t> ico;
    put16(ico, 0); // reserved
    put16(ico, 1); // type: icon
    put16(ico, 1); // one image
    ico.push_back(SIZE);
    ico.push_back(SIZE);
    ico.push_back(0); // no palette
    ico.push_back(0); // reserved
    put16(ico, 1);    // planes
    put16(ico, 32);   // bits per pixel
    put32(ico, image_size);
    put32(ico, 6 + 16); // offset of the image
    // BITMAPINFOHEADER; the height counts the colour rows and the mask rows.
    put32(ico, 40);
    put32(ico, SIZE);
    put32(ico, SIZE * 2);
    put16(ico, 1);
    put16(ico, 32);
    put32(ico, 0); // BI_RGB
    put32(ico, static_cast<uint32_t>(pixels.size() + mask.size()));
    put32(ico, 0);
    put32(ico, 0);
    put32(ico, 0);
    put32(ico, 0);
    ico.insert(ico.end(), pixels.begin(), pixels.end());
    ico.insert(ico.end(), mask.begin(), mask.end());

    FILE* file = fopen(argv[1], "wb");
    if (!file || fwrite(ico.data(), 1, ico.size(), file) != ico.size() || fclose(file) != 0) {
        fprintf(stderr, "icon_gen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
