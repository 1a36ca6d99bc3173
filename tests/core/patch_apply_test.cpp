// The delta applier: the worked example and the format's corners, sources that do not match,
// deltas that break the format's rules, targets that take less than offered, and every
// allocation failing in turn.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "coding/crc32.h"
#include "patch/patch_apply.h"
#include "stream/file_stream.h"
#include "stream/mem_stream.h"
#include "tests/support/fault_stream.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tracking_alloc.h"
#include "threads/threads.h"
#include "tools/shared/bytes.h"

namespace {

// Packs delta operations, most significant bit first, independently of the bit stream code.
struct Delta {
    Bytes bytes;
    int bits = 0; // bits used in the last byte

    Delta& put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; i--) {
            if (bits == 0) bytes.push_back(0);
            bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << (7 - bits));
            bits = (bits + 1) % 8;
        }
        return *this;
    }
    Delta& number(uint32_t value) {
        int groups = 1;
        while (groups < 5 && (value >> (7 * groups)) != 0)
            groups++;
        for (int g = groups - 1; g >= 0; g--)
            put((value >> (7 * g)) & 0x7F, 7).put(g > 0, 1);
        return *this;
    }
    Delta& literal(const std::string& text) {
        put(1, 1).number(static_cast<uint32_t>(text.size()));
        for (char c : text)
            put(static_cast<uint8_t>(c), 8);
        return *this;
    }
    Delta& copy(uint32_t length, uint32_t address) {
        return put(0, 1).number(length).number(address);
    }
    Delta& end() { return put(0, 1).number(0); }
    // n literal runs of length 0 (9 bits each): they shift what follows to another bit offset.
    Delta& empties(int n) {
        for (int i = 0; i < n; i++)
            literal("");
        return *this;
    }
    bool aligned() const { return bits == 0; }
};

// A sink that records begin and advance; status must never be called.
struct Events {
    std::vector<std::pair<char, uint32_t>> list;
};

void on_status(ProgressSink*, const char*) { ADD_FAILURE() << "patch_apply called status"; }
void on_begin(ProgressSink* sink, uint32_t total) {
    static_cast<Events*>(sink->context)->list.push_back({'b', total});
}
void on_advance(ProgressSink* sink, uint32_t done) {
    static_cast<Events*>(sink->context)->list.push_back({'a', done});
}

struct Outcome {
    int result;
    std::string target;
    int writes;
    std::vector<std::pair<char, uint32_t>> events;
};

// Runs patch_apply over source bytes in a read-only memory stream, into a target that takes at
// most `room` bytes (kept outside the allocation layer). False when a stream of the test's own
// could not be made (only under injected allocation failures).
// With target_crc, the rebuilt bytes are checked against it.
bool run(const std::string& source, const PatchRecord& record, Outcome* out,
         uint32_t room = UINT32_MAX, const uint32_t* target_crc = nullptr) {
    FaultStream target{.write_budget = room};
    Events events;
    ProgressSink sink = {
        .status = on_status, .begin = on_begin, .advance = on_advance, .context = &events};
    Stream* in = mem_stream_open(source.data(), static_cast<uint32_t>(source.size()), MEM_READ);
    if (!in) return false;
    Stream* to = stream_new(&fault_stream_ops, &target);
    if (!to) {
        stream_close(in);
        return false;
    }
    out->result = target_crc ? patch_apply_checked(to, in, &record, *target_crc, &sink)
                             : patch_apply(to, in, &record, &sink);
    stream_close(to);
    stream_close(in);
    out->target = target.bytes;
    out->writes = int(target.writes);
    out->events = events.list;
    return true;
}

uint32_t checksum_of(const std::string& s) {
    return patch_checksum(reinterpret_cast<const uint8_t*>(s.data()),
                          static_cast<uint32_t>(s.size()));
}

PatchRecord record_for(const std::string& source, const Bytes& delta, uint32_t target_size) {
    return PatchRecord{
        .name = "test",
        .delta = delta.data(),
        .delta_size = static_cast<uint32_t>(delta.size()),
        .source_size = static_cast<uint32_t>(source.size()),
        .target_size = target_size,
        .source_checksum = checksum_of(source),
    };
}

const Bytes example_delta = {0x03, 0x00, 0x01, 0x81, 0xA0, 0x44, 0x20, 0x00};

