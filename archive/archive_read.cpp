// Reading an archive: the opener with its checks on the header and the entry list, the listing,
// the lookup by name, and members opened for reading, by name or by place in the entry list,
// which are decoded whole into memory, and a member's stored stream read as it is.
#include <cstring>

#include "archive/archive.h"
#include "archive/archive_format.h"
#include "archive/archive_slots.h"
#include "coding/crc32.h"
#include "coding/lzss.h"
#include "coding/scramble.h"
#include "stream/alloc.h"
#include "stream/mem_stream.h"

void archive_free(Archive* archive) {
    for (uint32_t i = 0; i < archive->count; i++)
        alloc_free(archive->entries[i].name);
    alloc_free(archive->entries);
    alloc_free(archive);
}

// Builds the entries from the decoded list of n bytes, whose stored form starts at list_start.
// Every offset must lie past the header and no member may reach beyond the list, so that each
// member's stored bytes are inside the file. On failure the entries parsed so far stay counted
// in the archive, which frees them.
static bool archive_parse_list(Archive* archive, const uint8_t* list, uint32_t n, uint32_t entries,
                               uint32_t list_start) {
    archive->entries = static_cast<ArchiveEntry*>(alloc_zeroed(entries, sizeof(ArchiveEntry)));
    if (!archive->entries) return false;
    uint64_t at = 0; // may pass n when a last record lacks its reserved word
    for (uint32_t i = 0; i < entries; i++) {
        uint32_t length = 0;
        if (at < n) {
            const void* nul = std::memchr(list + at, 0, n - at);
            length =
                nul ? uint32_t(static_cast<const uint8_t*>(nul) - (list + at)) : uint32_t(n - at);
        }
        uint64_t field = archive_name_field_size(length);
        if (at + field + 8 > n) return false; // also a name that runs to the end without a NUL
        ArchiveEntry* entry = &archive->entries[i];
        entry->offset = archive_get_le32(list + at + field);
        entry->plain_size = archive_get_le32(list + at + field + 4);
        if (entry->offset < ARCHIVE_HEADER_SIZE) return false;
        if (i > 0) {
            ArchiveEntry* previous = entry - 1;
            if (previous->offset > entry->offset) return false;
            previous->stored_size = entry->offset - previous->offset;
        }
        entry->name = static_cast<char*>(alloc_new(field));
        if (!entry->name) return false;
        std::memcpy(entry->name, list + at, length);
        entry->name[length] = '\0';
        archive->count = i + 1;
        at += field + 12;
    }
    ArchiveEntry* last = &archive->entries[entries - 1];
    if (list_start < last->offset) return false;
    last->stored_size = list_start - last->offset;
    return true;
}

// Reads the stored entry list (stored_size bytes at the end of a file of file_length bytes),
// unscrambles and decodes it, and parses its records. Every header field is checked against
// what the file can hold before anything is allocated for it.
static bool archive_read_list(Archive* archive, uint32_t file_length, uint32_t plain_size,
                              uint32_t stored_size, uint32_t entries) {
    if (stored_size == 0 || stored_size > file_length - ARCHIVE_HEADER_SIZE) return false;
    if (plain_size == 0 || plain_size > archive_max_decoded(stored_size) ||
        plain_size > ARCHIVE_MAX_FILE)
        return false;
    // A header without entries over a non-empty list disagrees with itself; this writer never
    // makes one, so it is taken as damage. Each record but the last takes at least 16 bytes,
    // the last at least 12 (its reserved word may be missing).
    if (entries == 0 || uint64_t{entries} * 16 - 4 > plain_size) return false;

    Stream* file = archive->file;
    uint32_t list_start = file_length - stored_size;
    uint8_t* stored = static_cast<uint8_t*>(alloc_new(stored_size));
    Stream* decoded = mem_stream_create(MEM_READ | MEM_WRITE);
    Stream* in = nullptr;
    ScrambleKey key = archive_list_key;
    const uint8_t* list = nullptr;
    uint32_t list_size = 0;
    bool ok = false;
    if (!stored || !decoded) goto done;
    if (stream_seek(file, int32_t(list_start), 0) != 0) goto done;
    if (stream_read(stored, stored_size, 1, file) != 1) goto done;
    key.limit = int32_t(plain_size);
    unscramble(stored, stored, stored_size, &key); // in place
    in = mem_stream_open(stored, stored_size, MEM_READ);
    if (!in) goto done;
    // The decoder counts bytes it could not store as well: the stream's error tells of those.
    if (lzss_decode(in, decoded, plain_size) != plain_size || stream_error(decoded)) goto done;
    list = mem_stream_buffer(decoded, &list_size);
    if (!list) goto done;
    ok = archive_parse_list(archive, list, plain_size, entries, list_start);
done:
    stream_close(in);
    stream_close(decoded);
    alloc_free(stored);
    return ok;
}

