// The font: a TrueType-like file (big-endian, as that format is) with an offset table, a table
// directory with checksums, and the usual tables; the glyphs are quadratic outlines of a few
// contours each, filling the glyph table so that the file has exactly the size asked for.
#include <algorithm>
#include <string>
#include <vector>

#include "tools/sample/sample_content.h"

namespace {

// Builds a complete font file in memory from a seed and a target size. make_glyph turns random
// numbers into one encoded outline, and assemble joins all outlines with the tables that describe
// them, then writes the directory and checksums. make_font calls assemble again after each new
// glyph to measure the file, and once more after filling the remaining space. The big-endian
// writers below append to the end of a buffer, so the order of calls is the layout of the file.
// Only the head table's checksum field is written in place, after everything else.
void be16(Bytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void be32(Bytes& out, uint32_t value) {
    be16(out, value >> 16);
    be16(out, value & 0xFFFF);
}

void set_be32(Bytes& out, uint32_t at, uint32_t value) {
    for (int i = 0; i < 4; i++)
        out[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Adds the data up as big-endian 32-bit words, wrapping modulo 2^32. Bytes missing from the last
// word count as zero, so a table gives the same sum with or without its padding.
uint32_t checksum(const Bytes& data) {
    uint32_t sum = 0;
    for (size_t i = 0; i < data.size(); i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; k++)
            word = (word << 8) | (i + k < data.size() ? data[i + k] : 0);
        sum += word;
    }
    return sum;
}

// One encoded glyph with the numbers that other tables need: advance and lsb go to hmtx, while
// points and contours feed the maxima in maxp.
struct Glyph {
    Bytes data;
    int32_t advance, lsb;
    uint32_t points, contours;
};

// Contours as rough ellipses walked with jitter, the points alternately on and off the curve,
// coordinates stored as deltas in one byte where they fit and in two where they do not.
Glyph make_glyph(Rng& rng) {
    Glyph g = {};
    uint32_t contours = 1 + rng_below(rng, 3);
    std::vector<int32_t> xs, ys;
    std::vector<uint32_t> ends;
    int32_t width = 300 + static_cast<int32_t>(rng_below(rng, 500));
    for (uint32_t c = 0; c < contours; c++) {
        uint32_t n = 6 + rng_below(rng, 28);
        int32_t cx = width / 2 + rng_range(rng, -60, 60);
        int32_t cy = 350 + rng_range(rng, -120, 120);
        int32_t rx = width / (2 + static_cast<int32_t>(c)) - 20;
        int32_t ry = 300 / (1 + static_cast<int32_t>(c));
        // A polygon round the centre: the quadrant decides the signs, a ramp the distance.
        for (uint32_t k = 0; k < n; k++) {
            // t divides one turn into 1024 steps, a is the quadrant and q the way through it. With
            // n = 8 and k = 3, t = 384, a = 1 and q = 128, so ux = -128 and uy = 128: half of rx
            // to the left and half of ry up, before the jitter.
            int32_t t = static_cast<int32_t>(k * 1024 / n);
            int32_t q = t % 256;
            int32_t a = (t / 256) % 4;
            int32_t ux = a == 0 ? 256 - q : a == 1 ? -q : a == 2 ? q - 256 : q;
            int32_t uy = a == 0 ? q : a == 1 ? 256 - q : a == 2 ? -q : q - 256;
            xs.push_back(cx + ux * rx / 256 + rng_range(rng, -3, 3));
            ys.push_back(cy + uy * ry / 256 + rng_range(rng, -3, 3));
        }
        // The format wants the index of each contour's last point, counted through the whole glyph
        // and not per contour.
        ends.push_back(static_cast<uint32_t>(xs.size()) - 1);
    }
    // The box is taken over all points, including those off the curve. A quadratic curve stays
    // within the hull of its points, so the box surely encloses the outline.
    int32_t xmin = xs[0], xmax = xs[0], ymin = ys[0], ymax = ys[0];
    for (size_t i = 0; i < xs.size(); i++) {
        xmin = std::min(xmin, xs[i]);
        xmax = std::max(xmax, xs[i]);
        ymin = std::min(ymin, ys[i]);
        ymax = std::max(ymax, ys[i]);
    }
    Bytes& out = g.data;
    be16(out, contours);
    for (int32_t v : {xmin, ymin, xmax, ymax})
        be16(out, static_cast<uint16_t>(v));
    for (uint32_t e : ends)
        be16(out, e);
    // Hinting instructions: a few stock sequences, as a font tool emits them glyph after glyph.
    static const uint8_t snippets[][6] = {
        {0xB0, 0x01, 0x2F, 0x10, 0x3C, 0xFD}, {0xB1, 0x06, 0x05, 0x2B, 0x00, 0x3F},
        {0x2F, 0x3C, 0x10, 0xFD, 0x3C, 0x2F}, {0xB2, 0x02, 0x05, 0x00, 0x2B, 0xB0},
        {0x00, 0x3F, 0x3F, 0x30, 0x31, 0x01}, {0x21, 0x11, 0x21, 0x25, 0x21, 0x11},
        {0x4B, 0xB0, 0x09, 0x50, 0x58, 0xB1}, {0x01, 0x01, 0x8E, 0x59, 0xB1, 0x46},
    };
    uint32_t pieces = 2 + rng_below(rng, 10);
    // The instruction length is in bytes and must match the loop below, as a reader finds the
    // flags by skipping that many bytes.
    be16(out, pieces * 6);
    for (uint32_t i = 0; i < pieces; i++) {
        const uint8_t* piece = snippets[rng_skewed(rng, 8)];
        out.insert(out.end(), piece, piece + 6);
    }
    // Flags, x deltas and y deltas are three separate runs in the file, so they are collected
    // apart and joined after the loop.
    Bytes flags, xb, yb;
    int32_t px = 0, py = 0;
    for (size_t i = 0; i < xs.size(); i++) {
        // Bit 0 marks a point on the curve. The parity runs on through the whole glyph, so a
        // contour after one with an odd number of points starts off the curve.
        uint8_t flag = i % 2 == 0 ? 0x01 : 0x00;
        int32_t dx = xs[i] - px, dy = ys[i] - py;
        px = xs[i];
        py = ys[i];
        // Bit 0x10 has two meanings: without 0x02 it says that x is unchanged and no byte follows,
        // with 0x02 it is the sign. So 40 becomes flag bits 0x12 and byte 40, -40 becomes 0x02 and
        // byte 40, and 300 sets neither bit and takes two bytes.
        if (dx == 0)
            flag |= 0x10;
        else if (dx > -256 && dx < 256)
            flag |= static_cast<uint8_t>(0x02 | (dx > 0 ? 0x10 : 0)),
                xb.push_back(static_cast<uint8_t>(dx > 0 ? dx : -dx));
        else
            be16(xb, static_cast<uint16_t>(dx));
        // The same scheme for y, with 0x04 for the one-byte form and 0x20 for unchanged or
        // positive.
        if (dy == 0)
            flag |= 0x20;
        else if (dy > -256 && dy < 256)
            flag |= static_cast<uint8_t>(0x04 | (dy > 0 ? 0x20 : 0)),
                yb.push_back(static_cast<uint8_t>(dy > 0 ? dy : -dy));
        else
            be16(yb, static_cast<uint16_t>(dy));
        flags.push_back(flag);
    }
    out.insert(out.end(), flags.begin(), flags.end());
    out.insert(out.end(), xb.begin(), xb.end());
    out.insert(out.end(), yb.begin(), yb.end());
    // Glyph lengths are multiples of four, so each offset that assemble puts into loca is aligned.
    while (out.size() % 4)
        out.push_back(0);
    g.advance = width;
    g.lsb = xmin;
    g.points = static_cast<uint32_t>(xs.size());
    g.contours = contours;
    return g;
}

struct Table {
    const char* tag;
    Bytes data;
};

Bytes name_table() {
    static const char* const names[] = {
        "Sample font made for tests",
        "Varnisk",
        "Regular",
        "Varnisk Regular 1.0",
        "Varnisk Regular",
        "Version 1.000",
        "Varnisk-Regular",
    };
    Bytes records, strings;
    for (uint32_t id = 0; id < 7; id++) {
        std::string text = names[id];
        // Lengths and offsets count bytes of the two-byte characters. The first text has 26
        // characters, so its record says length 52 at offset 0, and the next one starts at offset
        // 52. The offset must be read before the text is appended.
        for (uint32_t v : {3u, 1u, 0x409u, id, static_cast<uint32_t>(text.size() * 2),
                           static_cast<uint32_t>(strings.size())})
            be16(records, v);
        for (char ch : text)
            be16(strings, static_cast<uint8_t>(ch));
    }
    Bytes out;
    be16(out, 0);
    be16(out, 7);
    // The strings start after the 6-byte header and seven records of 12 bytes, at offset 90.
    be16(out, 6 + 7 * 12);
    out.insert(out.end(), records.begin(), records.end());
    out.insert(out.end(), strings.begin(), strings.end());
    return out;
}

Bytes cmap_table(uint32_t glyphs) {
    // Format 4: printable ASCII to glyphs 1.., Latin-1 letters after them, and the closing segment.
    struct Segment {
        uint32_t first, last;
    };
    std::vector<Segment> segments = {{0x20, 0x7E}};
    // The Latin-1 segment takes glyphs 96 to 191, so it is added only when the font is large
    // enough to have them.
    if (glyphs > 96 + 96) segments.push_back({0xA0, 0xFF});
    segments.push_back({0xFFFF, 0xFFFF});
    uint32_t n = static_cast<uint32_t>(segments.size());
    Bytes sub;
    be16(sub, 4);
    be16(sub, 16 + 8 * n);
    be16(sub, 0);
    be16(sub, n * 2);
    uint32_t search = 2;
    uint32_t selector = 0;
    // Finds the largest power of two not above n, doubled, and its logarithm, which the format
    // stores for binary searches. Three segments give search 4, selector 1 and a remainder of 2.
    while (search * 2 <= n * 2)
        search *= 2, selector++;
    be16(sub, search);
    be16(sub, selector);
    be16(sub, n * 2 - search);
    for (const Segment& s : segments)
        be16(sub, s.last);
    be16(sub, 0);
    for (const Segment& s : segments)
        be16(sub, s.first);
    uint32_t glyph = 1;
    for (const Segment& s : segments) {
        // The delta is added to a character code modulo 65536 to get the glyph. For the first
        // segment it is 1 - 0x20 = 0xFFE1, which takes 0x20 to glyph 1; the closing segment's 1
        // takes 0xFFFF to glyph 0.
        be16(sub, s.first == 0xFFFF ? 1 : (glyph - s.first) & 0xFFFF);
        glyph += s.last - s.first + 1;
    }
    for (uint32_t i = 0; i < n; i++)
        be16(sub, 0);
    Bytes out;
    be16(out, 0);
    be16(out, 1);
    be16(out, 3);
    be16(out, 1);
    be32(out, 12);
    out.insert(out.end(), sub.begin(), sub.end());
    return out;
}

Bytes assemble(const std::vector<Glyph>& glyphs) {
    uint32_t count = static_cast<uint32_t>(glyphs.size());
    Bytes glyf_data, loca;
    uint32_t max_points = 0, max_contours = 0;
    int32_t advance_max = 0;
    for (const Glyph& g : glyphs) {
        be32(loca, static_cast<uint32_t>(glyf_data.size()));
        glyf_data.insert(glyf_data.end(), g.data.begin(), g.data.end());
        max_points = std::max(max_points, g.points);
        max_contours = std::max(max_contours, g.contours);
        advance_max = std::max(advance_max, g.advance);
    }
    // One entry more than there are glyphs: a glyph's length is the difference between its offset
    // and the next. Glyph 0 has no data, so its two offsets are equal, which means no outline.
    be32(loca, static_cast<uint32_t>(glyf_data.size()));
    Bytes hmtx;
    for (const Glyph& g : glyphs) {
        be16(hmtx, static_cast<uint32_t>(g.advance));
        be16(hmtx, static_cast<uint16_t>(g.lsb));
    }

    Bytes os2;
    for (uint32_t v :
         {1u, 500u, 400u, 5u, 0u, 650u, 700u, 0u, 140u, 650u, 700u, 0u, 480u, 50u, 300u, 0x020Bu})
        be16(os2, v);
    for (int i = 0; i < 8; i++)
        be16(os2, 0);
    for (uint32_t v : {1u, 0u, 0u, 0u})
        be32(os2, v);
    for (char c : {'Q', 'M', 'T', 'S'})
        os2.push_back(static_cast<uint8_t>(c));
    for (uint32_t v : {0x40u, 0x20u, 0xFFu, 800u, 0xFF38u, 90u, 1000u, 250u})
        be16(os2, v);
    for (uint32_t v : {1u, 0u})
        be32(os2, v);

    Bytes head;
    // The third value is the checksum adjustment. It has to be zero while the sums are taken and
    // is filled in at the end of assemble.
    for (uint32_t v : {0x00010000u, 0x00010000u, 0u, 0x5F0F3CF5u})
        be32(head, v);
    be16(head, 0x000B);
    be16(head, 1000);
    for (uint32_t v : {0u, 0xDA56A000u, 0u, 0xDA56A000u})
        be32(head, v);
    // The 1 before the last value declares 32-bit offsets in loca, matching the be32 calls above.
    for (uint32_t v : {0xFFCEu, 0xFF38u, 1000u, 900u, 0u, 8u, 2u, 1u, 0u})
        be16(head, v);

    Bytes hhea;
    be32(hhea, 0x00010000);
    // The closing count says how many advance and bearing pairs hmtx holds, here one for each
    // glyph.
    for (uint32_t v : {800u, 0xFF38u, 90u, static_cast<uint32_t>(advance_max), 0xFFCEu, 0xFFCEu,
                       1000u, 1u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, count})
        be16(hhea, v);

    Bytes maxp;
    be32(maxp, 0x00010000);
    for (uint32_t v :
         {count, max_points, max_contours, 0u, 0u, 2u, 0u, 16u, 8u, 0u, 64u, 0u, 0u, 0u})
        be16(maxp, v);

    Bytes post;
    for (uint32_t v : {0x00030000u, 0u, 0xFF9C0032u, 0u, 0u, 0u, 0u, 0u})
        be32(post, v);

    auto padded = [](size_t n) { return static_cast<uint32_t>((n + 3) & ~size_t{3}); };
    // Table data begins after the 12-byte header and ten 16-byte entries, at offset 172. The ten
    // must follow the number of tables below.
    const uint32_t directory = 12 + 10 * 16;
    // The entries stand in ascending byte order of their tags, capitals first, as the format
    // requires for lookup.
    std::vector<Table> tables = {
        {"OS/2", os2},          {"cmap", cmap_table(count)},
        {"glyf", glyf_data},    {"head", head},
        {"hhea", hhea},         {"hmtx", hmtx},
        {"loca", loca},         {"maxp", maxp},
        {"name", name_table()}, {"post", post},
    };
    Bytes out;
    be32(out, 0x00010000);
    be16(out, static_cast<uint32_t>(tables.size()));
    // Search values for ten entries: the largest power of two is 8, so 8 * 16 = 128, its logarithm
    // 3, and the remaining 32.
    be16(out, 128);
    be16(out, 3);
    be16(out, static_cast<uint32_t>(tables.size()) * 16 - 128);
    uint32_t at = directory;
    uint32_t head_at = 0;
    for (const Table& t : tables) {
        for (int i = 0; i < 4; i++)
            out.push_back(static_cast<uint8_t>(t.tag[i]));
        be32(out, checksum(t.data));
        be32(out, at);
        // The directory records the unpadded length, while offsets advance by the padded one. The
        // name table has 294 bytes and moves the next offset by 296.
        be32(out, static_cast<uint32_t>(t.data.size()));
        if (std::string(t.tag) == "head") head_at = at;
        at += padded(t.data.size());
    }
    for (const Table& t : tables) {
        out.insert(out.end(), t.data.begin(), t.data.end());
        while (out.size() % 4)
            out.push_back(0);
    }
    // With the field still zero, this difference makes the whole file sum to 0xB1B0AFBA. Any later
    // change to out would spoil that.
    set_be32(out, head_at + 8, 0xB1B0AFBAu - checksum(out));
    return out;
}

} // namespace

Bytes make_font(uint64_t seed, uint32_t size) {
    Rng rng = rng_derive(seed, 0);
    std::vector<Glyph> glyphs;
    Glyph empty = {};
    empty.advance = 250;
    glyphs.push_back(empty); // the missing-character glyph, without outline
    // Glyphs while the file stays within size; then the last one takes up the rest in zeros,
    // which the glyph table's index covers.
    for (;;) {
        glyphs.push_back(make_glyph(rng));
        // The whole file is measured because a glyph also costs entries in loca and hmtx, and one
        // more character segment may appear with it.
        if (assemble(glyphs).size() > size) {
            glyphs.pop_back();
            break;
        }
    }
    size_t used = assemble(glyphs).size();
    // All parts of the file are padded to four bytes, so the result has exactly size bytes when
    // size is a multiple of four. It must also be large enough for the font with only its empty
    // glyph, or the unsigned difference wraps.
    glyphs.back().data.resize(glyphs.back().data.size() + (size - used), 0);
    return assemble(glyphs);
}
