// Damaged archives: a small valid archive cut at every length and with every byte flipped in
// turn opens or fails cleanly (the sanitizer build watches every access), and what opens
// reads back correct bytes wherever a check can tell.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "archive/archive.h"
#include "stream/mem_stream.h"
#include "tests/core/archive_fixture.h"
#include "tests/support/tracking_alloc.h"

namespace {

struct Small {
    std::vector<Member> members = {
        {"raw", pattern_bytes(40, 1)}, // stored unencoded
        {"text", text_bytes(400, 2)},  // stored as LZSS
        {"one", {0x5A}},
    };
    Bytes file = write_archive(members);
    std::vector<ArchiveEntry> entries; // as the intact archive lists them (names not kept)

    Small() {
        Stream* s = mem_stream_open(file.data(), uint32_t(file.size()), MEM_READ);
        Directory* dir = archive_open(s, 1);
        auto* a = archive_of(dir);
        entries.assign(a->entries, a->entries + a->count);
        for (ArchiveEntry& e : entries)
            e.name = nullptr;
        dir_close(dir);
        stream_close(s);
    }
};

struct Outcome {
    bool opened = false;
    std::map<std::string, Bytes> read; // members that opened
    std::map<std::string, ArchiveEntry> entries;
};

// Opens bytes and every member it lists; unreadable members are simply absent from `read`.
Outcome open_all(const Bytes& bytes) {
    Outcome out;
    Stream* s = mem_stream_open(bytes.data(), uint32_t(bytes.size()), MEM_READ);
    Directory* dir = archive_open(s, 1);
    out.opened = dir != nullptr;
    if (dir) {
        auto* a = archive_of(dir);
        for (uint32_t i = 0; i < a->count; i++) {
            ArchiveEntry e = a->entries[i];
            Bytes b;
            if (read_member(dir, e.name, &b)) {
                EXPECT_EQ(b.size(), e.plain_size) << "a member that opens has its plain size";
                out.read[e.name] = b;
            }
            e.name = nullptr;
            out.entries[a->entries[i].name] = e;
        }
        dir_close(dir);
    }
    stream_close(s);
    return out;
}

bool same_place(const ArchiveEntry& a, const ArchiveEntry& b) {
    return a.offset == b.offset && a.plain_size == b.plain_size && a.stored_size == b.stored_size;
}

} // namespace

TEST(ArchiveCorrupt, TruncatedAtEveryLength) {
    Small s;
    ASSERT_FALSE(s.file.empty());
    for (size_t length = 1; length < s.file.size(); length++) {
        Outcome o = open_all(Bytes(s.file.begin(), s.file.begin() + length));
        EXPECT_FALSE(o.opened) << "cut to " << length << " bytes";
    }
    Outcome whole = open_all(s.file);
    EXPECT_EQ(whole.read.size(), 3u);
}

TEST(ArchiveCorrupt, EveryByteFlipped) {
    Small s;
    ASSERT_EQ(s.entries.size(), 3u);
    const uint32_t list_start = s.entries[2].offset + s.entries[2].stored_size;
    for (size_t at = 0; at < s.file.size(); at++) {
        for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
            SCOPED_TRACE(testing::Message() << "byte " << at << " ^ " << int(flip));
            Bytes bytes = s.file;
            bytes[at] ^= flip;
            Outcome o = open_all(bytes);
            if (at >= 16 && at < list_start) {
                // Member data: the header and list are intact, so it opens, and only the member
                // holding the byte can change.
                ASSERT_TRUE(o.opened);
                for (size_t m = 0; m < 3; m++) {
                    const ArchiveEntry& e = s.entries[m];
                    const std::string& name = s.members[m].name;
                    bool hit = at >= e.offset && at < e.offset + e.stored_size;
                    if (!hit) {
                        EXPECT_EQ(o.read[name], s.members[m].bytes) << name;
                    } else if (e.stored_size == e.plain_size && o.read.count(name)) {
                        // Unencoded: exactly one byte differs (no check can see it).
                        Bytes got = o.read[name];
                        size_t differ = 0;
                        for (size_t i = 0; i < got.size(); i++)
                            differ += got[i] != s.members[m].bytes[i];
                        EXPECT_EQ(differ, 1u) << name;
                    }
                }
            } else if (o.opened) {
                // Header or list: whatever still names a member at its old place reads it right.
                for (size_t m = 0; m < 3; m++) {
                    const std::string& name = s.members[m].name;
                    if (o.entries.count(name) && o.read.count(name) &&
                        same_place(o.entries[name], s.entries[m])) {
                        EXPECT_EQ(o.read[name], s.members[m].bytes) << name;
                    }
                }
            }
        }
    }
}
