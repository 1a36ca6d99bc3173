// Helpers of the archive tests: archives written and read back through the directory
// interface over memory streams, and archives put together byte by byte (for damaged headers and
// lists).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_format.h"
#include "coding/lzss.h"
#include "coding/scramble.h"
#include "stream/mem_stream.h"
#include "tests/support/archive_members.h"
#include "tools/shared/bytes.h"

using Member = ArchiveMember;

inline Bytes pattern_bytes(size_t size, uint32_t seed) {
    Bytes out(size);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = uint8_t(x >> 24);
    }
    return out;
}

// Text-like bytes that compress well.
inline Bytes text_bytes(size_t size, uint32_t seed) {
    static const char* words[] = {"the ", "quill ", "moor ", "of ", "ink ", "and ", "\n"};
    Bytes out;
    uint32_t x = seed + 7;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        const char* w = words[(x >> 16) % 7];
        out.insert(out.end(), w, w + std::strlen(w));
    }
    out.resize(size);
    return out;
}

// The content of a memory stream (copied), or empty.
inline Bytes stream_bytes(Stream* stream) {
    uint32_t size = 0;
    const uint8_t* data = mem_stream_buffer(stream, &size);
    return data ? Bytes(data, data + size) : Bytes();
}

// Creates a member, writes its bytes and commits it; the commit's result.
inline int put_member(Directory* dir, const std::string& name, const Bytes& bytes) {
    Stream* member = dir_open(dir, name.c_str(), DIR_WRITE | DIR_CREATE | DIR_TRUNCATE);
    if (!member) return -2;
    if (!bytes.empty() &&
        stream_write(bytes.data(), 1, uint32_t(bytes.size()), member) != bytes.size()) {
        stream_close(member);
        return -3;
    }
    return stream_close(member);
}

// A new archive holding members, committed in order; the file's bytes (empty on any failure).
inline Bytes write_archive(const std::vector<Member>& members, uint32_t variant = 1) {
    Stream* file = mem_stream_create(MEM_READ | MEM_WRITE);
    Directory* dir = file ? archive_open(file, variant) : nullptr;
    bool ok = dir != nullptr;
    for (const Member& m : members)
        if (ok) ok = put_member(dir, m.name, m.bytes) == 0;
    if (dir_close(dir) != 0) ok = false;
    Bytes out = ok ? stream_bytes(file) : Bytes();
    stream_close(file);
    return out;
}

// Reads one member; false when it cannot be opened.
inline bool read_member(Directory* dir, const char* name, Bytes* out) {
    Stream* member = dir_open(dir, name, DIR_READ);
    if (!member) return false;
    *out = stream_rest(member);
    stream_close(member);
    return true;
}

// Opens file bytes as an archive and reads every listed member; false when it does not open or
// a member cannot be read.
inline bool read_archive(const Bytes& file_bytes, std::vector<Member>* out, uint32_t variant = 1) {
    out->clear();
    Stream* file = mem_stream_open(file_bytes.data(), uint32_t(file_bytes.size()), MEM_READ);
    bool ok = read_archive_members(file, variant, out);
    stream_close(file);
    return ok;
}

inline void put_le32(Bytes* out, uint32_t value) {
    for (int i = 0; i < 4; i++)
        out->push_back(uint8_t(value >> (8 * i)));
}

inline uint32_t get_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// ---- Archives put together by hand --------------------------------------------------------------

struct Record {
    std::string name;
    uint32_t offset;
    uint32_t plain_size;
};

// The plain entry list of records, each with its reserved word.
inline Bytes plain_list(const std::vector<Record>& records) {
    Bytes out;
    for (const Record& r : records) {
        out.insert(out.end(), r.name.begin(), r.name.end());
        out.resize(out.size() + archive_name_field_size(uint32_t(r.name.size())) - r.name.size());
        put_le32(&out, r.offset);
        put_le32(&out, r.plain_size);
        put_le32(&out, 0);
    }
    return out;
}

inline Bytes lzss_bytes(const Bytes& plain) {
    Stream* in = mem_stream_open(plain.data(), uint32_t(plain.size()), MEM_READ);
    Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
    lzss_encode(in, out);
    Bytes bytes = stream_bytes(out);
    stream_close(in);
    stream_close(out);
    return bytes;
}

inline Bytes scrambled(const Bytes& plain, const ScrambleKey* key) {
    Bytes out(plain.size());
    scramble(plain.data(), out.data(), uint32_t(plain.size()), key);
    return out;
}

// A member's stored bytes in an archive of the given variant: unencoded, or as an LZSS stream.
inline Bytes stored_member(const std::string& name, const Bytes& content, bool encode,
                           uint32_t variant = 1) {
    return scrambled(encode ? lzss_bytes(content) : content,
                     archive_member_key(archive_member_keys[variant], name.c_str()));
}

struct Header {
    uint32_t plain_size, stored_size, entries;
};

inline Bytes header_bytes(const Header& h) {
    Bytes plain(archive_magic, archive_magic + 4);
    put_le32(&plain, h.plain_size + archive_list_size_addend);
    put_le32(&plain, h.stored_size + archive_stored_size_addend);
    put_le32(&plain, h.entries + archive_count_addend);
    return scrambled(plain, &archive_header_key);
}

// Header, data (from offset 16) and the stored form of the plain list; header fields taken
// from the list unless given.
struct Crafted {
    Bytes data;
    Bytes list;
    uint32_t entries;
    int64_t plain_size = -1;  // header field override
    int64_t stored_size = -1; // header field override
};

inline Bytes craft(const Crafted& c) {
    ScrambleKey key = archive_list_key;
    key.limit = int32_t(c.list.size());
    Bytes stored = scrambled(lzss_bytes(c.list), &key);
    Header h{c.plain_size >= 0 ? uint32_t(c.plain_size) : uint32_t(c.list.size()),
             c.stored_size >= 0 ? uint32_t(c.stored_size) : uint32_t(stored.size()), c.entries};
    Bytes out = header_bytes(h);
    out.insert(out.end(), c.data.begin(), c.data.end());
    out.insert(out.end(), stored.begin(), stored.end());
    return out;
}