// The header and the entry list of a non-empty stream.
static bool archive_read_file(Archive* archive, int32_t file_length) {
    if (file_length < int32_t(ARCHIVE_HEADER_SIZE)) return false;
    uint8_t stored[ARCHIVE_HEADER_SIZE];
    uint8_t header[ARCHIVE_HEADER_SIZE];
    if (stream_seek(archive->file, 0, 0) != 0) return false;
    if (stream_read(stored, ARCHIVE_HEADER_SIZE, 1, archive->file) != 1) return false;
    unscramble(stored, header, ARCHIVE_HEADER_SIZE, &archive_header_key);
    if (std::memcmp(header, archive_magic, sizeof archive_magic) != 0) return false;
    uint32_t plain_size = archive_get_le32(header + 4) - archive_list_size_addend;
    uint32_t stored_size = archive_get_le32(header + 8) - archive_stored_size_addend;
    uint32_t entries = archive_get_le32(header + 12) - archive_count_addend;
    return archive_read_list(archive, uint32_t(file_length), plain_size, stored_size, entries);
}

Directory* archive_open(Stream* stream, uint32_t variant) {
    if (variant > 1) return nullptr;
    auto* archive = static_cast<Archive*>(alloc_new(sizeof(Archive)));
    if (!archive) return nullptr;
    Directory* dir = dir_new(&archive_ops, archive);
    if (!dir) {
        alloc_free(archive);
        return nullptr;
    }
    archive->file = stream;
    archive->keys = archive_member_keys[variant];
    archive->entries = nullptr;
    archive->count = 0;
    archive->cursor = 0;
    archive->modified = 0;

    stream_seek(stream, 0, 2);
    int32_t file_length = stream_tell(stream);
    if (file_length == 0) {
        archive->modified = 1; // a new archive: written out at closing even with no member
        return dir;
    }
    if (!archive_read_file(archive, file_length)) {
        dir_close(dir); // not modified, so this writes nothing
        return nullptr;
    }
    return dir;
}

Directory* archive_open_existing(Stream* stream, uint32_t variant) {
    if (stream_seek(stream, 0, 2) != 0 || stream_tell(stream) <= 0) return nullptr;
    return archive_open(stream, variant);
}

ArchiveEntry* archive_lookup(Archive* archive, const char* name) {
    for (uint32_t i = 0; i < archive->count; i++) {
        ArchiveEntry* entry = &archive->entries[i];
        if (entry->name && std::strcmp(entry->name, name) == 0) return entry;
    }
    return nullptr;
}

const char* archive_list_read(void* impl) {
    auto* archive = static_cast<Archive*>(impl);
    if (archive->cursor >= archive->count) return nullptr;
    return archive->entries[archive->cursor++].name;
}

// Takes any position of an existing entry, 0 included, so that a listing can be started again;
// other positions leave the cursor where it is. The result is the position asked for.
int32_t archive_list_seek(void* impl, int32_t position) {
    auto* archive = static_cast<Archive*>(impl);
    if (position >= 0 && uint32_t(position) < archive->count) archive->cursor = uint32_t(position);
    return position;
}

int32_t archive_list_tell(void* impl) { return int32_t(static_cast<Archive*>(impl)->cursor); }

