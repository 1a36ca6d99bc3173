// The reference codec: a literal transcription of the token format and of the encoder's
// search (full chain walk from the head, strictly longer replaces, stop when the whole
// lookahead is covered), with one byte read or written at a time and no shortcuts.
#include "tests/core/lzss_reference.h"
#include "tools/shared/bytes.h"

namespace {

// Position 0 is reserved: it ends a hash chain and marks the end of the stream, so plain bytes
// start at position 1 and no match is coded from 0.
constexpr int WINDOW = 8192;
constexpr int MASK = WINDOW - 1;
// The longest match the 4-bit length field can hold: 15 + 3.
constexpr int LOOKAHEAD = 18;

struct BitWriter {
    Bytes* out;
    uint32_t accumulator;
    int pending;
};

void put_bits(BitWriter* w, int count, uint32_t value) {
    for (int i = count - 1; i >= 0; i--) {
        w->accumulator = w->accumulator * 2 + ((value >> i) & 1);
        if (++w->pending == 8) {
            w->out->push_back(static_cast<uint8_t>(w->accumulator));
            w->accumulator = 0;
            w->pending = 0;
        }
    }
}

// Pads the last byte with zero bits on the right: pending bits 101 become 0xA0.
void flush_bits(BitWriter* w) {
    if (w->pending == 0) return;
    w->out->push_back(static_cast<uint8_t>(w->accumulator << (8 - w->pending)));
    w->accumulator = 0;
    w->pending = 0;
}

struct BitReader {
    const Bytes* in;
    size_t next;
    uint32_t accumulator;
    int pending;
};

// Like the bit stream reader: a byte is fetched only when one of its bits is wanted.
int32_t get_bits(BitReader* r, int count) {
    // At most 12 bits are pending before a fetch, so 20 is the most the accumulator holds.
    while (r->pending < count) {
        if (r->next == r->in->size()) return -1;
        r->accumulator = r->accumulator * 256 + (*r->in)[r->next++];
        r->pending += 8;
    }
    r->pending -= count;
    int32_t result = static_cast<int32_t>(r->accumulator >> r->pending);
    r->accumulator &= (1u << r->pending) - 1;
    return result;
}

// Each hash has a doubly linked chain of window positions, newest first. All zeros means every
// chain is empty.
struct Encoder {
    uint8_t window[WINDOW];
    int head[WINDOW];
    int newer[WINDOW];
    int older[WINDOW];
};

// Only the low three bits of the first byte survive the mask: "abc" gives 1024 ^ 3136 ^ 99 = 2083.
// Different strings can share a chain, so the search compares the bytes themselves.
int hash_at(const Encoder* e, int q) {
    int h = 0;
    for (int j = 0; j < 3; j++)
        h = ((h * 32) ^ e->window[(q + j) & MASK]) & 0x1FFF;
    return h;
}

} // namespace

Bytes lzss_reference_encode(const Bytes& data) {
    Bytes out;
    BitWriter bits = {&out, 0, 0};
    auto* e = new Encoder{};
    size_t next = 0;

    int look = 0;
    while (look < LOOKAHEAD && next < data.size())
        e->window[1 + look++] = data[next++];
    int cur = 1;

    while (look > 0) {
        int h = hash_at(e, cur);
        int best_length = 2;
        int best_position = 0;
        // Among equally long matches the newest position wins, since it is met first.
        for (int c = e->head[h]; c != 0; c = e->older[c]) {
            int k = 0;
            while (k < look && e->window[(c + k) & MASK] == e->window[(cur + k) & MASK])
                k++;
            if (k > best_length) {
                best_length = k;
                best_position = c;
                if (k == look) break;
            }
        }

        int length;
        if (best_length <= 2) {
            put_bits(&bits, 1, 1);
            put_bits(&bits, 8, e->window[cur]);
            length = 1;
        } else {
            put_bits(&bits, 1, 0);
            put_bits(&bits, 13, static_cast<uint32_t>(best_position));
            put_bits(&bits, 4, static_cast<uint32_t>(best_length - 3));
            length = best_length;
        }

        for (int step = 0; step < length; step++) {
            // The slot the next input byte will take. Its old string must leave its chain first,
            // while the bytes that gave its hash are still there. This limits matches to 8192 - 18
            // = 8174 bytes back.
            int p = (cur + LOOKAHEAD) & MASK;
            if (p != 0) {
                int ph = hash_at(e, p);
                if (e->older[p] != 0) e->newer[e->older[p]] = e->newer[p];
                if (e->newer[p] != 0) e->older[e->newer[p]] = e->older[p];
                if (e->head[ph] == p) e->head[ph] = e->older[p];
                e->older[p] = 0;
                e->newer[p] = 0;
            }
            // Once input runs out, look only shrinks, which ends the outer loop.
            if (next < data.size()) {
                e->window[p] = data[next++];
                look++;
            }
            if (cur != 0) {
                int ch = hash_at(e, cur);
                e->older[cur] = e->head[ch];
                if (e->head[ch] != 0) e->newer[e->head[ch]] = cur;
                e->newer[cur] = 0;
                e->head[ch] = cur;
            }
            cur = (cur + 1) & MASK;
            look--;
        }
    }

    // A match token with position 0 and length code 0: 1 + 13 + 4 bits.
    put_bits(&bits, 18, 0);
    flush_bits(&bits);
    delete e;
    return out;
}

Bytes lzss_reference_decode(const Bytes& stream, uint32_t size, size_t* consumed) {
    Bytes out;
    BitReader bits = {&stream, 0, 0, 0};
    Bytes window(WINDOW, 0);
    // Must equal the encoder's first position, because tokens carry absolute window positions.
    int w = 1;
    while (out.size() < size) {
        int32_t flag = get_bits(&bits, 1);
        if (flag < 0) break;
        if (flag == 1) {
            int32_t byte = get_bits(&bits, 8);
            if (byte < 0) break;
            out.push_back(static_cast<uint8_t>(byte));
            window[w] = static_cast<uint8_t>(byte);
            w = (w + 1) & MASK;
            continue;
        }
        int32_t position = get_bits(&bits, 13);
        int32_t code = get_bits(&bits, 4);
        // Covers both the end marker (0) and exhausted input (-1).
        if (position <= 0 || code < 0) break;
        // Copying bytewise lets a match overlap its own output: with w = 5, position 4 and code 2
        // repeat window[4] five times.
        for (int j = 0; j < code + 3 && out.size() < size; j++) {
            uint8_t byte = window[(position + j) & MASK];
            out.push_back(byte);
            window[w] = byte;
            w = (w + 1) & MASK;
        }
    }
    // Reaching size leaves the end marker unread: one literal takes 9 bits, so 2 bytes count as
    // consumed of the 4 encoded.
    if (consumed) *consumed = bits.next;
    return out;
}
