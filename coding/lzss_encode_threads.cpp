// LZSS encoding shared out over threads. Chunk j's parse starts at the chunk's first byte, with
// the window's history before it, and goes on EXTENSION bytes past the chunk's end, marking
// where its tokens start. Chunk 0's parse is the whole encoding's. Where the parse taken so far
// (a chunk's, or the bridge's below) and chunk j's share a token start, both go on alike from
// there, so the bits are taken from the first up to that token and from chunk j after it. Where
// they share none (long flat or periodic stretches keep two parses apart), the bridge, a parse
// on the caller's thread, takes up at the end of the parse taken so far and goes on until it
// meets chunk j's, or a later chunk's. The bits are packed in order, so the stream is the serial
// encoder's to the bit. Chunks go in batches: the threads parse a batch, then the caller
// splices it; the last chunk of a batch waits in its slot for the next.
#include <bit>
#include <cstring>

#include "coding/lzss.h"
#include "coding/lzss_pack.h"
#include "coding/lzss_parse.h"
#include "coding/lzss_threads.h"
#include "stream/alloc.h"
#include "stream/mem_stream.h"
#include "threads/threads.h"

namespace {

// How far a chunk's parse goes on past its end, looking for the next chunk's: two parses
// taken up 1 MiB apart in the sample's animation meet within 900 bytes.
constexpr uint32_t EXTENSION = 2048;
// The most a bridge parses between looks at where it stands.
constexpr uint32_t BRIDGE_STEP = 65536;
// The chunks of lzss_encode_threads: about four for each thread, within these sizes. Each
// chunk also takes in a window of history and parses 2 KiB past its end, which below 32 KiB
// costs more than the threads give; from there the job's many members of 64 to 120 KiB gain.
constexpr uint32_t CHUNK_MIN = LZSS_THREADS_SMALLEST / 2;
constexpr uint32_t CHUNK_MAX = 1u << 20;
// Chunks in one batch, for each thread.
constexpr uint32_t BATCH_PER_THREAD = 4;

// One chunk's parse: its bits, where its tokens and matches start (from `from` on) and where it
// ended (the first token start at or past its limit, or the input's end).
struct Slot {
    Bucket bucket;
    Stream stream; // over bucket; never closed
    uint64_t* starts;
    uint64_t* matches;
    uint32_t words; // of each bitmap
    uint32_t from;
    uint32_t end;
    uint64_t bits;
};

struct Plan {
    const uint8_t* data;
    uint32_t size;
    uint32_t first; // bytes of chunk 0
    uint32_t chunk; // bytes of every other chunk
    uint32_t chunks;
    uint32_t threads;
    void* states[THREADS_MAX + 1]; // one per thread, then the bridge's
    Slot* slots;
    uint32_t slot_count; // a batch and the chunk that waits from the one before
    uint8_t* slot_block; // the slots' bits and bitmaps, all in one
    uint32_t batch;
    uint32_t batch_first; // the first chunk of the batch being parsed
    Bucket bridge_bucket;
    Stream bridge_stream;
};

uint32_t chunk_from(const Plan* plan, uint32_t j) {
    return j == 0 ? 0 : plan->first + (j - 1) * plan->chunk;
}

// No token of chunk j's parse starts at or past this.
uint32_t chunk_limit(const Plan* plan, uint32_t j) {
    if (j + 1 == plan->chunks) return plan->size;
    const uint64_t limit = uint64_t{chunk_from(plan, j + 1)} + EXTENSION;
    return limit < plan->size ? static_cast<uint32_t>(limit) : plan->size;
}

Slot* slot_of(const Plan* plan, uint32_t j) { return &plan->slots[j % plan->slot_count]; }

void parse_chunk(void* context, uint32_t item, uint32_t worker) {
    const auto* plan = static_cast<const Plan*>(context);
    const uint32_t j = plan->batch_first + item;
    Slot* slot = slot_of(plan, j);
    slot->from = chunk_from(plan, j);
    const uint32_t limit = chunk_limit(plan, j);
    std::memset(slot->starts, 0, slot->words * sizeof(uint64_t));
    std::memset(slot->matches, 0, slot->words * sizeof(uint64_t));
    slot->bucket.used = 0;
    LzssParse parse;
    lzss_parse_begin(&parse, plan->states[worker], plan->data, plan->size, slot->from);
    LzssRun run = {.out = &slot->stream,
                   .limit = limit,
                   .starts = slot->starts,
                   .matches = slot->matches,
                   .base = slot->from,
                   .meet = nullptr,
                   .meet_base = 0,
                   .meet_end = 0,
                   .bits = 0};
    lzss_parse_run(&parse, &run);
    slot->end = parse.at;
    slot->bits = run.bits;
}

// ---- Splicing ---------------------------------------------------------------------------------

// Bits of slot's stream before the token that starts at position at.
uint64_t bits_before(const Slot* slot, uint32_t at) {
    const uint32_t n = at - slot->from;
    uint64_t tokens = 0;
    for (uint32_t w = 0; w < n >> 6; w++)
        tokens += std::popcount(slot->starts[w]) + std::popcount(slot->matches[w]);
    if ((n & 63) != 0) {
        const uint64_t mask = (uint64_t{1} << (n & 63)) - 1;
        tokens += std::popcount(slot->starts[n >> 6] & mask) +
                  std::popcount(slot->matches[n >> 6] & mask);
    }
    return tokens * LITERAL_BITS; // a match counts twice: 18 bits
}

// The first position of lo..hi-1 where both parses start a token; hi when none.
uint32_t first_shared(const Slot* a, const Slot* b, uint32_t lo, uint32_t hi) {
    for (uint32_t at = lo; at < hi; at += 64) {
        uint64_t both = bits_from(a->starts, at - a->from) & bits_from(b->starts, at - b->from);
        if (hi - at < 64) both &= (uint64_t{1} << (hi - at)) - 1;
        if (both != 0) return at + static_cast<uint32_t>(std::countr_zero(both));
    }
    return hi;
}

// Where the parse taken so far stands: following a chunk's from a token start of its on (its
// bits before that token are already packed), or the bridge's.
struct Splice {
    bool following;
    const Slot* slot;
    uint32_t from;
    LzssParse bridge;
};

// Runs the bridge until it meets chunk slot's parse (then follows it) or passes its end; every
// bit it writes is packed.
void bridge_to(Plan* plan, Splice* s, Packer* packer, const Slot* slot) {
    while (s->bridge.at < slot->end && s->bridge.at < plan->size) {
        const uint64_t step = uint64_t{s->bridge.at} + BRIDGE_STEP;
        LzssRun run = {.out = &plan->bridge_stream,
                       .limit = step < slot->end ? static_cast<uint32_t>(step) : slot->end,
                       .starts = nullptr,
                       .matches = nullptr,
                       .base = 0,
                       .meet = slot->starts,
                       .meet_base = slot->from,
                       .meet_end = slot->end,
                       .bits = 0};
        plan->bridge_bucket.used = 0;
        lzss_parse_run(&s->bridge, &run);
        pack_span(packer, plan->bridge_bucket.data, 0, run.bits);
        const uint32_t at = s->bridge.at;
        if (at >= slot->from && at < slot->end && marked(slot->starts, at - slot->from)) {
            *s = Splice{.following = true, .slot = slot, .from = at, .bridge = {}};
            return;
        }
    }
}

// Takes chunk slot into the parse taken so far.
void splice(Plan* plan, Splice* s, Packer* packer, const Slot* slot) {
    if (s->following) {
        const Slot* taken = s->slot;
        const uint32_t lo = slot->from > s->from ? slot->from : s->from;
        const uint32_t hi = taken->end < slot->end ? taken->end : slot->end;
        const uint32_t at = first_shared(taken, slot, lo, hi);
        if (at < hi) {
            pack_span(packer, taken->bucket.data, bits_before(taken, s->from),
                      bits_before(taken, at));
            s->slot = slot;
            s->from = at;
            return;
        }
        pack_span(packer, taken->bucket.data, bits_before(taken, s->from), taken->bits);
        s->following = false;
        lzss_parse_begin(&s->bridge, plan->states[plan->threads], plan->data, plan->size,
                         taken->end);
    }
    bridge_to(plan, s, packer, slot);
}

// The end: what follows the last splice, the end marker and the padding.
void finish(Plan* plan, Splice* s, Packer* packer) {
    if (s->following) {
        pack_span(packer, s->slot->bucket.data, bits_before(s->slot, s->from), s->slot->bits);
    } else {
        Slot end = {};
        end.from = plan->size;
        end.end = plan->size;
        uint64_t none = 0;
        end.starts = &none;
        bridge_to(plan, s, packer, &end);
    }
    pack_bits(packer, MATCH_BITS, 0);
    pack_finish(packer);
}

// ---- Blocks -----------------------------------------------------------------------------------

void release(Plan* plan, uint8_t* pack_buffer) {
    for (void*& state : plan->states)
        alloc_free(state);
    alloc_free(plan->slot_block);
    alloc_free(plan->slots);
    alloc_free(plan->bridge_bucket.data);
    alloc_free(pack_buffer);
}

bool allocate(Plan* plan, uint8_t** pack_buffer) {
    for (uint32_t i = 0; i <= plan->threads; i++) {
        plan->states[i] = alloc_new(lzss_parse_state_bytes());
        if (!plan->states[i]) return false;
    }
    plan->slots = static_cast<Slot*>(alloc_zeroed(plan->slot_count, sizeof(Slot)));
    if (!plan->slots) return false;
    const uint32_t longest = plan->first > plan->chunk ? plan->first : plan->chunk;
    const uint64_t span = uint64_t{longest < plan->size ? longest : plan->size} + EXTENSION + 18;
    const uint32_t range = span < plan->size ? static_cast<uint32_t>(span) : plan->size;
    // A bit for every position the parse can reach, and a word to spare for bits_from.
    const uint32_t words = range / 64 + 2;
    const uint32_t slot_capacity = bits_capacity(range);
    // One block for all slots: fresh memory costs a page fault per page, and a block of
    // megabytes is backed by large pages where small ones each get pages of their own.
    const size_t capacity_words = (slot_capacity + sizeof(uint64_t) - 1) / sizeof(uint64_t);
    const size_t slot_words = capacity_words + 2 * size_t{words};
    plan->slot_block =
        static_cast<uint8_t*>(alloc_new(plan->slot_count * slot_words * sizeof(uint64_t)));
    if (!plan->slot_block) return false;
    for (uint32_t i = 0; i < plan->slot_count; i++) {
        Slot* slot = &plan->slots[i];
        auto* at = reinterpret_cast<uint64_t*>(plan->slot_block) + i * slot_words;
        slot->words = words;
        slot->bucket =
            Bucket{.data = reinterpret_cast<uint8_t*>(at), .used = 0, .capacity = slot_capacity};
        slot->stream = Stream{.ops = &bucket_ops, .impl = &slot->bucket};
        slot->starts = at + capacity_words;
        slot->matches = slot->starts + words;
    }
    const uint32_t capacity = bits_capacity(BRIDGE_STEP + 18);
    plan->bridge_bucket =
        Bucket{.data = static_cast<uint8_t*>(alloc_new(capacity)), .used = 0, .capacity = capacity};
    plan->bridge_stream = Stream{.ops = &bucket_ops, .impl = &plan->bridge_bucket};
    *pack_buffer = static_cast<uint8_t*>(alloc_new(PACK_BUFFER));
    return plan->bridge_bucket.data && *pack_buffer;
}

} // namespace

