// The directory handle: the wrappers' fixed results for empty slots, the pass-through of impl
// and results, and dir_copy's choice between the kind's own copy and the 1024-byte stream copy.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "archive/directory.h"
#include "stream/alloc.h"
#include "tests/support/tracking_alloc.h"

namespace {

// A directory kind for the tests: members held in a map; every member stream records the sizes
// of its reads and whether it was closed, and a written member accepts at most `accept` bytes
// per write call.
struct FakeDir {
    std::map<std::string, std::string> members;
    std::vector<uint32_t> reads; // results of the source stream's reads
    int opened_for_read = 0, opened_for_write = 0, closed = 0;
    uint32_t accept = UINT32_MAX; // bytes a member for writing takes per write
    bool refuse_write_open = false;
    int copy_calls = 0;
};

struct FakeStream {
    FakeDir* dir;
    std::string name;
    std::string data;
    size_t position;
    bool writing;
};

uint32_t fake_read(void* buffer, uint32_t size, uint32_t count, void* impl) {
    auto* s = static_cast<FakeStream*>(impl);
    size_t left = s->data.size() - s->position;
    size_t n = std::min<size_t>(left, size_t(size) * count);
    std::memcpy(buffer, s->data.data() + s->position, n);
    s->position += n;
    s->dir->reads.push_back(uint32_t(n));
    return uint32_t(n / size);
}

uint32_t fake_write(const void* buffer, uint32_t size, uint32_t count, void* impl) {
    auto* s = static_cast<FakeStream*>(impl);
    uint32_t n = std::min(size * count, s->dir->accept);
    s->data.append(static_cast<const char*>(buffer), n);
    return n / size;
}

int fake_stream_close(void* impl) {
    auto* s = static_cast<FakeStream*>(impl);
    s->dir->closed++;
    if (s->writing) s->dir->members[s->name] = s->data;
    delete s;
    return 0;
}

const StreamOps fake_stream_ops = {
    .read = fake_read,
    .write = fake_write,
    .close = fake_stream_close,
};

Stream* fake_open(void* impl, const char* name, uint32_t mode) {
    auto* dir = static_cast<FakeDir*>(impl);
    bool writing = mode & DIR_WRITE;
    if (writing && dir->refuse_write_open) return nullptr;
    if (!writing && !dir->members.count(name)) return nullptr;
    (writing ? dir->opened_for_write : dir->opened_for_read)++;
    auto* s = new FakeStream{dir, name, writing ? std::string() : dir->members[name], 0, writing};
    return stream_new(&fake_stream_ops, s);
}

int fake_copy(void* from, void*, const char*, const char*) {
    static_cast<FakeDir*>(from)->copy_calls++;
    return 7; // not a real result: shows the slot's value comes back unchanged
}

const char* fake_list(void*) { return "listed"; }
int32_t fake_seek(void*, int32_t position) { return position * 2; }
int32_t fake_tell(void*) { return 42; }
int32_t fake_spare1(void*, uint32_t value) { return int32_t(value) + 1; }
int32_t fake_spare2(void*, uint32_t a, uint32_t b) { return int32_t(a * b); }
int fake_close(void*) { return -1; }

// Without a copy slot, so dir_copy between two of these takes the stream path.
const DirectoryOps fake_ops = {
    .read = fake_list,
    .seek = fake_seek,
    .tell = fake_tell,
    .open = fake_open,
    .spare1 = fake_spare1,
    .spare2 = fake_spare2,
    .close = fake_close,
};
// The same kind with its own copy.
const DirectoryOps fake_copying_ops = {.open = fake_open, .copy = fake_copy};
const DirectoryOps empty_ops = {};

} // namespace