Stream* archive_entry_stream_new(Archive* archive, uint32_t mode, EntryStream** record_out) {
    auto* record = static_cast<EntryStream*>(alloc_new(sizeof(EntryStream)));
    if (!record) return nullptr;
    record->content = nullptr;
    record->archive = archive;
    record->name = nullptr;
    record->mode = mode;
    record->encoding = 0;
    record->encoded = nullptr;
    record->reuse = nullptr;
    record->stream = nullptr;
    record->stream_size = 0;
    record->stream_crc = 0;
    Stream* member = stream_new(&entry_stream_ops, record);
    if (!member) alloc_free(record);
    *record_out = record;
    return member;
}

// Opens entry's member with every block its decoding needs and its stored bytes read; the
// unscrambling and decoding come in archive_pending_decode. A member stored plain hands its
// buffer to the content as it is; sizes that the stored bytes cannot meet fail at once.
static bool archive_pending_open_entry(Archive* archive, const ArchiveEntry* entry, uint32_t mode,
                                       ArchivePending* pending) {
    *pending = ArchivePending{};
    uint32_t stored_size = entry->stored_size;
    uint32_t plain_size = entry->plain_size;
    if (stored_size == 0) return false;
    if (stored_size != plain_size && plain_size > archive_max_decoded(stored_size)) return false;
    pending->key = archive_member_key(archive->keys, entry->name);
    pending->stored_size = stored_size;
    pending->plain_size = plain_size;

    EntryStream* record = nullptr;
    pending->member = archive_entry_stream_new(archive, mode, &record);
    if (!pending->member) return false;
    pending->stored = static_cast<uint8_t*>(alloc_new(stored_size));
    bool ok = false;
    if (!pending->stored) goto done;
    if (stream_seek(archive->file, int32_t(entry->offset), 0) != 0) goto done;
    if (stream_read(pending->stored, 1, stored_size, archive->file) != stored_size) goto done;
    record->content = mem_stream_create(MEM_READ | MEM_WRITE);
    if (!record->content) goto done;
    if (stored_size != plain_size) {
        pending->in = mem_stream_open(pending->stored, stored_size, MEM_READ);
        // Room for the whole member at once, rather than a doubling buffer moved at every step,
        // and the slack that lets the decoder write it there (a size that cannot have it is
        // decoded through the decoder's state).
        const uint64_t room = uint64_t{plain_size} + LZSS_DECODE_SLACK;
        if (!pending->in ||
            !mem_stream_reserve(record->content, room > UINT32_MAX ? plain_size : uint32_t(room)))
            goto done;
        pending->state = static_cast<uint8_t*>(alloc_zeroed(LZSS_DECODE_STATE, 1));
        if (!pending->state) goto done;
    }
    ok = true;
done:
    if (!ok) {
        pending->decoded = false;
        archive_pending_finish(pending);
    }
    return ok;
}

void archive_pending_decode(ArchivePending* pending) {
    Stream* content = archive_member_content(pending->member);
    const uint32_t plain_size = pending->plain_size;
    if (pending->keep && pending->in)
        pending->stored_crc = crc32_update(0, pending->stored, pending->stored_size);
    unscramble(pending->stored, pending->stored, pending->stored_size, pending->key);
    if (!pending->in) {
        pending->decoded = mem_stream_take(content, pending->stored, plain_size);
        if (pending->decoded) pending->stored = nullptr; // the content's now
    } else {
        // A member that decodes to fewer bytes than its plain size is refused rather than
        // handed out short.
        pending->decoded =
            lzss_decode_with(pending->in, content, plain_size, pending->state) == plain_size &&
            !stream_error(content);
    }
    if (pending->decoded) pending->decoded = stream_seek(content, 0, 0) == 0;
}