uint32_t lzss_encode_chunked(Stream* in, Stream* out, uint32_t threads, uint32_t first,
                             uint32_t chunk) {
    MemSpan span;
    if (!mem_stream_unread(in, &span)) return 0;
    const auto size = static_cast<uint32_t>(span.end - span.next);
    Plan plan = {};
    plan.data = span.next;
    plan.size = size;
    plan.first = first > 0 ? first : 1;
    plan.chunk = chunk > 0 ? chunk : 1;
    plan.chunks = size <= plan.first ? 1 : 1 + (size - plan.first - 1) / plan.chunk + 1;
    plan.threads = threads < 1 ? 1 : threads > THREADS_MAX ? THREADS_MAX : threads;
    const uint32_t batch = plan.threads * BATCH_PER_THREAD;
    plan.batch = plan.chunks < batch ? plan.chunks : batch;
    plan.slot_count = plan.batch + 1;
    uint8_t* pack_buffer = nullptr;
    if (!allocate(&plan, &pack_buffer)) {
        release(&plan, pack_buffer);
        return 0;
    }

    Packer packer = {.out = out, .buffer = pack_buffer, .used = 0, .accumulator = 0, .pending = 0};
    Splice s = {.following = true, .slot = slot_of(&plan, 0), .from = 0, .bridge = {}};
    const ThreadWork work = {.run = parse_chunk, .context = &plan};
    for (uint32_t first_chunk = 0; first_chunk < plan.chunks; first_chunk += plan.batch) {
        const uint32_t left = plan.chunks - first_chunk;
        const uint32_t count = left < plan.batch ? left : plan.batch;
        plan.batch_first = first_chunk;
        threads_run(&work, count, plan.threads);
        for (uint32_t j = first_chunk == 0 ? 1 : first_chunk; j < first_chunk + count; j++)
            splice(&plan, &s, &packer, slot_of(&plan, j));
    }
    finish(&plan, &s, &packer);

    // Read in place, the input is left at its end, as reading it to its end leaves it.
    stream_seek(in, 0, 2);
    release(&plan, pack_buffer);
    return size;
}

uint32_t lzss_encode_threads(Stream* in, Stream* out, uint32_t threads) {
    MemSpan span;
    if (threads <= 1 || !mem_stream_unread(in, &span)) return lzss_encode(in, out);
    const auto size = static_cast<uint32_t>(span.end - span.next);
    if (threads > THREADS_MAX) threads = THREADS_MAX;
    uint32_t chunk = size / (threads * BATCH_PER_THREAD);
    chunk = chunk < CHUNK_MIN ? CHUNK_MIN : chunk > CHUNK_MAX ? CHUNK_MAX : chunk;
    if (size < 2 * chunk) return lzss_encode(in, out);
    return lzss_encode_chunked(in, out, threads, chunk, chunk);
}