TEST(Directory, EmptySlotsGiveFixedResults) {
    Directory* a = dir_new(&empty_ops, nullptr);
    Directory* b = dir_new(&empty_ops, nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(dir_read(a), nullptr);
    EXPECT_EQ(dir_open(a, "x", DIR_READ), nullptr);
    EXPECT_EQ(dir_seek(a, 5), 0);
    EXPECT_EQ(dir_tell(a), -1);
    EXPECT_EQ(dir_spare1(a, 1), -1);
    EXPECT_EQ(dir_spare2(a, 1, 2), -1);
    EXPECT_EQ(dir_copy(a, b, "x", "y"), -1); // stream path; the source cannot be opened
    EXPECT_EQ(dir_close(a), 0);
    EXPECT_EQ(dir_close(b), 0);
    EXPECT_EQ(dir_close(nullptr), 0); // like every free
    EXPECT_EQ(tracking.live, 0);
}

TEST(Directory, WrappersPassImplAndResultsThrough) {
    FakeDir fake;
    fake.members["m"] = "abc";
    Directory* dir = dir_new(&fake_ops, &fake);
    ASSERT_NE(dir, nullptr);
    EXPECT_STREQ(dir_read(dir), "listed");
    EXPECT_EQ(dir_seek(dir, 3), 6);
    EXPECT_EQ(dir_tell(dir), 42);
    EXPECT_EQ(dir_spare1(dir, 4), 5);
    EXPECT_EQ(dir_spare2(dir, 3, 5), 15);
    Stream* member = dir_open(dir, "m", DIR_READ);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(fake.opened_for_read, 1);
    stream_close(member);
    EXPECT_EQ(dir_close(dir), -1); // the slot's failure, and the handle is freed all the same
    EXPECT_EQ(tracking.live, 0);

    tracking_fail_at(1);
    EXPECT_EQ(dir_new(&fake_ops, &fake), nullptr);
}

TEST(Directory, CopyUsesTheKindsOwnCopyOnlyBetweenTheSameKind) {
    FakeDir a, b, c;
    a.members["m"] = "data";
    Directory* da = dir_new(&fake_copying_ops, &a);
    Directory* db = dir_new(&fake_copying_ops, &b);
    Directory* dc = dir_new(&fake_ops, &c);
    ASSERT_TRUE(da && db && dc);
    EXPECT_EQ(dir_copy(da, db, "m", "n"), 7);
    EXPECT_EQ(a.copy_calls, 1);
    EXPECT_EQ(a.opened_for_read + b.opened_for_write, 0);

    // Another kind: through streams, in both directions, whatever copy slot either has.
    EXPECT_EQ(dir_copy(da, dc, "m", "n"), 0);
    EXPECT_EQ(c.members["n"], "data");
    EXPECT_EQ(dir_copy(dc, da, "n", "back"), 0);
    EXPECT_EQ(a.members["back"], "data");
    EXPECT_EQ(a.copy_calls, 1);
    dir_close(da);
    dir_close(db);
    dir_close(dc);
}

TEST(Directory, StreamCopyMovesChunksOf1024) {
    struct Case {
        size_t size;
        uint32_t accept; // bytes the destination takes per write
        int result;
        std::vector<uint32_t> reads;
        const char* why;
    };
    const Case cases[] = {
        {2500, UINT32_MAX, 0, {1024, 1024, 452, 0}, "chunks, then a read of 0 ends the copy"},
        {0, UINT32_MAX, 0, {0}, "an empty member: one read of 0, still a success"},
        {1024, UINT32_MAX, 0, {1024, 0}, "exactly one chunk"},
        {2500, 1000, -1, {1024}, "a destination that takes part of a chunk fails the copy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        FakeDir from, to;
        std::string content(c.size, '\0');
        for (size_t i = 0; i < c.size; i++)
            content[i] = char(i * 7 + 3);
        from.members["m"] = content;
        to.accept = c.accept;
        Directory* src = dir_new(&fake_ops, &from);
        Directory* dst = dir_new(&fake_ops, &to);
        ASSERT_TRUE(src && dst);
        EXPECT_EQ(dir_copy(src, dst, "m", "n"), c.result);
        EXPECT_EQ(from.reads, c.reads);
        EXPECT_EQ(from.opened_for_read, 1);
        EXPECT_EQ(to.opened_for_write, 1);
        EXPECT_EQ(from.closed + to.closed, 2); // both streams closed on every path
        if (c.result == 0) {
            EXPECT_EQ(to.members["n"], content);
        }
        dir_close(src);
        dir_close(dst);
    }
}

TEST(Directory, StreamCopyClosesTheSourceWhenTheDestinationCannotOpen) {
    FakeDir from, to;
    from.members["m"] = std::string(1, 'x');
    to.refuse_write_open = true;
    Directory* src = dir_new(&fake_ops, &from);
    Directory* dst = dir_new(&fake_ops, &to);
    EXPECT_EQ(dir_copy(src, dst, "m", "n"), -1);
    EXPECT_EQ(from.opened_for_read, 1);
    EXPECT_EQ(from.closed, 1);
    EXPECT_EQ(dir_copy(src, dst, "absent", "n"), -1);
    EXPECT_EQ(from.opened_for_read, 1);
    dir_close(src);
    dir_close(dst);
}
