// The sample game's content generators. Each makes one file or archive member in its original
// form and in its translated form (an edit of the original: most bytes kept, text replaced,
// lengths changed, some blocks moved), deterministically from a seed. Nothing here comes from
// a real game; the shapes only resemble a game's so that compression and deltas behave alike.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/sample/sample_random.h"
#include "tools/shared/bytes.h"

struct ContentPair {
    Bytes original;
    Bytes translated; // the same as original where the translation leaves the content alone
};

// Text: Japanese-looking sentences in a double-byte code page (lead bytes 0x81-0x9F), English
// sentences, and the names of the cast in both forms.
void text_japanese(Rng& rng, std::string& out, uint32_t words);
void text_english(Rng& rng, std::string& out, uint32_t words);
const std::string& text_cast_japanese(uint32_t who);
const std::string& text_cast_english(uint32_t who);
constexpr uint32_t TEXT_CAST_SIZE = 24;

// A scene script: commands kept, dialogue translated. With exact sizes (nonzero), the two forms
// are padded with a comment line to exactly those lengths, which must leave room for the header.
ContentPair make_script(uint64_t seed, uint32_t scenes, bool translated,
                        uint32_t exact_original = 0, uint32_t exact_translated = 0);

// A BMP image (8 bits with a palette, or 24 bits) of flat panels, gradients and dithering; with
// text, a caption box whose lettering the translation redraws.
ContentPair make_bitmap(uint64_t seed, uint32_t width, uint32_t height, uint32_t bits, bool text);

// A RIFF/WAVE sound: 0 effect (8-bit noise bursts), 1 music (16-bit tones), 2 voice (16-bit).
Bytes make_sound(uint64_t seed, uint32_t samples, uint32_t kind);

// A record table with names and descriptions; the translation rewrites its strings.
ContentPair make_table(uint64_t seed, uint32_t records, bool translated);

// An animation of palettized frames of exactly size bytes; the translation redraws its title.
ContentPair make_animation(uint64_t seed, uint32_t size);

// A 32-bit Windows executable of exactly the given sizes: headers, code, strings, data and
// resources; the translation rewrites the strings and moves whatever follows them.
struct ExeShape {
    uint32_t original_size;   // multiple of 512
    uint32_t translated_size; // multiple of 512
    uint32_t code_size;       // raw size of the code section, multiple of 512
    uint32_t data_size;       // raw size of the data section, multiple of 512
    uint32_t resource_size;   // raw size of the resource section, multiple of 512
    uint32_t timestamp;
    uint32_t japanese_percent; // share of the strings that are Japanese text
    uint32_t ui_texts;         // texts in the resources
};
ContentPair make_executable(uint64_t seed, const ExeShape& shape);

// A TrueType-like font of exactly size bytes (a multiple of 4): table directory and tables.
Bytes make_font(uint64_t seed, uint32_t size);

// Little-endian stores, as the Windows formats want them.
void put_u16(Bytes& out, uint32_t value);
void put_u32(Bytes& out, uint32_t value);
void set_u16(Bytes& out, uint32_t at, uint32_t value);
void set_u32(Bytes& out, uint32_t at, uint32_t value);