TEST(PatchChecksum, SumsOfSums) {
    EXPECT_EQ(checksum_of(""), 0u);
    EXPECT_EQ(checksum_of("abc"), 586u);
    // a reaches 255 * 2^16 and b wraps past 2^32: only its low 24 bits count.
    std::string ones(1 << 16, '\xFF');
    uint64_t b = 0;
    for (uint64_t i = 1; i <= ones.size(); i++)
        b += 255 * i;
    EXPECT_EQ(checksum_of(ones), static_cast<uint32_t>(b % (1u << 24)));
    // Bytes that differ from place to place, at lengths that leave every remainder when the
    // buffer is cut into pieces: any byte summed in the wrong place changes the result.
    std::string varied;
    for (uint32_t i = 0; i < 1000; i++)
        varied.push_back(static_cast<char>(i * 37 % 251));
    for (size_t length : {1, 2, 4, 5, 6, 7, 8, 9, 11, 16, 31, 32, 33, 63, 64, 65, 999, 1000}) {
        std::string s = varied.substr(0, length);
        uint32_t a = 0, sum = 0;
        for (unsigned char x : s) {
            a += x;
            sum += a;
        }
        EXPECT_EQ(checksum_of(s), sum & 0xFFFFFFu) << "length " << length;
    }
}

TEST(PatchApply, WorkedExample) {
    EXPECT_EQ(Delta().copy(3, 0).copy(3, 3).literal("!").end().bytes, example_delta)
        << "the test's packer agrees with the worked example";
    Outcome out;
    ASSERT_TRUE(run("abc", record_for("abc", example_delta, 7), &out));
    EXPECT_EQ(out.result, PATCH_OK);
    EXPECT_EQ(out.target, "abcabc!");
    EXPECT_EQ(out.writes, 1);
    std::vector<std::pair<char, uint32_t>> expected = {{'b', 7}, {'a', 3}, {'a', 6}, {'a', 7}};
    EXPECT_EQ(out.events, expected);
}

