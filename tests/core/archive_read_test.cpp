// Reading archives: the opener's checks on header and entry list (on archives put together by
// hand), the listing, and members opened for reading.
#include <gtest/gtest.h>

#include <functional>

#include "archive/archive.h"
#include "coding/crc32.h"
#include "stream/alloc.h"
#include "stream/mem_stream.h"
#include "tests/core/archive_fixture.h"
#include "tests/support/fault_stream.h"
#include "tests/support/tracking_alloc.h"
#include "threads/threads.h"

namespace {

// Two members: "abc" stored unencoded (10 bytes), "longer_name" as an LZSS stream.
struct TwoMembers {
    Bytes abc = pattern_bytes(10, 1);
    Bytes longer = text_bytes(300, 2);
    Bytes abc_stored = stored_member("abc", abc, false);
    Bytes longer_stored = stored_member("longer_name", longer, true);
    uint32_t longer_offset = 16 + 10;

    Crafted crafted() const {
        Crafted c;
        c.data = abc_stored;
        c.data.insert(c.data.end(), longer_stored.begin(), longer_stored.end());
        c.list = plain_list({{"abc", 16, 10}, {"longer_name", longer_offset, 300}});
        c.entries = 2;
        return c;
    }
};

struct Opened {
    Stream* file = nullptr;
    Directory* dir = nullptr;
    Bytes bytes;
    explicit Opened(Bytes b, uint32_t variant = 1) : bytes(std::move(b)) {
        file = mem_stream_open(bytes.data(), uint32_t(bytes.size()), MEM_READ);
        dir = archive_open(file, variant);
    }
    ~Opened() {
        dir_close(dir);
        stream_close(file);
    }
    Archive* archive() const { return archive_of(dir); }
};

// Reads member name whole through the three steps of a pending open, the decoding on the thread
// beside where there is one; false where the open or the decoding fails.
bool read_pending(Directory* dir, const char* name, Bytes* out) {
    ArchivePending pending;
    if (!archive_open_pending(dir, name, &pending)) return false;
    const ThreadTask task = {
        .run = [](void* context) { archive_pending_decode(static_cast<ArchivePending*>(context)); },
        .context = &pending};
    if (threads_beside(&task))
        threads_beside_wait();
    else
        task.run(task.context);
    Stream* member = archive_pending_finish(&pending);
    if (!member) return false;
    *out = stream_bytes(archive_member_content(member));
    stream_close(member);
    return true;
}

} // namespace

