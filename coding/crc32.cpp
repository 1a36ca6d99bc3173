// CRC-32, eight bytes at a time ("slicing by 8"): table k holds the CRC of a byte followed by
// k zero bytes, so eight table look-ups fold in two 32-bit words at once. The words are
// assembled byte by byte, which is the same on either byte order and compiles to one load on
// x86. The 8 KiB of tables are made when the program starts (no call happens before then), so
// that they take no room in the installer's file.
//
// On x86 processors with carry-less multiplication (PCLMULQDQ, with SSE4.1; nearly every one
// since 2010), runs of 64 bytes and more are folded 64 bytes at a time instead, by the method of
// Intel's paper "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ Instruction"
// (2009), with its constants for this polynomial, bit-reflected; the table takes the last
// bytes. The processor is asked once, at start-up.
#include "coding/crc32.h"

#include <array>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define QM_CRC32_CLMUL 1
#endif

namespace {

constexpr size_t SLICES = 8;
using Tables = std::array<std::array<uint32_t, 256>, SLICES>;

// Kept out of line so that the compiler leaves the tables to start-up rather than the file, and
// cold, as it runs once there, so that it is compiled for size.
[[gnu::noinline, gnu::cold]] Tables make_tables() {
    Tables t;
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n)
        for (size_t k = 1; k < SLICES; ++k)
            t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    return t;
}

const Tables tables = make_tables();

inline uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The four bytes of word through tables base + 3 down to base.
inline uint32_t fold(uint32_t word, size_t base) {
    return tables[base + 3][word & 0xFF] ^ tables[base + 2][(word >> 8) & 0xFF] ^
           tables[base + 1][(word >> 16) & 0xFF] ^ tables[base][word >> 24];
}

#if defined(QM_CRC32_CLMUL)
// 32-bit Windows keeps its stacks 4-byte aligned, so the stack is aligned here for the vector
// registers that may be spilled.
#if defined(__i386__)
#define QM_CRC32_ALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define QM_CRC32_ALIGN_STACK
#endif

#define QM_CRC32_WIDE __attribute__((target("pclmul,sse4.1")))

QM_CRC32_WIDE inline __m128i load(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x carried 128 bits forward by k's pair of constants, onto next.
QM_CRC32_WIDE inline __m128i fold16(__m128i x, __m128i next, __m128i k) {
    __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), next), low);
}

// The register c (inverted, as in the table loop) extended by size bytes at p: size is at
// least 64 and a multiple of 16.
QM_CRC32_WIDE QM_CRC32_ALIGN_STACK uint32_t fold_clmul(const uint8_t* p, size_t size, uint32_t c) {
    alignas(16) static const uint64_t k1k2[2] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const uint64_t k3k4[2] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const uint64_t k5k0[2] = {0x0163cd6124, 0x0000000000};
    alignas(16) static const uint64_t poly[2] = {0x01db710641, 0x01f7011641};
    // Four lanes of 16 bytes, folded forward over 64 bytes at a time.
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    p += 64;
    size -= 64;
    for (; size >= 64; p += 64, size -= 64) {
        x1 = fold16(x1, load(p), k);
        x2 = fold16(x2, load(p + 16), k);
        x3 = fold16(x3, load(p + 32), k);
        x4 = fold16(x4, load(p + 48), k);
    }
    // The four lanes into one, then the remaining 16-byte blocks into it.
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    x1 = fold16(fold16(fold16(x1, x2, k), x3, k), x4, k);
    for (; size >= 16; p += 16, size -= 16)
        x1 = fold16(x1, load(p), k);
    // 128 bits to 64, then Barrett's reduction to 32.
    __m128i mask = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k, 0x10));
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask), k, 0x00),
                       _mm_srli_si128(x1, 4));
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    __m128i t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask), k, 0x10), mask);
    x1 = _mm_xor_si128(x1, _mm_clmulepi64_si128(t, k, 0x00));
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

// CPUID leaf 1: ECX bit 1 is PCLMULQDQ, bit 19 SSE4.1 (asked directly: the compiler's own
// processor model would bring kilobytes of start-up code into the installer).
bool clmul_available() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & (1u << 1)) != 0 && (c & (1u << 19)) != 0;
}

const bool has_clmul = clmul_available();
#endif

} // namespace

uint32_t crc32_update(uint32_t crc, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t c = ~crc;
#if defined(QM_CRC32_CLMUL)
    if (has_clmul && size >= 64) {
        size_t whole = size & ~size_t{15};
        c = fold_clmul(p, whole, c);
        p += whole;
        size -= whole;
    }
#endif
    for (; size >= 8; size -= 8, p += 8)
        c = fold(le32(p) ^ c, 4) ^ fold(le32(p + 4), 0);
    for (; size > 0; --size, ++p)
        c = tables[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return ~c;
}