TEST(PatchApply, CornersOfTheFormat) {
    Delta unterminated = Delta().empties(7).literal("xyz");
    ASSERT_TRUE(unterminated.aligned()); // 7 * 9 + 9 + 24 bits: no padding after the last run

    std::string long_source(300, '\0');
    for (size_t i = 0; i < long_source.size(); i++)
        long_source[i] = static_cast<char>(i * 7);

    const struct {
        std::string source;
        Bytes delta;
        std::string target;
        const char* why;
    } cases[] = {
        {"", Delta().literal("ab").copy(4, 0).end().bytes, "ababab",
         "an output copy overlapping what it makes repeats it"},
        {"xy", Delta().literal("ab").copy(5, 3).end().bytes, "abbbbbb", "repeating one byte"},
        {"", Delta().literal("").literal("q").literal("").end().bytes, "q",
         "a literal run of 0 does not end the delta"},
        {"", unterminated.bytes, "xyz", "data ending where a kind bit is due ends the delta"},
        {"abc", Delta().copy(3, 0).end().put(0xFFFF, 16).bytes, "abc",
         "nothing after the end marker is read"},
        {"", Delta().end().bytes, "", "an empty target"},
        {"", Bytes{}, "", "an empty delta makes an empty target"},
        {long_source,
         Delta().copy(200, 100).copy(44, 300 + 10).literal("end").copy(100, 0).end().bytes,
         long_source.substr(100, 200) + long_source.substr(110, 44) + "end" +
             long_source.substr(0, 100),
         "numbers of two groups, copies from both spaces"},
        {"s", Delta().literal(std::string(130, 'L')).end().bytes, std::string(130, 'L'),
         "a long literal run at an odd bit offset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Outcome out;
        ASSERT_TRUE(run(
            c.source, record_for(c.source, c.delta, static_cast<uint32_t>(c.target.size())), &out));
        EXPECT_EQ(out.result, PATCH_OK);
        EXPECT_EQ(out.target, c.target);
        EXPECT_EQ(out.writes, 1);
    }
}

// Progress: every operation that adds bytes moves the bar for small targets; for larger ones
// only growth past a hundredth since the last report does, and the bar ends close to the total.
TEST(PatchApply, ProgressIsThrottledToHundredths) {
    Delta delta;
    for (int i = 0; i < 1000; i++)
        delta.literal("x");
    delta.end();
    std::string source = "src";
    Outcome out;
    ASSERT_TRUE(run(source, record_for(source, delta.bytes, 1000), &out));
    ASSERT_EQ(out.result, PATCH_OK);
    ASSERT_GE(out.events.size(), 2u);
    EXPECT_EQ(out.events[0], std::make_pair('b', 1000u));
    EXPECT_EQ(out.events[1], std::make_pair('a', 1u)) << "the first operation always moves the bar";
    uint32_t last = 1;
    for (size_t i = 2; i < out.events.size(); i++) {
        EXPECT_EQ(out.events[i].second, last + 11) << "after more than a hundredth (10 bytes)";
        last = out.events[i].second;
    }
    EXPECT_LE(out.events.size(), 102u);
    EXPECT_GE(last, 1000u - 10);
}

// A source that is not the delta's own goes through unchanged, and the bar is filled.
TEST(PatchApply, MismatchedSourceIsWrittenThrough) {
    const std::string expected = "abc";
    const struct {
        std::string source;
        uint32_t checksum;
        const char* why;
    } cases[] = {
        {"abcd", 586, "one byte longer"},
        {"ab", 586, "one byte shorter"},
        {"abd", 586, "right size, another checksum"},
        {"", 586, "empty source"},
        {"abc", 586 ^ 0x800000, "the record's checksum differs in bit 23"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        PatchRecord record = record_for(expected, example_delta, 7);
        record.source_checksum = c.checksum;
        Outcome out;
        ASSERT_TRUE(run(c.source, record, &out));
        EXPECT_EQ(out.result, PATCH_SOURCE_MISMATCH);
        EXPECT_EQ(out.target, c.source);
        EXPECT_EQ(out.writes, 1);
        std::vector<std::pair<char, uint32_t>> events = {{'b', 7}, {'a', 7}};
        EXPECT_EQ(out.events, events);
    }
}

// A source that passes its size and checksum but rebuilds into other bytes than the output
// CRC-32 says (here a checksum of another target) goes through unchanged, as a mismatch does.
TEST(PatchApply, RebuiltBytesAreProvenAgainstTheirCrc) {
    const uint32_t right = crc32_update(0, "abcabc!", 7);
    const struct {
        uint32_t crc;
        int result;
        std::string target;
        std::vector<std::pair<char, uint32_t>> events;
    } cases[] = {
        {right, PATCH_OK, "abcabc!", {{'b', 7}, {'a', 3}, {'a', 6}, {'a', 7}}},
        {right ^ 1,
         PATCH_TARGET_MISMATCH,
         "abc",
         {{'b', 7}, {'a', 3}, {'a', 6}, {'a', 7}, {'a', 7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        Outcome out;
        ASSERT_TRUE(run("abc", record_for("abc", example_delta, 7), &out, UINT32_MAX, &c.crc));
        EXPECT_EQ(out.result, c.result);
        EXPECT_EQ(out.target, c.target);
        EXPECT_EQ(out.writes, 1);
        EXPECT_EQ(out.events, c.events);
    }
}

// Deltas that break the format's rules: nothing outside the buffers is touched (the sanitizer
// build watches), no half-made target is written, and the source goes through.
TEST(PatchApply, MalformedDeltaWritesTheSourceThrough) {
    const std::string source = "abcdef";
    // Cases cut short end on a byte boundary (`whole`), so that no padding bits stand in for
    // the missing ones.
    const struct {
        Delta delta;
        uint32_t target_size;
        bool whole;
        const char* why;
    } cases[] = {
        {Delta().copy(3, 4).end(), 3, false, "source copy past the end of the source"},
        {Delta().copy(7, 0).end(), 7, false, "source copy longer than the source"},
        {Delta().literal("ab").copy(1, 6 + 2).end(), 3, false,
         "output copy from the current position"},
        {Delta().literal("ab").copy(1, 0xFFFFFFFFu).end(), 3, false, "output copy from far beyond"},
        {Delta().copy(1, 6).end(), 1, false, "output copy before any output"},
        {Delta().literal("abc").end(), 4, false, "lengths add up to less than the target"},
        {Delta().empties(7).literal("abc"), 4, true, "no end marker and the output short"},
        {Delta().literal("abcde").end(), 4, false, "a literal run past the target"},
        {Delta().copy(2, 0).copy(3, 0).end(), 4, false, "a copy past the target"},
        {Delta().literal("ab").copy(0xFFFFFFFFu, 6).end(), 4, false, "a length of all ones"},
        {Delta().empties(7).put(1, 1).number(4).put('a', 8), 4, true, "literal bytes cut short"},
        {Delta().put(0, 1).put(3, 7), 3, true, "a copy's length, then nothing"},
        {Delta().empties(7).put(1, 1).put(5, 7).put(1, 1), 3, true,
         "length cut short inside a group"},
        {Delta().empties(7).put(0, 1).number(3), 3, true, "a copy's address missing"},
        {Delta().empties(3).put(0, 1).number(3).put(0xF, 4), 3, true, "a copy's address cut short"},
        {Delta().literal("ab").put(0, 7), 2, true,
         "seven bits of padding: a kind bit, then too few"},
        {Delta().empties(7).copy(3, 0).put(0, 8), 3, true,
         "an end marker without its continuation bit, the output whole"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.whole) {
            ASSERT_TRUE(c.delta.aligned());
        }
        Outcome out;
        ASSERT_TRUE(run(source, record_for(source, c.delta.bytes, c.target_size), &out));
        EXPECT_EQ(out.result, PATCH_DELTA_INVALID);
        EXPECT_EQ(out.target, source);
        EXPECT_EQ(out.writes, 1);
        ASSERT_FALSE(out.events.empty());
        EXPECT_EQ(out.events.back(), std::make_pair('a', c.target_size));
    }
}

TEST(PatchApply, TargetThatTakesLessIsReported) {
    const struct {
        uint32_t room;
        int result;
    } cases[] = {{0, PATCH_TARGET_WRITE}, {6, PATCH_TARGET_WRITE}, {7, PATCH_OK}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "room for " << c.room << " bytes");
        Outcome out;
        ASSERT_TRUE(run("abc", record_for("abc", example_delta, 7), &out, c.room));
        EXPECT_EQ(out.result, c.result);
        EXPECT_EQ(out.target, std::string("abcabc!").substr(0, c.room));
        EXPECT_EQ(out.writes, 1);
    }
}

// Runs patch_apply over a source of the test's own: one that delivers fewer bytes than its size
// claims (its read budget), or has no tell slot at all when `tells` is false.
Outcome run_over(FaultStream* source, bool tells, const PatchRecord& record) {
    FaultStream target;
    Events events;
    ProgressSink sink = {
        .status = on_status, .begin = on_begin, .advance = on_advance, .context = &events};
    Stream* in = stream_new(tells ? &fault_stream_ops : &fault_stream_untold_ops, source);
    Stream* to = stream_new(&fault_stream_ops, &target);
    Outcome out = {
        .result = patch_apply(to, in, &record, &sink), .target = {}, .writes = 0, .events = {}};
    stream_close(to);
    stream_close(in);
    out.target = target.bytes;
    out.writes = int(target.writes);
    out.events = events.list;
    return out;
}

TEST(PatchApply, ShortSourceReadIsAMismatch) {
    // The byte never delivered is the tracking allocator's fill byte, so a checksum over the
    // whole buffer would match by accident: only the read's count can tell.
    const std::string bytes = "ab\xA5";
    FaultStream source{.bytes = bytes, .read_budget = bytes.size() - 1};
    Outcome out = run_over(&source, true, record_for(bytes, example_delta, 7));
    EXPECT_EQ(out.result, PATCH_SOURCE_MISMATCH);
    EXPECT_EQ(out.target, "ab") << "what was read goes through, nothing unread";
    std::vector<std::pair<char, uint32_t>> events = {{'b', 7}, {'a', 7}};
    EXPECT_EQ(out.events, events);
}

TEST(PatchApply, SourceThatCannotTellWritesNothing) {
    FaultStream source{.bytes = "abc"};
    Outcome out = run_over(&source, false, record_for("abc", example_delta, 7));
    EXPECT_EQ(out.result, PATCH_SOURCE_ALLOC);
    EXPECT_EQ(out.writes, 0);
    std::vector<std::pair<char, uint32_t>> events = {{'b', 7}};
    EXPECT_EQ(out.events, events) << "the bar is not moved";
}

// Every allocation of a run failing in turn: the result names what could not be made, and the
// target holds nothing (no source buffer) or the source (anything later).
TEST(PatchApply, SurvivesEveryAllocationFailure) {
    alloc_sweep([] {
        Outcome out;
        if (!run("abc", record_for("abc", example_delta, 7), &out)) return false;
        switch (out.result) {
        case PATCH_OK:
            EXPECT_EQ(out.target, "abcabc!");
            break;
        case PATCH_SOURCE_ALLOC:
            EXPECT_EQ(out.writes, 0);
            break;
        case PATCH_TARGET_ALLOC:
        case PATCH_DELTA_OPEN:
        case PATCH_BITS_OPEN:
            EXPECT_EQ(out.target, "abc");
            EXPECT_EQ(out.events.back(), std::make_pair('a', 7u));
            break;
        default:
            ADD_FAILURE() << "result " << out.result << " for a failed allocation";
        }
        return out.result == PATCH_OK;
    });
}

// The applier in three steps, its middle one on the thread beside (where there is one), over a
// memory source as the job's members are; the same outcome fields as run's.
struct PendingRun {
    PatchPending* pending;
    Stream* source;
};

void pending_run(void* context) {
    auto* run = static_cast<PendingRun*>(context);
    patch_pending_run(run->pending, run->source);
}

bool run_pending(const std::string& source, const PatchRecord& record, uint32_t target_crc,
                 Outcome* out, uint32_t room = UINT32_MAX) {
    FaultStream target{.write_budget = room};
    Events events;
    ProgressSink sink = {
        .status = on_status, .begin = on_begin, .advance = on_advance, .context = &events};
    Stream* in = mem_stream_open(source.data(), static_cast<uint32_t>(source.size()), MEM_READ);
    if (!in) return false;
    Stream* to = stream_new(&fault_stream_ops, &target);
    if (!to) {
        stream_close(in);
        return false;
    }
    PatchPending pending;
    patch_pending_open(&pending, &record, target_crc);
    PendingRun middle = {.pending = &pending, .source = in};
    const ThreadTask task = {.run = pending_run, .context = &middle};
    if (threads_beside(&task))
        threads_beside_wait();
    else
        pending_run(&middle);
    EXPECT_TRUE(events.list.empty()) << "the run called the sink";
    out->result = patch_pending_finish(&pending, to, &sink);
    stream_close(to);
    stream_close(in);
    out->target = target.bytes;
    out->writes = int(target.writes);
    out->events = events.list;
    return true;
}

bool same_outcome(const Outcome& a, const Outcome& b) {
    return a.result == b.result && a.target == b.target && a.writes == b.writes &&
           a.events == b.events;
}

// In three steps the applier gives what it gives in one, to the result, the bytes written and
// the sink's calls: rebuilt, written through for each reason, a target that takes less, a bar
// moved a hundred times.
TEST(PatchPending, DoesWhatTheCheckedApplierDoes) {
    Delta many;
    for (int i = 0; i < 1000; i++)
        many.literal("x");
    many.end();
    const std::string rebuilt = "abcabc!";
    const uint32_t right = crc32_update(0, rebuilt.data(), rebuilt.size());
    const struct {
        std::string source;
        PatchRecord record;
        uint32_t crc;
        uint32_t room;
        int result;
        const char* why;
    } cases[] = {
        {"abc", record_for("abc", example_delta, 7), right, UINT32_MAX, PATCH_OK, "rebuilt"},
        {"abd", record_for("abc", example_delta, 7), right, UINT32_MAX, PATCH_SOURCE_MISMATCH,
         "another source"},
        {"abcd", record_for("abc", example_delta, 7), right, UINT32_MAX, PATCH_SOURCE_MISMATCH,
         "a longer source"},
        {"abc", record_for("abc", example_delta, 7), right ^ 1, UINT32_MAX, PATCH_TARGET_MISMATCH,
         "another output CRC-32"},
        {"abc", record_for("abc", example_delta, 8), right, UINT32_MAX, PATCH_DELTA_INVALID,
         "the delta makes too few bytes"},
        {"abc", record_for("abc", example_delta, 7), right, 6, PATCH_TARGET_WRITE,
         "a target that takes less"},
        {"src", record_for("src", many.bytes, 1000),
         crc32_update(0, std::string(1000, 'x').data(), 1000), UINT32_MAX, PATCH_OK,
         "a thousand operations"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Outcome one;
        Outcome three;
        ASSERT_TRUE(run(c.source, c.record, &one, c.room, &c.crc));
        ASSERT_TRUE(run_pending(c.source, c.record, c.crc, &three, c.room));
        EXPECT_EQ(one.result, c.result);
        EXPECT_TRUE(same_outcome(one, three))
            << "result " << three.result << ", " << three.events.size() << " calls";
    }
}

// Each block of the first step failing in turn fails the application as the same block failing
// in patch_apply_checked does, and nothing is left live.
TEST(PatchPending, EveryAllocationFailureAsTheCheckedApplier) {
    const PatchRecord record = record_for("abc", example_delta, 7);
    const uint32_t crc = crc32_update(0, "abcabc!", 7);
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        Outcome one;
        Outcome three;
        tracking_reset();
        tracking_fail_at(n);
        const bool made = run("abc", record, &one, UINT32_MAX, &crc);
        const bool failed = tracking.calls >= n;
        tracking_reset();
        tracking_fail_at(n);
        const bool made_pending = run_pending("abc", record, crc, &three);
        EXPECT_EQ(tracking.live, 0);
        tracking_reset();
        ASSERT_EQ(made, made_pending);
        if (made) {
            EXPECT_TRUE(same_outcome(one, three)) << "result " << three.result;
        }
        if (!failed) break;
    }
}

// patch_apply_over with source's bytes in a memory stream of its own, with room for `extra`
// bytes past them; *over tells whether the target was rebuilt over its buffer (the stream was
// left empty). False as for run.
bool run_over(const std::string& source, const PatchRecord& record, uint32_t target_crc,
              uint32_t extra, Outcome* out, bool* over) {
    FaultStream target;
    Events events;
    ProgressSink sink = {
        .status = on_status, .begin = on_begin, .advance = on_advance, .context = &events};
    Stream* in = mem_stream_create(MEM_READ | MEM_WRITE);
    if (!in) return false;
    const auto n = static_cast<uint32_t>(source.size());
    Stream* to = nullptr;
    if (!mem_stream_reserve(in, n + extra) || stream_write(source.data(), 1, n, in) != n ||
        stream_seek(in, 0, 0) != 0 || !(to = stream_new(&fault_stream_ops, &target))) {
        stream_close(in);
        return false;
    }
    out->result = patch_apply_over(to, in, &record, target_crc, &sink);
    uint32_t left = 0;
    mem_stream_buffer(in, &left);
    *over = left == 0;
    stream_close(to);
    stream_close(in);
    out->target = target.bytes;
    out->writes = int(target.writes);
    out->events = events.list;
    return true;
}

// A source given up is rebuilt over where the delta keeps at least half of it in place, with
// the outcome of the checked applier on a source it may only read: copies from the bytes kept,
// from past them, across them and from the output; written through whole when the delta fails
// or the output CRC-32 differs after the buffer was written to. Otherwise it is left as it is.
TEST(PatchApply, SourceGivenUpIsRebuiltOver) {
    const std::string source = "abcdefgh";
    const struct {
        Delta delta;
        uint32_t target_size;
        const char* rebuilt; // what the delta makes; null when it breaks a rule
        uint32_t extra;      // room past the source
        bool crc_right;
        bool over;
        const char* why;
    } cases[] = {
        {Delta().copy(6, 0).copy(2, 6).literal("!").end(), 9, "abcdefgh!", 1, true, true,
         "kept, then the rest of the source"},
        {Delta().copy(5, 0).copy(4, 3).end(), 9, "abcdedefg", 1, true, true,
         "a copy across the end of the bytes kept"},
        {Delta().copy(6, 0).copy(3, 8 + 2).copy(2, 1).end(), 11, "abcdefcdebc", 3, true, true,
         "copies from the output and from the bytes kept"},
        {Delta().copy(4, 0).literal("xyzw").end(), 8, "abcdxyzw", 0, true, true,
         "half kept, the rest new"},
        {Delta().copy(6, 0).literal("XY").end(), 8, "abcdefXY", 0, false, true,
         "another output CRC-32: the source written through"},
        {Delta().copy(6, 0).literal("XY").copy(5, 7).end(), 13, nullptr, 8, true, true,
         "a copy past the source after bytes were made: the source written through"},
        {Delta().copy(3, 0).literal("xyzwv").end(), 8, "abcxyzwv", 0, true, false,
         "less than half kept"},
        {Delta().copy(6, 0).copy(3, 8 + 2).end(), 9, "abcdefcde", 0, true, false,
         "no room for the target"},
        {Delta().literal("ab").copy(6, 2).end(), 8, "abcdefgh", 0, true, false,
         "nothing kept in place"},
        {Delta().copy(6, 1).literal("XY").end(), 8, "bcdefgXY", 0, true, false,
         "the first copy is not from the start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string rebuilt = c.rebuilt ? c.rebuilt : "";
        const uint32_t right = crc32_update(0, rebuilt.data(), rebuilt.size());
        const uint32_t crc = c.crc_right ? right : right ^ 1;
        const PatchRecord record = record_for(source, c.delta.bytes, c.target_size);
        Outcome checked;
        Outcome given_up;
        bool over = false;
        ASSERT_TRUE(run(source, record, &checked, UINT32_MAX, &crc));
        ASSERT_TRUE(run_over(source, record, crc, c.extra, &given_up, &over));
        EXPECT_EQ(checked.target, c.rebuilt && c.crc_right ? rebuilt : source);
        EXPECT_TRUE(same_outcome(checked, given_up))
            << "result " << given_up.result << ", target " << given_up.target;
        EXPECT_EQ(over, c.over);
    }
}

// Under a failed allocation an application either rebuilds the target or fails where a block
// is made, with the source written through; true when it rebuilt the target.
bool rebuilt_or_written_through(const Outcome& out, const std::string& source,
                                const std::string& rebuilt) {
    switch (out.result) {
    case PATCH_OK:
        EXPECT_EQ(out.target, rebuilt);
        break;
    case PATCH_TARGET_ALLOC:
    case PATCH_DELTA_OPEN:
    case PATCH_BITS_OPEN:
        EXPECT_EQ(out.target, source);
        break;
    default:
        ADD_FAILURE() << "result " << out.result << " for a failed allocation";
    }
    return out.result == PATCH_OK;
}

// Every allocation failing in turn, the application over a source given up fails as the
// checked applier's does, or rebuilds the target another way; nothing is left live.
TEST(PatchApply, SourceGivenUpSurvivesEveryAllocationFailure) {
    const std::string source = "abcdefgh";
    const Delta delta = Delta().copy(6, 0).literal("XY!").end();
    const PatchRecord record = record_for(source, delta.bytes, 9);
    const uint32_t crc = crc32_update(0, "abcdefXY!", 9);
    alloc_sweep(
        [&] {
            Outcome out;
            bool over = false;
            if (!run_over(source, record, crc, 1, &out, &over)) return false;
            return rebuilt_or_written_through(out, source, "abcdefXY!");
        },
        false, true);
}

// patch_apply or patch_apply_checked into a file made for it, read back whole. False as for run.
bool run_to_file(const std::string& source, const PatchRecord& record, Outcome* out,
                 const uint32_t* target_crc = nullptr) {
    static int serial = 0;
    const std::string path = (scratch_dir() / ("target-" + std::to_string(serial++))).string();
    Events events;
    ProgressSink sink = {
        .status = on_status, .begin = on_begin, .advance = on_advance, .context = &events};
    Stream* in = mem_stream_open(source.data(), static_cast<uint32_t>(source.size()), MEM_READ);
    if (!in) return false;
    Stream* to = file_stream_create(path.c_str(), 0);
    if (!to) {
        stream_close(in);
        std::remove(path.c_str());
        return false;
    }
    out->result = target_crc ? patch_apply_checked(to, in, &record, *target_crc, &sink)
                             : patch_apply(to, in, &record, &sink);
    EXPECT_EQ(stream_close(to), 0);
    stream_close(in);
    std::ifstream file(path, std::ios::binary);
    out->target.assign(std::istreambuf_iterator<char>(file), {});
    file.close();
    std::remove(path.c_str());
    out->writes = 0;
    out->events = events.list;
    return true;
}

// A file is given the bytes a delta keeps at its start, when they are at least half of it,
// straight from the source, and only the rest of the target is made: copies from the output
// reaching into those bytes, across their end and repeating, a target that is all of them, and
// deltas that fail after them all come to what the applier makes in memory, result, bytes and
// progress calls alike.
TEST(PatchApply, AFileTakesTheBytesKeptFromTheSource) {
    const std::string source = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    const uint32_t n = 40;
    const struct {
        Delta delta;
        uint32_t target_size;
        bool crc_right;
        const char* why;
    } cases[] = {
        {Delta().copy(30, 0).literal("XY!").end(), 33, true, "kept, then new bytes"},
        {Delta().copy(20, 0).copy(3, n + 1).copy(2, 6).end(), 25, true,
         "an output copy from the bytes kept, then a source copy"},
        {Delta().copy(20, 0).copy(4, n + 18).end(), 24, true,
         "an output copy across the end of the bytes kept, repeating them"},
        {Delta().copy(20, 0).literal("Z").copy(4, n + 18).end(), 25, true,
         "an output copy from the bytes kept into the bytes made"},
        {Delta().copy(30, 0).copy(8, n).literal(std::string(16, '-')).end(), 54, true,
         "an output copy from far back in the bytes kept, with room past it"},
        {Delta().copy(40, 0).end(), 40, true, "the target is all kept"},
        {Delta().copy(40, 0).end(), 30, true, "more kept than the target holds"},
        {Delta().copy(41, 0).end(), 41, true, "more kept than the source holds"},
        {Delta().copy(30, 0).copy(12, 35).end(), 42, true, "a copy past the source after them"},
        {Delta().copy(30, 0).literal("XY").end(), 32, false, "another output CRC-32"},
        {Delta().copy(20, 0).copy(20, 0).end(), 40, true, "the bytes kept copied again"},
        {Delta().copy(10, 0).literal(std::string(25, '+')).end(), 35, true, "less than half kept"},
        {Delta().copy(20, 0).literal("XY").copy(10, 22).literal("Z").end(), 33, true,
         "a copy in place after the bytes kept, left in the source"},
        {Delta().copy(30, 0).literal("XY").copy(6, 32).copy(8, n + 30).copy(6, n + 36).end(), 52,
         true, "output copies into a stretch left in the source and across both its ends"},
        {Delta().copy(20, 0).literal("Q").copy(5, 21).copy(9, n + 24).end(), 35, true,
         "an output copy from a stretch that repeats what it makes"},
        {Delta().copy(30, 0).copy(3, 30).copy(3, 33).literal("R").copy(12, n + 28).end(), 49, true,
         "stretches that touch the bytes kept and each other, an output copy over them all"},
        {Delta().copy(20, 0).literal("ab").copy(18, 22).end(), 40, true, "a stretch at the end"},
        {Delta().copy(20, 0).copy(10, 20).literal("XY").end(), 32, false,
         "another output CRC-32 with a stretch"},
        {Delta().literal("ab").copy(6, 2).end(), 8, true, "nothing kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const PatchRecord record = record_for(source, c.delta.bytes, c.target_size);
        Outcome in_memory;
        ASSERT_TRUE(run(source, record, &in_memory));
        const uint32_t right = crc32_update(0, in_memory.target.data(), in_memory.target.size());
        const uint32_t crc = c.crc_right ? right : right ^ 1;
        Outcome checked;
        Outcome to_file;
        ASSERT_TRUE(run(source, record, &checked, UINT32_MAX, &crc));
        ASSERT_TRUE(run_to_file(source, record, &to_file, &crc));
        EXPECT_EQ(to_file.result, checked.result);
        EXPECT_EQ(to_file.target, checked.target);
        EXPECT_EQ(to_file.events, checked.events);
    }
}

// With every allocation failing in turn, a file fails as the memory target does, with the
// source written through, or takes the target; nothing is left live.
TEST(PatchApply, AFileSurvivesEveryAllocationFailure) {
    const std::string source = "abcdefgh";
    // A copy in place after the bytes kept, and an output copy from it: a list of stretches that
    // cannot grow leaves the bytes made as any copy's.
    const Delta delta = Delta().copy(6, 0).literal("X").copy(1, 7).copy(3, 8 + 6).end();
    const PatchRecord record = record_for(source, delta.bytes, 11);
    const uint32_t crc = crc32_update(0, "abcdefXhXhX", 11);
    alloc_sweep(
        [&] {
            Outcome out;
            if (!run_to_file(source, record, &out, &crc)) return false;
            return rebuilt_or_written_through(out, source, "abcdefXhXhX");
        },
        false, true);
}

} // namespace
