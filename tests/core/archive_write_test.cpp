// Writing archives: round trips, where members are placed, the rules of creating members,
// closing, and the faults of short writes and failing allocations during commit and close.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "archive/archive.h"
#include "stream/mem_stream.h"
#include "tests/core/archive_fixture.h"
#include "tests/support/fault_stream.h"
#include "tests/support/tracking_alloc.h"
#include "threads/threads.h"

namespace {

// The header of a written archive, unscrambled.
Header read_header(const Bytes& file) {
    uint8_t plain[16];
    unscramble(file.data(), plain, 16, &archive_header_key);
    EXPECT_EQ(0, std::memcmp(plain, archive_magic, 4));
    return {get_le32(plain + 4) - archive_list_size_addend,
            get_le32(plain + 8) - archive_stored_size_addend,
            get_le32(plain + 12) - archive_count_addend};
}

// A new archive over a memory stream, kept open for the test to look at.
struct NewArchive {
    Stream* file = mem_stream_create(MEM_READ | MEM_WRITE);
    Directory* dir = archive_open(file, 1);
    Archive* archive() const { return archive_of(dir); }
    Bytes close() {
        EXPECT_EQ(dir_close(dir), 0);
        dir = nullptr;
        return stream_bytes(file);
    }
    ~NewArchive() {
        dir_close(dir);
        stream_close(file);
    }
};

std::string names_of(const std::vector<Member>& members) {
    std::string out;
    for (const Member& m : members)
        out.append(m.name).append(1, ',');
    return out;
}

} // namespace

