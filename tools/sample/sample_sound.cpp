// Sounds: RIFF/WAVE files of PCM samples. Effects are 8-bit noise bursts with a falling
// envelope, music is 16-bit notes of a few harmonics, voices are 16-bit pitched pulses shaped
// into syllables. Everything is integer arithmetic, so the samples are the same everywhere.
#include <vector>

#include "tools/sample/sample_content.h"

namespace {

// Fills a buffer with synthesized samples and wraps it in a WAVE header. make_sound sizes the
// buffer and picks a generator by kind; the generator writes from index 0 until the buffer is
// full, cutting its last burst, note or syllable short. Notes become phase steps in note_step,
// which are added to running phases and looked up with sine. One Rng serves the whole sound, so
// adding, dropping or reordering a draw changes the draws after it for the same seed.
constexpr int32_t WAVE_PERIOD = 1024; // phase units per cycle

// One cycle of a sine in 1024 steps, from Bhaskara's rational approximation, scaled to 32767.
const std::vector<int32_t>& sine_table() {
    static const std::vector<int32_t> table = [] {
        std::vector<int32_t> made(WAVE_PERIOD);
        const int64_t half = WAVE_PERIOD / 2;
        for (int64_t p = 0; p < half; p++) {
            int64_t q = p * (half - p);
            // At the peak, p = 256, q is 65536 and the divisor 327680 - 65536 = 262144, which
            // equals 4 * q, so the value is exactly 32767. The product needs 64 bits.
            int32_t value =
                static_cast<int32_t>(int64_t{32767} * 4 * q / (5 * half * half / 4 - q));
            made[p] = value;
            made[p + half] = -value;
        }
        return made;
    }();
    return table;
}

// The upper 16 bits count table steps and the mask wraps them to one cycle. A phase may overflow:
// 2^32 is 65536 steps, exactly 64 cycles, so the wave continues without a jump.
int32_t sine(uint32_t phase16) { return sine_table()[(phase16 >> 16) & (WAVE_PERIOD - 1)]; }

int32_t clamp16(int64_t value) {
    return value > 32767 ? 32767 : value < -32768 ? -32768 : static_cast<int32_t>(value);
}

// Phase step (16.16 fixed point, in table steps per sample) of a note on a 22,050 Hz clock;
// semitones from A 220 Hz by a table of twelve ratios in 1/4096ths.
uint32_t note_step(int32_t semitones) {
    static const uint32_t ratio[12] = {4096, 4340, 4598, 4871, 5161, 5468,
                                       5793, 6137, 6502, 6889, 7298, 7732};
    // Rounds down for negative notes too, which keeps the table index within 0 to 11: semitones -1
    // gives octave -1 and ratio[11], where plain division would give index -1.
    int32_t octave = semitones >= 0 ? semitones / 12 : -((11 - semitones) / 12);
    uint64_t hz4096 = 220ull * ratio[semitones - octave * 12];
    // For semitones 0 this is 220 * 1024 * 65536 / 22050 = 669566, about 10.2 table steps per
    // sample.
    uint64_t step = (hz4096 * WAVE_PERIOD * 65536) / (22050ull * 4096);
    return static_cast<uint32_t>(octave >= 0 ? step << octave : step >> -octave);
}

void effect(Rng& rng, std::vector<int32_t>& out) {
    uint32_t at = 0;
    while (at < out.size()) {
        uint32_t length = 800 + rng_below(rng, 6000);
        int32_t loud = 6000 + static_cast<int32_t>(rng_below(rng, 20000));
        uint32_t tone = note_step(rng_range(rng, -12, 24));
        uint32_t phase = 0;
        for (uint32_t i = 0; i < length && at < out.size(); i++, at++) {
            int64_t envelope = static_cast<int64_t>(loud) * (length - i) / length;
            int32_t noise = static_cast<int32_t>(rng_below(rng, 65536)) - 32768;
            phase += tone;
            out[at] = clamp16(envelope * (noise / 2 + sine(phase) / 2) / 32768);
        }
        for (uint32_t gap = rng_below(rng, 3000); gap > 0 && at < out.size(); gap--)
            out[at++] = 0;
    }
}

void music(Rng& rng, std::vector<int32_t>& out) {
    static const int32_t scale[7] = {0, 2, 3, 5, 7, 8, 10};
    uint32_t beat = 2756 * (1 + rng_below(rng, 3));
    int32_t root = rng_range(rng, -5, 5);
    uint32_t at = 0;
    while (at < out.size()) {
        uint32_t length = beat * (1 + rng_below(rng, 4));
        int32_t degree = static_cast<int32_t>(rng_below(rng, 7));
        uint32_t step = note_step(root + scale[degree] + 12 * rng_range(rng, -1, 1));
        uint32_t bass = note_step(root - 12);
        uint32_t p1 = 0, p2 = 0, p3 = 0;
        for (uint32_t i = 0; i < length && at < out.size(); i++, at++) {
            int64_t attack = i < 400 ? i * 64 : 400 * 64;
            // Rises to 25600 over the first 400 samples while also sinking slowly, to about half
            // by the note's end, because the divisor is twice the length.
            int64_t envelope = attack * (int64_t{length} * 2 - i) / (int64_t{length} * 2);
            p1 += step;
            p2 += step * 2;
            p3 += bass;
            int64_t voice = sine(p1) + sine(p2) / 3;
            out[at] = clamp16(envelope * voice / 40000 + sine(p3) / 6 +
                              static_cast<int32_t>(rng_below(rng, 64)) - 32);
        }
    }
}

void voice(Rng& rng, std::vector<int32_t>& out) {
    uint32_t at = 0;
    while (at < out.size()) {
        uint32_t syllable = 1500 + rng_below(rng, 3000);
        uint32_t step = note_step(rng_range(rng, -3, 9));
        uint32_t formant = note_step(rng_range(rng, 20, 34));
        uint32_t phase = 0, high = 0;
        for (uint32_t i = 0; i < syllable && at < out.size(); i++, at++) {
            // A parabola, 0 at the start and equal to syllable in the middle: for 2000 samples,
            // 1000 * 1000 * 4 / 2000 = 2000. Longer syllables are therefore louder.
            int64_t envelope = static_cast<int64_t>(i) * (syllable - i) * 4 / syllable;
            phase += step;
            high += formant;
            int32_t pulse = sine(phase) + (sine(phase * 3) / 2) + sine(high) / 4;
            int32_t breath = static_cast<int32_t>(rng_below(rng, 2048)) - 1024;
            out[at] = clamp16(envelope * pulse / 8000 + breath);
        }
        if (rng_chance(rng, 30))
            for (uint32_t gap = 500 + rng_below(rng, 4000); gap > 0 && at < out.size(); gap--)
                out[at++] = static_cast<int32_t>(rng_below(rng, 256)) - 128;
    }
}

} // namespace

