// libFuzzer target for the delta applier: arbitrary delta bytes and record fields over a small
// fixed source. patch_apply must never crash or touch memory outside its buffers; it must accept
// exactly the deltas that delta_check, the tools' strict reading, finds well-formed and of the
// record's target size (but for the leniencies the format grants an applier, below); and what it
// writes must be what a plain reading of the delta, a bit at a time, makes. A delta that begins
// with a copy is applied to a file as well, which takes the bytes it keeps in place straight from
// the source: the file must come to the same result and bytes as the memory stream.
//
// Input: byte 0 selects the source length (0..63 bytes of the fixed source), bytes 1-2 the
// target size (little-endian, capped at 64 KiB), byte 3 bit 0 whether the record's size and
// checksum match the source; the rest is the delta.
//
// A longer run, from the build directory (-DQM_FUZZ=ON, clang):
//   mkdir -p corpus-long && ./fuzz/fuzz_patch_apply -max_total_time=600 -jobs=4 -workers=4 \
//       corpus-long ../../fuzz/corpus/fuzz_patch_apply
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "patch/patch_apply.h"
#include "stream/file_stream.h"
#include "stream/mem_stream.h"
#include "tools/delta/delta_check.h"

namespace {

const uint8_t fixed_source[64] = "The quick brown fox jumps over the lazy dog, twice: 0123456789.";

// The bar never goes past the total.
void advance(ProgressSink* sink, uint32_t done) {
    if (done > *static_cast<uint32_t*>(sink->context)) std::abort();
}

// The reference reading: the delta taken a bit at a time, as its format describes it.
struct Bits {
    const uint8_t* data;
    uint64_t size; // in bits
    uint64_t at;
};

bool take(Bits& b, uint32_t n, uint32_t* value) {
    if (b.size - b.at < n) return false;
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i, ++b.at)
        v = (v << 1) | ((b.data[b.at >> 3] >> (7 - (b.at & 7))) & 1u);
    *value = v;
    return true;
}

// Numbers keep their low 32 bits, as an applier of 32-bit numbers keeps them.
bool take_number(Bits& b, uint32_t* value) {
    uint32_t v = 0, group = 0, more = 1;
    while (more) {
        if (!take(b, 7, &group) || !take(b, 1, &more)) return false;
        v = (v << 7) | group;
    }
    *value = v;
    return true;
}

// The file rebuilt from the delta, or false where an operation breaks a rule or would make the
// file longer than target_size, or the file ends up shorter.
bool reference_apply(const uint8_t* delta, size_t delta_size, const uint8_t* source,
                     uint32_t source_size, uint32_t target_size, std::vector<uint8_t>* out) {
    Bits b = {delta, uint64_t{delta_size} * 8, 0};
    for (;;) {
        uint32_t kind = 0, length = 0, address = 0, byte = 0;
        if (!take(b, 1, &kind)) break; // the end of the data where an operation would begin
        if (!take_number(b, &length)) return false;
        if (kind == 0 && length == 0) break;
        if (length > target_size - out->size()) return false;
        if (kind == 1) {
            for (uint32_t i = 0; i < length; i++) {
                if (!take(b, 8, &byte)) return false;
                out->push_back(static_cast<uint8_t>(byte));
            }
            continue;
        }
        if (!take_number(b, &address)) return false;
        if (address < source_size) {
            if (length > source_size - address) return false;
            out->insert(out->end(), source + address, source + address + length);
        } else {
            size_t from = address - source_size;
            if (from >= out->size()) return false;
            for (uint32_t i = 0; i < length; i++) {
                uint8_t repeated = (*out)[from + i];
                out->push_back(repeated);
            }
        }
    }
    return out->size() == target_size;
}

// Where the format leaves an applier free, the two readings may part: the end of the data
// counts as an end marker, and nothing after the marker is read. A number wider than 32 bits is
// one delta_check refuses and an applier cuts to 32 bits; from there on only the reference
// reading judges.
bool only_the_ending_differs(const DeltaCheck& check) {
    return check.ok || std::strcmp(check.error, "no end marker") == 0 ||
           std::strcmp(check.error, "end marker's byte not padded with zero bits") == 0 ||
           std::strcmp(check.error, "not followed by exactly one zero byte") == 0;
}

// Applies record's delta to the source again, into a temporary file, and aborts unless the
// result and the file's bytes are the memory stream's.
void same_in_a_file(const PatchRecord* record, uint32_t source_size, int result,
                    const uint8_t* bytes, uint32_t written) {
    Stream* source = mem_stream_open(fixed_source, source_size, MEM_READ);
    FILE* file = std::tmpfile();
    Stream* target = file_stream_wrap(file);
    if (!source || !target) std::abort();
    ProgressSink sink = progress_silent();
    if (patch_apply(target, source, record, &sink) != result) std::abort();
    std::vector<uint8_t> content(written + 1);
    std::rewind(file);
    if (std::fread(content.data(), 1, content.size(), file) != written ||
        (written && std::memcmp(content.data(), bytes, written) != 0))
        std::abort();
    stream_close(target);
    stream_close(source);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t source_size = data[0] % 64;
    uint32_t target_size = (data[1] | uint32_t{data[2]} << 8) % (64 * 1024 + 1);
    bool matching = data[3] & 1;

    PatchRecord record = {
        .name = "fuzz",
        .delta = data + 4,
        .delta_size = static_cast<uint32_t>(size - 4),
        .source_size = matching ? source_size : source_size + (data[3] >> 1),
        .target_size = target_size,
        .source_checksum = patch_checksum(fixed_source, source_size),
    };
    const bool proven = record.source_size == source_size;
    ProgressSink sink = progress_silent();
    sink.advance = advance;
    sink.context = &target_size;

    Stream* source = mem_stream_open(fixed_source, source_size, MEM_READ);
    Stream* target = mem_stream_create(MEM_READ | MEM_WRITE);
    if (!source || !target) std::abort();
    int result = patch_apply(target, source, &record, &sink);

    uint32_t written = 0;
    const uint8_t* bytes = mem_stream_buffer(target, &written);
    if (result == PATCH_OK && written != target_size) std::abort();
    if (result != PATCH_OK && result != PATCH_SOURCE_MISMATCH && result != PATCH_DELTA_INVALID)
        std::abort(); // nothing else can fail with memory to spare
    if ((result == PATCH_SOURCE_MISMATCH) != !proven) std::abort();
    if (result != PATCH_OK &&
        (written != source_size || (written && std::memcmp(bytes, fixed_source, written) != 0)))
        std::abort(); // a failure writes the source through

    if (proven) {
        std::vector<uint8_t> expected;
        bool rebuilt = reference_apply(record.delta, record.delta_size, fixed_source, source_size,
                                       target_size, &expected);
        if ((result == PATCH_OK) != rebuilt) std::abort();
        if (rebuilt && written && std::memcmp(bytes, expected.data(), written) != 0) std::abort();
        DeltaCheck check = delta_check(record.delta, record.delta_size, source_size);
        bool number_too_wide =
            !check.ok && std::strcmp(check.error, "number wider than 32 bits") == 0;
        if (!number_too_wide) {
            bool accepted = only_the_ending_differs(check) && check.target_size == target_size;
            if ((result == PATCH_OK) != accepted) std::abort();
        }
    }
    if (record.delta_size > 0 && (record.delta[0] & 0x80) == 0)
        same_in_a_file(&record, source_size, result, bytes, written);
    stream_close(target);
    stream_close(source);
    return 0;
}