TEST(ArchiveRead, OpenChecksHeaderAndList) {
    TwoMembers t;
    struct Case {
        const char* why;
        std::function<void(Crafted&)> change;
        bool opens;
        bool refused_from_header; // refused before anything is allocated for the list
    };
    const Case cases[] = {
        {"the valid archive", [](Crafted&) {}, true, false},
        {"more entries than the list can hold", [](Crafted& c) { c.entries = 3; }, false, true},
        {"an absurd entry count", [](Crafted& c) { c.entries = 0xFFFFFFFF; }, false, true},
        {"no entries over a non-empty list", [](Crafted& c) { c.entries = 0; }, false, true},
        {"fewer entries than the list holds: the rest is ignored",
         [](Crafted& c) { c.entries = 1; }, true, false},
        {"stored list size beyond the file", [](Crafted& c) { c.stored_size = 0x7FFFFFF0; }, false,
         true},
        {"stored list size reaching into the header",
         [](Crafted& c) { c.stored_size = int64_t(craft(c).size()) - 15; }, false, true},
        {"stored list size 0", [](Crafted& c) { c.stored_size = 0; }, false, true},
        {"plain list size no LZSS stream of that length can give",
         [](Crafted& c) { c.plain_size = 0x7FFFFFFF; }, false, true},
        {"plain list size 0", [](Crafted& c) { c.plain_size = 0; }, false, true},
        {"plain list size larger than the list decodes to",
         [](Crafted& c) { c.plain_size = int64_t(c.list.size()) + 1; }, false, false},
        {"an offset inside the header",
         [](Crafted& c) {
             c.list = plain_list({{"abc", 8, 10}, {"longer_name", 26, 300}});
         },
         false, false},
        {"offsets going backwards",
         [](Crafted& c) {
             c.list = plain_list({{"abc", 26, 10}, {"longer_name", 16, 300}});
         },
         false, false},
        {"the last member starting after the list",
         [](Crafted& c) {
             c.list = plain_list({{"abc", 16, 10}, {"longer_name", 9999, 300}});
         },
         false, false},
        {"a name without its NUL at the end of the list",
         [](Crafted& c) {
             c.list = plain_list({{"abc", 16, 10}});
             c.list.insert(c.list.end(), {'l', 'o', 'n', 'g'});
         },
         false, false},
        {"a last record without its reserved word",
         [](Crafted& c) { c.list.erase(c.list.end() - 4, c.list.end()); }, true, false},
        {"a last record without its plain size",
         [](Crafted& c) { c.list.erase(c.list.end() - 8, c.list.end()); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Crafted crafted = t.crafted();
        c.change(crafted);
        Bytes bytes = craft(crafted);
        Stream* file = mem_stream_open(bytes.data(), uint32_t(bytes.size()), MEM_READ);
        tracking.calls = 0;
        Directory* dir = archive_open(file, 1);
        EXPECT_EQ(dir != nullptr, c.opens);
        // The archive record and its handle only: nothing sized by the header's word.
        if (c.refused_from_header) {
            EXPECT_EQ(tracking.calls, 2);
        }
        if (dir && crafted.entries == 1) {
            EXPECT_EQ(archive_of(dir)->count, 1u);
        } else if (dir) {
            Bytes read;
            EXPECT_TRUE(read_member(dir, "abc", &read));
            EXPECT_EQ(read, t.abc);
            EXPECT_TRUE(read_member(dir, "longer_name", &read));
            EXPECT_EQ(read, t.longer);
        }
        dir_close(dir);
        stream_close(file);
    }
}

TEST(ArchiveRead, RefusesWhatIsNoArchive) {
    TwoMembers t;
    Bytes valid = craft(t.crafted());
    Bytes wrong_magic = valid;
    wrong_magic[0] ^= 1;
    const std::pair<const char*, Bytes> cases[] = {
        {"one byte", Bytes(1, 'Q')},
        {"fifteen bytes", Bytes(valid.begin(), valid.begin() + 15)},
        {"the header alone", Bytes(valid.begin(), valid.begin() + 16)},
        {"a wrong magic", wrong_magic},
    };
    for (const auto& [why, bytes] : cases) {
        SCOPED_TRACE(why);
        Opened o(bytes);
        EXPECT_EQ(o.dir, nullptr);
    }
    // A variant above 1 touches nothing, not even the stream's position.
    Stream* file = mem_stream_open(valid.data(), uint32_t(valid.size()), MEM_READ);
    stream_seek(file, 5, 0);
    EXPECT_EQ(archive_open(file, 2), nullptr);
    EXPECT_EQ(stream_tell(file), 5);
    stream_close(file);
}

TEST(ArchiveRead, EmptyStreamIsANewArchive) {
    Stream* file = mem_stream_create(MEM_READ | MEM_WRITE);
    Directory* dir = archive_open(file, 1);
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(archive_of(dir)->modified, 1);
    EXPECT_EQ(dir_read(dir), nullptr);
    EXPECT_EQ(dir_tell(dir), 0);
    EXPECT_EQ(stream_tell(file), 0);
    dir_close(dir);
    stream_close(file);
}

// One member, "a.txt" holding "hello", as the writer lays it out and the reader takes it: the
// header under the header key with the three addends, the member under its key row (7 of
// variant 1, kept unencoded), and the entry list as an LZSS stream under the list key. Pinned
// byte for byte, so a changed key or addend shows here, and each piece is taken apart to say
// which one.
TEST(ArchiveRead, OneSmallArchivePinnedByteForByte) {
    const char* hex = "00812bdf38f7894b1e010dbd139b2a18"            // header
                      "5d8ecd3b6f"                                  // "hello"
                      "a7dd91167738e4bed84fb9ef21488dc2f5a7cf2600"; // entry list
    Bytes pinned;
    for (const char* p = hex; p[0] && p[1]; p += 2)
        pinned.push_back(uint8_t(std::stoi(std::string(p, 2), nullptr, 16)));
    const Bytes hello = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(write_archive({{"a.txt", hello}}), pinned);

    Bytes header(16);
    unscramble(pinned.data(), header.data(), 16, &archive_header_key);
    EXPECT_EQ(Bytes(header.begin(), header.begin() + 4), Bytes(archive_magic, archive_magic + 4));
    EXPECT_EQ(get_le32(&header[4]) - archive_list_size_addend, 20u);   // 8-byte name field + 12
    EXPECT_EQ(get_le32(&header[8]) - archive_stored_size_addend, 21u); // the list's LZSS stream
    EXPECT_EQ(get_le32(&header[12]) - archive_count_addend, 1u);
    EXPECT_EQ(archive_member_key(archive_member_keys[1], "a.txt"), &archive_member_keys[1][7]);
    EXPECT_EQ(Bytes(pinned.begin() + 16, pinned.begin() + 21),
              scrambled(hello, &archive_member_keys[1][7]));
    ScrambleKey list_key = archive_list_key;
    list_key.limit = 20;
    EXPECT_EQ(Bytes(pinned.begin() + 21, pinned.end()),
              scrambled(lzss_bytes(plain_list({{"a.txt", 16, 5}})), &list_key));

    Opened o(pinned);
    ASSERT_NE(o.dir, nullptr);
    ASSERT_EQ(o.archive()->count, 1u);
    const ArchiveEntry& e = o.archive()->entries[0];
    EXPECT_STREQ(e.name, "a.txt");
    EXPECT_EQ(e.offset, 16u);
    EXPECT_EQ(e.plain_size, 5u);
    EXPECT_EQ(e.stored_size, 5u);
    Bytes read;
    EXPECT_TRUE(read_member(o.dir, "a.txt", &read));
    EXPECT_EQ(read, hello);
}

// archive_of hands out the record only behind an archive's own table.
TEST(ArchiveRead, ArchiveOfKnowsAnArchiveFromOtherDirectories) {
    Opened a(craft(TwoMembers().crafted()));
    ASSERT_NE(a.dir, nullptr);
    EXPECT_EQ(archive_of(a.dir), a.dir->impl);
    static const DirectoryOps other_ops = {};
    int record = 0;
    Directory* other = dir_new(&other_ops, &record);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(archive_of(other), nullptr);
    EXPECT_EQ(archive_of(nullptr), nullptr);
    dir_close(other);
}

TEST(ArchiveRead, ListingSeekAndTell) {
    TwoMembers t;
    Crafted c = t.crafted();
    c.list = plain_list({{"abc", 16, 10}, {"b", 16, 0}, {"longer_name", 26, 300}});
    c.entries = 3;
    Opened o(craft(c));
    ASSERT_NE(o.dir, nullptr);
    EXPECT_STREQ(dir_read(o.dir), "abc");
    EXPECT_STREQ(dir_read(o.dir), "b");
    EXPECT_EQ(dir_tell(o.dir), 2);
    EXPECT_STREQ(dir_read(o.dir), "longer_name");
    EXPECT_EQ(dir_read(o.dir), nullptr);
    EXPECT_EQ(dir_read(o.dir), nullptr);
    EXPECT_EQ(dir_tell(o.dir), 3);
    // Positions of existing entries are taken, 0 included; others leave the cursor alone.
    const std::pair<int32_t, int32_t> seeks[] = {{1, 1}, {3, 1}, {-1, 1}, {0, 0}, {2, 2}};
    for (auto [position, cursor] : seeks) {
        EXPECT_EQ(dir_seek(o.dir, position), position);
        EXPECT_EQ(dir_tell(o.dir), cursor) << "after seeking to " << position;
    }
    // Equal offsets give the first a stored size of 0: it cannot be opened, the next one can.
    Bytes read;
    EXPECT_FALSE(read_member(o.dir, "abc", &read));
    EXPECT_TRUE(read_member(o.dir, "b", &read));
    EXPECT_EQ(read, Bytes()); // "b" claims 0 plain bytes over 10 stored ones: decodes to none
    EXPECT_TRUE(read_member(o.dir, "longer_name", &read));
    EXPECT_EQ(read, t.longer);
    EXPECT_EQ(archive_lookup(o.archive(), "ABC"), nullptr); // names are compared byte for byte
}

// By place in the entry list, each of two members of one name is reached; by name only the first.
TEST(ArchiveRead, MembersOpenByTheirPlaceInTheList) {
    Bytes first = pattern_bytes(10, 1), second = text_bytes(300, 2);
    Crafted c;
    c.data = stored_member("m", first, false);
    Bytes more = stored_member("m", second, true);
    c.data.insert(c.data.end(), more.begin(), more.end());
    c.list = plain_list({{"m", 16, 10}, {"m", 26, 300}});
    c.entries = 2;
    Opened o(craft(c));
    ASSERT_NE(o.dir, nullptr);
    const Bytes expected[] = {first, second};
    for (uint32_t index = 0; index < 2; ++index) {
        Stream* member = archive_open_entry(o.archive(), index);
        ASSERT_NE(member, nullptr) << index;
        Bytes read(400);
        read.resize(stream_read(read.data(), 1, uint32_t(read.size()), member));
        EXPECT_EQ(read, expected[index]) << index;
        EXPECT_EQ(stream_close(member), 0);
    }
    EXPECT_EQ(archive_open_entry(o.archive(), 2), nullptr);
    EXPECT_EQ(archive_open_entry(nullptr, 0), nullptr);
}

TEST(ArchiveRead, MemberModesAndStream) {
    TwoMembers t;
    Opened o(craft(t.crafted()));
    ASSERT_NE(o.dir, nullptr);
    struct Case {
        uint32_t mode;
        bool opens;
        bool reads;
    };
    const Case cases[] = {
        {DIR_READ, true, true},
        {DIR_READ | DIR_CREATE, true, true},
        {0, true, false},
        {DIR_CREATE, true, false},
        {DIR_READ | DIR_WRITE, false, false},
        {DIR_READ | DIR_APPEND, false, false},
        {DIR_TRUNCATE, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Stream* member = dir_open(o.dir, "longer_name", c.mode);
        EXPECT_EQ(member != nullptr, c.opens);
        if (!member) continue;
        uint8_t byte = 0;
        EXPECT_EQ(stream_write("x", 1, 1, member), 0u);
        EXPECT_EQ(stream_read(&byte, 1, 1, member), c.reads ? 1u : 0u);
        EXPECT_EQ(stream_seek(member, -1, 2), 0); // seek and tell in every mode
        EXPECT_EQ(stream_tell(member), 299);
        if (c.reads) {
            EXPECT_EQ(stream_read(&byte, 1, 1, member), 1u);
            EXPECT_EQ(byte, t.longer[299]);
        }
        EXPECT_EQ(stream_close(member), 0);
    }
    EXPECT_EQ(dir_open(o.dir, "absent", DIR_READ), nullptr);
}

TEST(ArchiveRead, MemberSizesAreHeldToWhatTheStoredBytesCanGive) {
    TwoMembers t;
    // An LZSS stream stored unencoded: equal sizes mean unencoded, whatever the bytes are.
    Bytes lzss = lzss_bytes(t.longer);
    uint32_t n = uint32_t(lzss.size());
    struct Case {
        const char* why;
        uint32_t plain_size; // of the second member, whose stored bytes are the LZSS stream
        bool encode;
        bool opens;
        Bytes expected;
    };
    const Case cases[] = {
        {"equal sizes: taken as stored", n, false, true, lzss},
        {"the size it decodes to", 300, true, true, t.longer},
        {"more than it decodes to", 301, true, false, {}},
        {"more than any stream of its length can give", n * 8 + 1, true, false, {}},
        {"fewer: cut at the plain size", 299, true, true,
         Bytes(t.longer.begin(), t.longer.end() - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Crafted crafted;
        crafted.data = t.abc_stored;
        Bytes second = stored_member("m", c.encode ? t.longer : lzss, c.encode);
        crafted.data.insert(crafted.data.end(), second.begin(), second.end());
        crafted.list = plain_list({{"abc", 16, 10}, {"m", 26, c.plain_size}});
        crafted.entries = 2;
        Opened o(craft(crafted));
        ASSERT_NE(o.dir, nullptr);
        Bytes read;
        EXPECT_EQ(read_member(o.dir, "m", &read), c.opens);
        if (c.opens) {
            EXPECT_EQ(read, c.expected);
        }
        EXPECT_TRUE(read_member(o.dir, "abc", &read)); // the archive stays usable
        // Opened in three steps, the same.
        Bytes pending;
        EXPECT_EQ(read_pending(o.dir, "m", &pending), c.opens);
        if (c.opens) {
            EXPECT_EQ(pending, c.expected);
        }
        EXPECT_TRUE(read_pending(o.dir, "abc", &pending));
        EXPECT_EQ(pending, t.abc);
    }
}

// A pending open refuses what dir_open refuses before decoding: a name the archive lacks, a
// directory that is no archive's.
TEST(ArchiveRead, PendingOpenRefusesWhatDirOpenRefuses) {
    TwoMembers t;
    Opened o(craft(t.crafted()));
    ASSERT_NE(o.dir, nullptr);
    Bytes read;
    EXPECT_FALSE(read_pending(o.dir, "absent", &read));
    EXPECT_FALSE(read_pending(o.dir, nullptr, &read));
    EXPECT_FALSE(read_pending(nullptr, "abc", &read));
    ASSERT_TRUE(read_pending(o.dir, "longer_name", &read));
    EXPECT_EQ(read, t.longer);
}

// The two members' archive read through a fault stream whose budgets a test sets.
struct FaultyArchive {
    TwoMembers t;
    Bytes bytes = craft(t.crafted());
    Stream* inner = nullptr;
    FaultStream f;
    Stream* file = nullptr;
    Directory* dir = nullptr;
};

// Opens a's archive; false when it does not open.
bool faulty_open(FaultyArchive* a) {
    a->inner = mem_stream_open(a->bytes.data(), uint32_t(a->bytes.size()), MEM_READ);
    a->f = FaultStream{.inner = a->inner};
    a->file = stream_new(&fault_stream_ops, &a->f);
    a->dir = archive_open(a->file, 1);
    return a->dir != nullptr;
}

void faulty_close(FaultyArchive* a) {
    dir_close(a->dir);
    stream_close(a->file);
    stream_close(a->inner);
}

// A member opened to keep its stored stream reads as dir_open's member does, and gives the
// stream archive_read_stream gives (its bytes and the CRC-32 of them as stored) once, without the
// file being read again. A member stored plain, one opened by dir_open and any other stream have
// none; a stream not taken goes with the member.
TEST(ArchiveRead, AMemberKeepsItsStoredStream) {
    FaultyArchive a;
    ASSERT_TRUE(faulty_open(&a));
    const TwoMembers& t = a.t;
    FaultStream& f = a.f;
    Directory* dir = a.dir;
    uint32_t size = 0;
    uint32_t crc = 0;
    uint8_t* read = archive_read_stream(dir, "longer_name", &size, &crc);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(crc, crc32_update(0, t.longer_stored.data(), t.longer_stored.size()));
    Stream* member = archive_open_keeping(dir, "longer_name");
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(stream_bytes(archive_member_content(member)), t.longer);
    f.read_budget = 0;
    uint32_t kept_size = 0;
    uint32_t kept_crc = 0;
    uint8_t* kept = archive_member_stream(member, &kept_size, &kept_crc);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(Bytes(kept, kept + kept_size), Bytes(read, read + size));
    EXPECT_EQ(kept_crc, crc);
    EXPECT_EQ(archive_member_stream(member, &kept_size, &kept_crc), nullptr) << "taken already";
    alloc_free(kept);
    alloc_free(read);
    stream_close(member);
    f.read_budget = UINT64_MAX;

    Stream* plain = archive_open_keeping(dir, "abc");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(stream_bytes(archive_member_content(plain)), t.abc);
    Stream* opened = dir_open(dir, "longer_name", DIR_READ);
    Stream* untaken = archive_open_keeping(dir, "longer_name");
    Stream* other = mem_stream_create(MEM_READ | MEM_WRITE);
    for (Stream* s : {plain, opened, other})
        EXPECT_EQ(archive_member_stream(s, &kept_size, &kept_crc), nullptr);
    for (Stream* s : {plain, opened, untaken, other})
        stream_close(s);
    EXPECT_EQ(archive_open_keeping(dir, "absent"), nullptr);
    EXPECT_EQ(archive_open_keeping(nullptr, "abc"), nullptr);
    faulty_close(&a);
}

TEST(ArchiveRead, AShortMemberReadFailsTheOpen) {
    FaultyArchive a;
    ASSERT_TRUE(faulty_open(&a));
    const TwoMembers& t = a.t;
    FaultStream& f = a.f;
    Directory* dir = a.dir;
    Bytes read;
    for (uint64_t budget : {0, 1, 9}) {
        f.read_budget = budget;
        EXPECT_FALSE(read_member(dir, "abc", &read)) << budget;
    }
    f.read_budget = 10;
    EXPECT_TRUE(read_member(dir, "abc", &read));
    EXPECT_EQ(read, t.abc);
    faulty_close(&a);
}

TEST(ArchiveRead, AllocationFailuresOpeningAndReading) {
    TwoMembers t;
    Bytes bytes = craft(t.crafted());
    alloc_sweep([&] {
        Stream* file = mem_stream_open(bytes.data(), uint32_t(bytes.size()), MEM_READ);
        if (!file) return false;
        Directory* dir = archive_open(file, 1);
        bool ok = dir != nullptr;
        Bytes read;
        ok = ok && read_member(dir, "longer_name", &read) && read == t.longer;
        ok = ok && read_member(dir, "abc", &read) && read == t.abc;
        dir_close(dir);
        stream_close(file);
        return ok;
    });
}
