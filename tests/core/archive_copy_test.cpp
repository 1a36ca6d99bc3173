// The raw copy between archives: stored bytes moved without decoding, scrambled again when the
// destination selects another key row, and every shortfall reported with a cleared entry.
#include <gtest/gtest.h>

#include <string>

#include "archive/archive.h"
#include "stream/mem_stream.h"
#include "tests/core/archive_fixture.h"
#include "tests/support/fault_stream.h"
#include "tests/support/tracking_alloc.h"

namespace {

const std::vector<Member>& source_members() {
    static const std::vector<Member> members = {
        {"plain", pattern_bytes(700, 1)}, // stored unencoded
        {"text", text_bytes(5000, 2)},    // stored as LZSS
        {"c", {42}},
    };
    return members;
}

// An archive over a stream, and the stream, closed together.
struct Opened {
    Stream* file;
    Directory* dir;
    Opened(Stream* stream, uint32_t variant) : file(stream), dir(archive_open(stream, variant)) {}
    ~Opened() {
        dir_close(dir);
        stream_close(file);
    }
    Archive* archive() const { return archive_of(dir); }
};

Stream* over(const Bytes& bytes) {
    return mem_stream_open(bytes.data(), uint32_t(bytes.size()), MEM_READ);
}

} // namespace

TEST(ArchiveCopy, CopiesReadBack) {
    struct Case {
        uint32_t from_variant, to_variant;
        const char* suffix; // appended to each name in the destination
        const char* why;
    };
    const Case cases[] = {
        {1, 1, "", "same table, same names: the stored bytes unchanged"},
        {0, 1, "", "another table: scrambled again"},
        {1, 1, "_x", "another name, another key row"},
        {1, 0, "1", "both at once"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Bytes source = write_archive(source_members(), c.from_variant);
        ASSERT_FALSE(source.empty());
        Opened from(over(source), c.from_variant);
        Opened to(mem_stream_create(MEM_READ | MEM_WRITE), c.to_variant);
        ASSERT_TRUE(from.dir && to.dir);
        for (const Member& m : source_members()) {
            std::string name = m.name + c.suffix;
            EXPECT_EQ(dir_copy(from.dir, to.dir, m.name.c_str(), name.c_str()), 0);
        }
        EXPECT_EQ(dir_close(to.dir), 0);
        to.dir = nullptr;
        Bytes written = stream_bytes(to.file);
        std::vector<Member> back;
        ASSERT_TRUE(read_archive(written, &back, c.to_variant));
        ASSERT_EQ(back.size(), source_members().size());
        for (size_t i = 0; i < back.size(); i++) {
            EXPECT_EQ(back[i].name, source_members()[i].name + c.suffix);
            EXPECT_EQ(back[i].bytes, source_members()[i].bytes);
        }
        if (c.from_variant == c.to_variant && !*c.suffix) {
            // Same table and names: the data region is byte for byte the source's.
            const ArchiveEntry* last = &from.archive()->entries[2];
            size_t data_end = last->offset + last->stored_size;
            EXPECT_TRUE(
                std::equal(source.begin() + 16, source.begin() + data_end, written.begin() + 16));
        }
    }
}

TEST(ArchiveCopy, RefusedCopiesChangeNothing) {
    Bytes source = write_archive(source_members());
    Opened from(over(source), 1);
    Opened to(mem_stream_create(MEM_READ | MEM_WRITE), 1);
    ASSERT_TRUE(from.dir && to.dir);
    ASSERT_EQ(dir_copy(from.dir, to.dir, "text", "text"), 0);
    Stream* pending = dir_open(to.dir, "pending", DIR_WRITE | DIR_CREATE);
    ASSERT_NE(pending, nullptr);
    Stream* unwritten = dir_open(from.dir, "new", DIR_WRITE | DIR_CREATE);
    ASSERT_NE(unwritten, nullptr);
    const std::pair<const char*, const char*> cases[] = {
        {"absent", "x"},      // no such member
        {"new", "x"},         // a member without data
        {"plain", "text"},    // the name is taken in the destination
        {"plain", "pending"}, // also by a member not yet committed
    };
    for (auto [from_name, to_name] : cases) {
        EXPECT_EQ(dir_copy(from.dir, to.dir, from_name, to_name), -1) << from_name << to_name;
        EXPECT_EQ(to.archive()->count, 2u);
    }
    stream_close(pending);
    stream_close(unwritten);
}

TEST(ArchiveCopy, WithinOneArchive) {
    // The destination's entries grow while the source entry is read from the same array.
    Bytes source = write_archive(source_members());
    Stream* file = mem_stream_open(source.data(), uint32_t(source.size()), MEM_READ | MEM_WRITE);
    Opened a(file, 1);
    ASSERT_NE(a.dir, nullptr);
    ASSERT_EQ(dir_copy(a.dir, a.dir, "text", "text2"), 0);
    EXPECT_EQ(dir_close(a.dir), 0);
    a.dir = nullptr;
    std::vector<Member> back;
    ASSERT_TRUE(read_archive(stream_bytes(file), &back));
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[3].name, "text2");
    EXPECT_EQ(back[3].bytes, source_members()[1].bytes);
}

