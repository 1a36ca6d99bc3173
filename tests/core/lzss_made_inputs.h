// What the encoder tests that compare an encoding with the serial one share: a memory stream's
// bytes, the serial encoding of an input, the tokens of an encoding, and made inputs (matches
// of every length and distance among literals; bytes with no repeats to find).
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "coding/lzss.h"
#include "stream/mem_stream.h"
#include "tools/shared/bytes.h"

inline Bytes contents(Stream* stream) {
    uint32_t size = 0;
    uint8_t* data = mem_stream_buffer(stream, &size);
    return data ? Bytes(data, data + size) : Bytes{};
}

inline Bytes serial(const Bytes& plain) {
    Stream* in = mem_stream_open(plain.data(), uint32_t(plain.size()), MEM_READ);
    Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
    lzss_encode(in, out);
    Bytes coded = contents(out);
    stream_close(in);
    stream_close(out);
    return coded;
}

inline Bytes mixed(uint32_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < size) {
        if (out.size() > 64 && rng() % 3 != 0) {
            // A copy from up to a window and a half back: matches of every length and distance.
            uint32_t back = 1 + rng() % std::min<uint32_t>(uint32_t(out.size()), 12000);
            uint32_t length = 3 + rng() % 40;
            size_t from = out.size() - back;
            for (uint32_t k = 0; k < length; k++)
                out.push_back(out[from + k]);
        } else {
            uint32_t length = 1 + rng() % 12;
            for (uint32_t k = 0; k < length; k++)
                out.push_back(uint8_t(rng() % 7 == 0 ? rng() : 'a' + rng() % 4));
        }
    }
    out.resize(size);
    return out;
}

inline Bytes incompressible(uint32_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto& b : out)
        b = uint8_t(rng());
    return out;
}

struct Token {
    uint32_t at;
    uint32_t length;
};

// The tokens of an encoded stream, read up to size plain bytes: where each starts, how long.
inline std::vector<Token> tokens_of(const Bytes& coded, uint32_t size) {
    std::vector<Token> tokens;
    uint64_t bit = 0;
    auto take = [&](int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; i++, bit++)
            v = v << 1 | (coded[bit >> 3] >> (7 - (bit & 7)) & 1);
        return v;
    };
    for (uint32_t at = 0; at < size;) {
        uint32_t length = take(1) ? (take(8), 1) : (take(13), take(4) + 3);
        tokens.push_back({at, length});
        at += length;
    }
    return tokens;
}