Stream* archive_pending_finish(ArchivePending* pending) {
    Stream* member = pending->member;
    // A member stored compressed, decoded whole, keeps its stream when asked to.
    if (pending->keep && pending->in && pending->decoded) {
        auto* record = static_cast<EntryStream*>(member->impl);
        record->stream = pending->stored;
        record->stream_size = pending->stored_size;
        record->stream_crc = pending->stored_crc;
        pending->stored = nullptr;
    }
    stream_close(pending->in);
    alloc_free(pending->state);
    alloc_free(pending->stored);
    if (!pending->decoded) {
        stream_close(member); // a read member's close frees its content and record
        member = nullptr;
    }
    *pending = ArchivePending{};
    return member;
}

// Reads, unscrambles (in place) and decodes the stored bytes of entry into a new member stream,
// the three steps of a pending open one after another.
static Stream* archive_read_member(Archive* archive, const ArchiveEntry* entry, uint32_t mode) {
    ArchivePending pending;
    if (!archive_pending_open_entry(archive, entry, mode, &pending)) return nullptr;
    archive_pending_decode(&pending);
    return archive_pending_finish(&pending);
}

bool archive_open_pending(Directory* dir, const char* name, ArchivePending* pending) {
    *pending = ArchivePending{};
    Archive* archive = archive_of(dir);
    if (!archive || !name) return false;
    const ArchiveEntry* entry = archive_lookup(archive, name);
    if (!entry || entry->offset == 0) return false;
    return archive_pending_open_entry(archive, entry, DIR_READ, pending);
}

Stream* archive_open_member(void* impl, const char* name, uint32_t mode) {
    auto* archive = static_cast<Archive*>(impl);
    if (!name) return nullptr;
    ArchiveEntry* entry = archive_lookup(archive, name);
    if (!entry) return archive_create_member(archive, name, mode);
    if (mode & (DIR_WRITE | DIR_APPEND | DIR_TRUNCATE)) return nullptr; // never rewritten
    if (entry->offset == 0) return nullptr; // created and not yet committed
    return archive_read_member(archive, entry, mode);
}

Stream* archive_open_keeping(Directory* dir, const char* name) {
    ArchivePending pending;
    if (!archive_open_pending(dir, name, &pending)) return nullptr;
    pending.keep = true;
    archive_pending_decode(&pending);
    return archive_pending_finish(&pending);
}

Stream* archive_open_entry(Archive* archive, uint32_t index) {
    if (!archive || index >= archive->count) return nullptr;
    const ArchiveEntry* entry = &archive->entries[index];
    if (!entry->name || entry->offset == 0) return nullptr; // not yet committed
    return archive_read_member(archive, entry, DIR_READ);
}

uint32_t archive_entry_read(void* buffer, uint32_t size, uint32_t count, void* impl) {
    auto* record = static_cast<EntryStream*>(impl);
    if (!(record->mode & DIR_READ) || !record->content) return 0;
    return stream_read(buffer, size, count, record->content);
}

int32_t archive_entry_seek(void* impl, int32_t offset, int whence) {
    auto* record = static_cast<EntryStream*>(impl);
    return record->content ? stream_seek(record->content, offset, whence) : -1;
}

int32_t archive_entry_tell(void* impl) {
    auto* record = static_cast<EntryStream*>(impl);
    return record->content ? stream_tell(record->content) : -1;
}

uint8_t* archive_read_stream(Directory* dir, const char* name, uint32_t* size,
                             uint32_t* stored_crc) {
    Archive* archive = archive_of(dir);
    if (!archive || !name) return nullptr;
    const ArchiveEntry* entry = archive_lookup(archive, name);
    if (!entry || entry->offset == 0 || entry->stored_size == 0 ||
        entry->stored_size == entry->plain_size)
        return nullptr;
    auto* stored = static_cast<uint8_t*>(alloc_new(entry->stored_size));
    if (!stored) return nullptr;
    if (stream_seek(archive->file, int32_t(entry->offset), 0) != 0 ||
        stream_read(stored, 1, entry->stored_size, archive->file) != entry->stored_size) {
        alloc_free(stored);
        return nullptr;
    }
    *stored_crc = crc32_update(0, stored, entry->stored_size);
    unscramble(stored, stored, entry->stored_size, archive_member_key(archive->keys, entry->name));
    *size = entry->stored_size;
    return stored;
}