// A read or write that moves fewer bytes than the member's stored size fails the copy, and the
// placed entry is left cleared; the archive closes and reads back without it.
TEST(ArchiveCopy, ShortReadsAndWrites) {
    Bytes source = write_archive(source_members());
    Opened probe(over(source), 1);
    ASSERT_NE(probe.dir, nullptr);
    uint32_t stored = archive_lookup(probe.archive(), "text")->stored_size;
    for (bool short_read : {true, false}) {
        for (uint64_t budget : {uint64_t{0}, uint64_t{1}, uint64_t{stored} - 1, uint64_t{stored}}) {
            SCOPED_TRACE(testing::Message() << (short_read ? "read " : "write ") << budget);
            Stream* source_inner = over(source);
            FaultStream source_file{.inner = source_inner};
            Stream* dest_inner = mem_stream_create(MEM_READ | MEM_WRITE);
            FaultStream dest_file{.inner = dest_inner};
            Opened from(stream_new(&fault_stream_ops, &source_file), 1);
            Opened to(stream_new(&fault_stream_ops, &dest_file), 1);
            ASSERT_TRUE(from.dir && to.dir);
            (short_read ? source_file.read_budget : dest_file.write_budget) = budget;
            int result = dir_copy(from.dir, to.dir, "text", "text");
            EXPECT_EQ(result, budget == stored ? 0 : -1);
            const ArchiveEntry* e = &to.archive()->entries[0];
            EXPECT_EQ(e->name != nullptr, result == 0);
            EXPECT_EQ(e->offset != 0, result == 0);
            source_file.read_budget = dest_file.write_budget = UINT64_MAX;
            ASSERT_EQ(dir_copy(from.dir, to.dir, "c", "c"), 0);
            EXPECT_EQ(dir_close(to.dir), 0);
            to.dir = nullptr;
            std::vector<Member> back;
            ASSERT_TRUE(read_archive(stream_bytes(dest_inner), &back));
            EXPECT_EQ(back.size(), result == 0 ? 2u : 1u);
            stream_close(source_inner);
            stream_close(dest_inner);
        }
    }
}

TEST(ArchiveCopy, AllocationFailures) {
    Bytes source = write_archive(source_members());
    Bytes expected = write_archive({source_members()[0], source_members()[1]}, 0);
    alloc_sweep([&] {
        Stream* from_file = over(source);
        Stream* to_file = mem_stream_create(MEM_READ | MEM_WRITE);
        Directory* from = from_file ? archive_open(from_file, 1) : nullptr;
        Directory* to = to_file ? archive_open(to_file, 0) : nullptr;
        bool ok = from && to && dir_copy(from, to, "plain", "plain") == 0 &&
                  dir_copy(from, to, "text", "text") == 0;
        if (to) ok = dir_close(to) == 0 && ok;
        dir_close(from);
        ok = ok && stream_bytes(to_file) == expected;
        stream_close(to_file);
        stream_close(from_file);
        return ok;
    });
}