TEST(ArchiveWrite, RoundTrips) {
    std::vector<Member> names;
    const char* letters = "abcdefghijklm";
    for (size_t n = 0; n <= 13; n++)
        names.push_back({std::string(letters, n), pattern_bytes(n + 1, uint32_t(n))});
    struct Case {
        const char* why;
        std::vector<Member> members;
    };
    const Case cases[] = {
        {"one byte", {{"x", {0x41}}}},
        {"incompressible", {{"noise", pattern_bytes(5000, 3)}}},
        {"highly compressible", {{"zeros", Bytes(100000, 0)}, {"text", text_bytes(70000, 4)}}},
        {"names of 0 to 13 bytes", names},
        {"a window's worth and more",
         {{"wide", text_bytes(8200, 5)}, {"b", pattern_bytes(9000, 6)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Bytes file = write_archive(c.members);
        ASSERT_FALSE(file.empty());
        std::vector<Member> back;
        ASSERT_TRUE(read_archive(file, &back));
        ASSERT_EQ(names_of(back), names_of(c.members));
        for (size_t i = 0; i < back.size(); i++)
            EXPECT_EQ(back[i].bytes, c.members[i].bytes) << i;
        Header h = read_header(file);
        EXPECT_EQ(h.entries, c.members.size());
    }
}

TEST(ArchiveWrite, StoredFormAndPlacement) {
    NewArchive a;
    ASSERT_NE(a.dir, nullptr);
    Bytes noise = pattern_bytes(1000, 7);
    Bytes zeros(1000, 0);
    ASSERT_EQ(put_member(a.dir, "noise", noise), 0);
    ASSERT_EQ(put_member(a.dir, "zeros", zeros), 0);
    const ArchiveEntry* e = a.archive()->entries;
    EXPECT_EQ(e[0].offset, 16u);
    EXPECT_EQ(e[0].stored_size, 1000u); // no gain from encoding: stored as it is
    EXPECT_EQ(e[1].offset, 16u + 1000u);
    EXPECT_LT(e[1].stored_size, 1000u / 4); // LZSS gives at most 8 to 1
    uint32_t data_end = e[1].offset + e[1].stored_size;
    Bytes file = a.close();
    Header h = read_header(file);
    EXPECT_EQ(h.plain_size, 2 * (8u + 12u)); // two names of 5 bytes: 8-byte name fields
    EXPECT_EQ(h.entries, 2u);
    EXPECT_EQ(file.size(), data_end + h.stored_size); // the list follows the data, ends the file
}

TEST(ArchiveWrite, MembersLieInTheOrderOfTheirCommits) {
    NewArchive a;
    ASSERT_NE(a.dir, nullptr);
    const int n = 12;
    Stream* streams[n];
    std::vector<Member> members;
    for (int i = 0; i < n; i++) {
        std::string name = "m";
        name += std::to_string(i);
        members.push_back({name, text_bytes(100 + 37 * i, i)});
        streams[i] = dir_open(a.dir, members[i].name.c_str(), DIR_WRITE | DIR_CREATE);
        ASSERT_NE(streams[i], nullptr);
        stream_write(members[i].bytes.data(), 1, uint32_t(members[i].bytes.size()), streams[i]);
    }
    // Listed while created, in creation order, before anything is committed.
    EXPECT_STREQ(dir_read(a.dir), "m0");
    const int order[n] = {5, 0, 11, 3, 1, 7, 2, 10, 4, 9, 6, 8};
    std::vector<Member> expected;
    for (int i : order) {
        EXPECT_EQ(stream_close(streams[i]), 0);
        expected.push_back(members[i]);
    }
    const ArchiveEntry* e = a.archive()->entries;
    for (int i = 1; i < n; i++)
        EXPECT_EQ(e[i].offset, e[i - 1].offset + e[i - 1].stored_size);
    std::vector<Member> back;
    ASSERT_TRUE(read_archive(a.close(), &back));
    EXPECT_EQ(names_of(back), names_of(expected));
    for (int i = 0; i < n; i++)
        EXPECT_EQ(back[i].bytes, expected[i].bytes);
}

TEST(ArchiveWrite, CreatingMembers) {
    NewArchive a;
    ASSERT_NE(a.dir, nullptr);
    ASSERT_EQ(put_member(a.dir, "kept", {1, 2, 3}), 0);
    Stream* pending = dir_open(a.dir, "pending", DIR_WRITE | DIR_CREATE);
    ASSERT_NE(pending, nullptr);
    struct Case {
        const char* name;
        uint32_t mode;
        bool opens;
        const char* why;
    };
    const Case cases[] = {
        {"kept", DIR_CREATE | DIR_WRITE, false, "a member with data is never replaced"},
        {"kept", DIR_CREATE | DIR_APPEND, false, "nor appended to"},
        {"kept", DIR_CREATE | DIR_TRUNCATE, false, "nor truncated"},
        {"kept", DIR_CREATE | DIR_READ, true, "it opens for reading"},
        {"pending", DIR_CREATE | DIR_WRITE, false, "a created name is taken"},
        {"pending", DIR_CREATE | DIR_READ, false, "and cannot be read before its commit"},
        {"pending", 0, false, "in any mode"},
        {"new", DIR_WRITE, false, "without DIR_CREATE nothing is created"},
    };
    for (const Case& c : cases) {
        Stream* s = dir_open(a.dir, c.name, c.mode);
        EXPECT_EQ(s != nullptr, c.opens) << c.why;
        stream_close(s);
    }
    EXPECT_EQ(a.archive()->count, 2u);
    EXPECT_EQ(stream_close(pending), -1); // nothing written: not committable

    // A created member that takes no writes, and one whose bytes were all written before a
    // seek back: what counts is the whole content.
    Stream* mute = dir_open(a.dir, "mute", DIR_CREATE);
    ASSERT_NE(mute, nullptr);
    EXPECT_EQ(stream_write("abc", 1, 3, mute), 0u);
    EXPECT_EQ(stream_close(mute), -1);
    Stream* rewound = dir_open(a.dir, "rewound", DIR_WRITE | DIR_CREATE);
    stream_write("abcdef", 1, 6, rewound);
    stream_seek(rewound, 2, 0);
    EXPECT_EQ(stream_close(rewound), 0);

    // The failed ones are cleared: passed over, listed as null, and their names free again.
    EXPECT_EQ(archive_lookup(a.archive(), "pending"), nullptr);
    EXPECT_EQ(dir_read(a.dir), std::string("kept"));
    EXPECT_EQ(dir_read(a.dir), std::string("rewound"));
    EXPECT_EQ(dir_read(a.dir), nullptr);
    ASSERT_EQ(put_member(a.dir, "pending", {9}), 0);
    std::vector<Member> back;
    ASSERT_TRUE(read_archive(a.close(), &back));
    EXPECT_EQ(names_of(back), "kept,rewound,pending,");
    EXPECT_EQ(back[1].bytes, Bytes({'a', 'b', 'c', 'd', 'e', 'f'}));
}

TEST(ArchiveWrite, Closing) {
    // A new archive without members: header and the empty list's three bytes; not reopenable.
    Bytes empty = write_archive({});
    ASSERT_EQ(empty.size(), 16u + 3u);
    EXPECT_EQ(read_header(empty).plain_size, 0u);
    std::vector<Member> back;
    EXPECT_FALSE(read_archive(empty, &back));

    // Opened from a file and never modified: closing writes nothing.
    Bytes file = write_archive({{"a", text_bytes(500, 1)}});
    Stream* inner = mem_stream_open(file.data(), uint32_t(file.size()), MEM_READ | MEM_WRITE);
    FaultStream f{.inner = inner, .write_budget = 0};
    Stream* stream = stream_new(&fault_stream_ops, &f);
    Directory* dir = archive_open(stream, 1);
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(dir_close(dir), 0);
    EXPECT_EQ(stream_bytes(inner), file);
    stream_close(stream);
    stream_close(inner);
}

// A file already longer than the data and the list: a failed commit has left its bytes behind.
// The list is padded to start at the data end, so that the last member keeps its stored size.
TEST(ArchiveWrite, FileLongerThanDataAndList) {
    Stream* inner = mem_stream_create(MEM_READ | MEM_WRITE);
    FaultStream f{.inner = inner};
    Stream* stream = stream_new(&fault_stream_ops, &f);
    Directory* dir = archive_open(stream, 1);
    ASSERT_NE(dir, nullptr);
    Bytes small = text_bytes(200, 1);
    ASSERT_EQ(put_member(dir, "first", small), 0);
    uint32_t first_stored = archive_of(dir)->entries[0].stored_size;
    f.write_budget = 3000;
    EXPECT_EQ(put_member(dir, "big", pattern_bytes(5000, 2)), -1); // 3000 bytes reach the file
    f.write_budget = UINT64_MAX;
    ASSERT_EQ(put_member(dir, "last", {7, 7, 7, 7, 7}), 0);
    EXPECT_EQ(dir_close(dir), 0);
    Bytes file = stream_bytes(inner);
    EXPECT_EQ(file.size(), 16u + first_stored + 3000u);
    std::vector<Member> back;
    ASSERT_TRUE(read_archive(file, &back));
    EXPECT_EQ(names_of(back), "first,last,");
    EXPECT_EQ(back[0].bytes, small);
    EXPECT_EQ(back[1].bytes, Bytes(5, 7));
    stream_close(stream);
    stream_close(inner);
}

// Writes that stop after n bytes, for every n up to what the whole archive takes: each commit and
// the close report exactly whether their bytes arrived, and whenever the close succeeds the
// archive reads back with the members whose commits succeeded.
TEST(ArchiveWrite, ShortWritesDuringCommitAndClose) {
    const std::vector<Member> members = {{"alpha", text_bytes(300, 1)},
                                         {"beta", pattern_bytes(40, 2)}};
    Bytes whole = write_archive(members);
    ASSERT_FALSE(whole.empty());
    for (uint64_t n = 0; n <= whole.size(); n++) {
        SCOPED_TRACE(n);
        Stream* inner = mem_stream_create(MEM_READ | MEM_WRITE);
        FaultStream f{.inner = inner, .write_budget = n};
        Stream* stream = stream_new(&fault_stream_ops, &f);
        Directory* dir = archive_open(stream, 1);
        ASSERT_NE(dir, nullptr);
        std::vector<Member> committed;
        for (const Member& m : members) {
            uint64_t before = f.write_budget;
            int result = put_member(dir, m.name, m.bytes);
            const ArchiveEntry* e = archive_lookup(archive_of(dir), m.name.c_str());
            EXPECT_EQ(result == 0, e != nullptr);
            if (result == 0) {
                EXPECT_GE(before, e->stored_size);
                committed.push_back(m);
            }
        }
        int closed = dir_close(dir);
        bool all = closed == 0 && committed.size() == members.size();
        EXPECT_EQ(all, n == whole.size()) << "short writes must not go unreported";
        if (closed == 0) {
            std::vector<Member> back;
            EXPECT_TRUE(read_archive(stream_bytes(inner), &back));
            EXPECT_EQ(names_of(back), names_of(committed));
        }
        if (all) {
            EXPECT_EQ(stream_bytes(inner), whole);
        }
        stream_close(stream);
        stream_close(inner);
    }
}

// One write call failing while those after it succeed again, for each call in turn: the
// failure is reported by the commit or the close it belongs to, never lost behind later
// writes that worked, and an archive whose close succeeds reads back with its committed members.
TEST(ArchiveWrite, OneFailedWriteCallAmongGoodOnes) {
    const std::vector<Member> members = {{"alpha", text_bytes(300, 1)},
                                         {"beta", pattern_bytes(40, 2)}};
    // Writes the members through f over a new memory stream; the close's result, the members
    // committed and the file's bytes.
    auto write_through = [&](FaultStream* f, std::vector<Member>* committed, Bytes* file) {
        Stream* inner = mem_stream_create(MEM_READ | MEM_WRITE);
        f->inner = inner;
        Stream* stream = stream_new(&fault_stream_ops, f);
        Directory* dir = archive_open(stream, 1);
        EXPECT_NE(dir, nullptr);
        for (const Member& m : members)
            if (put_member(dir, m.name, m.bytes) == 0) committed->push_back(m);
        int closed = dir_close(dir);
        *file = stream_bytes(inner);
        stream_close(stream);
        stream_close(inner);
        return closed;
    };
    FaultStream clean;
    std::vector<Member> all;
    Bytes whole;
    ASSERT_EQ(write_through(&clean, &all, &whole), 0);
    ASSERT_EQ(all.size(), members.size());
    ASSERT_GT(clean.writes, 2u);
    for (uint32_t k = 1; k <= clean.writes; k++) {
        SCOPED_TRACE(k);
        FaultStream f{.failing_write = k};
        std::vector<Member> committed;
        Bytes file;
        int closed = write_through(&f, &committed, &file);
        EXPECT_FALSE(closed == 0 && committed.size() == members.size())
            << "a failed write went unreported";
        if (closed == 0) {
            std::vector<Member> back;
            EXPECT_TRUE(read_archive(file, &back));
            EXPECT_EQ(names_of(back), names_of(committed));
        }
    }
}

// A write into a member that its content could not grow to take leaves a hole in the member,
// however the later writes go: the commit refuses it, and its name is free again.
TEST(ArchiveWrite, AMemberThatLostAWriteIsNotCommitted) {
    Stream* file = mem_stream_create(MEM_READ | MEM_WRITE);
    Directory* dir = archive_open(file, 1);
    ASSERT_NE(dir, nullptr);
    Stream* member = dir_open(dir, "holed", DIR_WRITE | DIR_CREATE);
    ASSERT_NE(member, nullptr);
    const Bytes head = text_bytes(100, 1), lost = text_bytes(5000, 2), tail = text_bytes(100, 3);
    EXPECT_EQ(stream_write(head.data(), 1, uint32_t(head.size()), member), head.size());
    tracking_fail_at(1, true);
    EXPECT_LT(stream_write(lost.data(), 1, uint32_t(lost.size()), member), lost.size());
    tracking_fail_at(0);
    EXPECT_EQ(stream_write(tail.data(), 1, uint32_t(tail.size()), member), tail.size());
    EXPECT_NE(stream_close(member), 0);
    EXPECT_EQ(archive_lookup(archive_of(dir), "holed"), nullptr);
    EXPECT_EQ(put_member(dir, "holed", tail), 0);
    EXPECT_EQ(dir_close(dir), 0);
    std::vector<Member> back;
    EXPECT_TRUE(read_archive(stream_bytes(file), &back));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].bytes, tail);
    stream_close(file);
}

TEST(ArchiveWrite, AllocationFailuresDuringCreateCommitAndClose) {
    const std::vector<Member> members = {{"alpha", text_bytes(3000, 1)},
                                         {"b", pattern_bytes(40, 2)}};
    Bytes expected = write_archive(members);
    alloc_sweep([&] { return write_archive(members) == expected; });
}

TEST(ArchiveWrite, LargeMember) {
    Bytes big = text_bytes(20u << 20, 9);
    for (size_t i = 0; i < big.size(); i += 4096)
        big[i] = uint8_t(i >> 12); // break up repeats
    std::vector<Member> members = {{"big", big}, {"tail", pattern_bytes(100, 1)}};
    Bytes file = write_archive(members);
    ASSERT_FALSE(file.empty());
    EXPECT_LT(file.size(), big.size() / 2);
    std::vector<Member> back;
    ASSERT_TRUE(read_archive(file, &back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_TRUE(back[0].bytes == big);
    EXPECT_EQ(back[1].bytes, members[1].bytes);
}

// A member committed with its stored form made beforehand (the encoding run on the thread
// beside where there is one) gives the archive the bytes an encoding at its commit gives; an
// encoding whose blocks could not be made fails the commit as a failed encoding does, and a
// member read from an archive takes none.
TEST(ArchiveWrite, AnEncodingMadeBeforehandIsStoredAsTheCommitsOwn) {
    const std::vector<Member> members = {
        {"text", text_bytes(70000, 4)}, {"noise", pattern_bytes(5000, 3)}, {"x", {0x41}}};
    const Bytes expected = write_archive(members);
    ASSERT_FALSE(expected.empty());
    NewArchive made;
    for (const Member& m : members) {
        Stream* member = dir_open(made.dir, m.name.c_str(), DIR_WRITE | DIR_CREATE);
        ASSERT_NE(member, nullptr);
        ArchiveEncoding encoding;
        archive_encoding_open(&encoding, m.bytes.data(), uint32_t(m.bytes.size()));
        const ThreadTask task = {
            .run = [](void* c) { archive_encoding_run(static_cast<ArchiveEncoding*>(c)); },
            .context = &encoding};
        if (threads_beside(&task))
            threads_beside_wait();
        else
            task.run(task.context);
        ASSERT_EQ(stream_write(m.bytes.data(), 1, uint32_t(m.bytes.size()), member),
                  m.bytes.size());
        EXPECT_TRUE(archive_member_encoded(member, &encoding));
        EXPECT_EQ(stream_close(member), 0);
    }
    EXPECT_TRUE(made.close() == expected);

    // Blocks that could not be made: the commit fails and the member is left out.
    NewArchive failing;
    const Bytes bytes = text_bytes(3000, 7);
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        Stream* member = dir_open(failing.dir, "m", DIR_WRITE | DIR_CREATE);
        ASSERT_NE(member, nullptr);
        ASSERT_EQ(stream_write(bytes.data(), 1, uint32_t(bytes.size()), member), bytes.size());
        ArchiveEncoding encoding;
        tracking_fail_at(n);
        archive_encoding_open(&encoding, bytes.data(), uint32_t(bytes.size()));
        const bool failed = tracking.calls >= n;
        tracking_fail_at(0);
        archive_encoding_run(&encoding);
        EXPECT_TRUE(archive_member_encoded(member, &encoding));
        EXPECT_EQ(stream_close(member), failed ? -1 : 0);
        if (!failed) break;
    }

    // A member read back takes no encoding, and its blocks go.
    Stream* file = mem_stream_open(expected.data(), uint32_t(expected.size()), MEM_READ);
    Directory* dir = archive_open(file, 1);
    Stream* read = dir_open(dir, "x", DIR_READ);
    ASSERT_NE(read, nullptr);
    ArchiveEncoding encoding;
    archive_encoding_open(&encoding, members[2].bytes.data(), 1);
    EXPECT_FALSE(archive_member_encoded(read, &encoding));
    stream_close(read);
    dir_close(dir);
    stream_close(file);
}