Bytes make_sound(uint64_t seed, uint32_t samples, uint32_t kind) {
    Rng rng = rng_derive(seed, 0);
    std::vector<int32_t> wave(samples);
    if (kind == 0)
        effect(rng, wave);
    else if (kind == 1)
        music(rng, wave);
    else
        voice(rng, wave);

    uint32_t bits = kind == 0 ? 8 : 16;
    uint32_t data = samples * (bits / 8);
    Bytes out;
    for (char c : {'R', 'I', 'F', 'F'})
        out.push_back(static_cast<uint8_t>(c));
    // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the format chunk
    // and 8 for the data chunk's header make 36.
    put_u32(out, 36 + data);
    for (char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '})
        out.push_back(static_cast<uint8_t>(c));
    put_u32(out, 16);
    put_u16(out, 1);
    put_u16(out, 1);
    put_u32(out, 22050);
    put_u32(out, 22050 * (bits / 8));
    put_u16(out, bits / 8);
    put_u16(out, bits);
    for (char c : {'d', 'a', 't', 'a'})
        out.push_back(static_cast<uint8_t>(c));
    put_u32(out, data);
    for (int32_t sample : wave) {
        // Eight-bit WAVE samples are unsigned with silence at 128: -32768 becomes 0, 0 becomes 128
        // and 32767 becomes 255. The generators' clamping keeps the result within a byte.
        if (bits == 8)
            out.push_back(static_cast<uint8_t>((sample >> 8) + 128));
        else
            put_u16(out, static_cast<uint16_t>(sample));
    }
    return out;
}
