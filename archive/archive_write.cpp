// Writing an archive: new members, committed to the file when their streams close; the raw copy
// of stored bytes between archives; and the close that writes the entry list and the header.
#include <cstring>

#include "archive/archive.h"
#include "archive/archive_format.h"
#include "archive/archive_slots.h"
#include "coding/crc32.h"
#include "coding/lzss.h"
#include "coding/lzss_threads.h"
#include "coding/scramble.h"
#include "stream/alloc.h"
#include "stream/mem_stream.h"
#include "threads/threads.h"

// ---- Encoding into memory ---------------------------------------------------------------------

// Encodes in (from its current position to its end) into a new memory stream, with reuse's
// tokens when given; null when memory runs out on the way or fewer than expected_length bytes
// were read. A compressed stream that failed to grow would come back short yet look shorter
// than the member, and be stored as if whole: its sticky error tells it apart.
static Stream* archive_encode(Stream* in, uint32_t expected_length, const LzssReuse* reuse) {
    Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
    if (!out) return nullptr;
    // Room at once for the longest stream the input can give (9 bits a byte, and the flag byte
    // of a last group), so that the stream is not copied over at every doubling, which would
    // also take more memory than this at the end. Pages never written to are not made resident.
    uint64_t longest = uint64_t{expected_length} * 9 / 8 + 16;
    if (!mem_stream_reserve(out, uint32_t(longest > UINT32_MAX ? UINT32_MAX : longest))) {
        stream_close(out);
        return nullptr;
    }
    // The encoding is most of the job's time, and one large member most of that: shared out
    // over the cores, it gives the serial stream to the bit.
    uint32_t read =
        reuse ? lzss_encode_reuse(in, out, reuse) : lzss_encode_threads(in, out, threads_count());
    if (read != expected_length || stream_error(out)) {
        stream_close(out);
        return nullptr;
    }
    return out;
}

// The blocks of archive_encode, made beforehand.
void archive_encoding_open(ArchiveEncoding* encoding, const uint8_t* bytes, uint32_t size) {
    *encoding = ArchiveEncoding{
        .in = nullptr, .out = nullptr, .state = nullptr, .size = size, .whole = false};
    encoding->in = mem_stream_open(bytes, size, MEM_READ);
    if (!encoding->in) return;
    Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
    uint64_t longest = uint64_t{size} * 9 / 8 + 16;
    if (!out || !mem_stream_reserve(out, uint32_t(longest > UINT32_MAX ? UINT32_MAX : longest))) {
        stream_close(out);
        return;
    }
    encoding->state = alloc_new(lzss_encode_state_bytes());
    if (!encoding->state) {
        stream_close(out);
        return;
    }
    encoding->out = out;
}

void archive_encoding_run(ArchiveEncoding* encoding) {
    if (!encoding->out) return;
    encoding->whole =
        lzss_encode_with(encoding->in, encoding->out, encoding->state) == encoding->size &&
        !stream_error(encoding->out);
}

void archive_encoding_release(ArchiveEncoding* encoding) {
    stream_close(encoding->in);
    stream_close(encoding->out);
    alloc_free(encoding->state);
    *encoding = ArchiveEncoding{};
}

bool archive_member_encoded(Stream* member, ArchiveEncoding* encoding) {
    EntryStream* record = member && member->ops == &entry_stream_ops
                              ? static_cast<EntryStream*>(member->impl)
                              : nullptr;
    if (!record || !record->name || record->encoding != 0) {
        archive_encoding_release(encoding);
        return false;
    }
    const bool whole = encoding->out && encoding->whole;
    record->encoding = whole ? 1 : -1;
    record->encoded = encoding->out;
    encoding->out = nullptr;
    archive_encoding_release(encoding);
    return true;
}

// ---- Entries ----------------------------------------------------------------------------------

// Makes room for one more entry; the array keeps the spare slot when a later step fails.
static bool archive_grow(Archive* archive) {
    if (archive->count == UINT32_MAX) return false;
    uint64_t bytes = (uint64_t{archive->count} + 1) * sizeof(ArchiveEntry);
    if (bytes > SIZE_MAX) return false;
    void* grown = alloc_resize(archive->entries, size_t(bytes));
    if (!grown) return false;
    archive->entries = static_cast<ArchiveEntry*>(grown);
    return true;
}

static char* copy_name(const char* name) {
    size_t length = std::strlen(name);
    auto* copy = static_cast<char*>(alloc_new(length + 1));
    if (copy) std::memcpy(copy, name, length + 1);
    return copy;
}

// Moves entry index to just behind the last entry that has data (the others keep their order)
// and gives it the offset where that entry's data ends: members lie in the order in which they
// were placed, without gaps. Returns the entry at its new place.
static ArchiveEntry* archive_place(Archive* archive, uint32_t index) {
    ArchiveEntry* entries = archive->entries;
    ArchiveEntry moving = entries[index];
    uint32_t others = archive->count - 1;
    std::memmove(&entries[index], &entries[index + 1], (others - index) * sizeof(ArchiveEntry));
    uint32_t at = others;
    while (at > 0 && entries[at - 1].offset == 0)
        at--;
    std::memmove(&entries[at + 1], &entries[at], (others - at) * sizeof(ArchiveEntry));
    // Entries with data were checked to end inside a seekable file, so this cannot wrap.
    moving.offset =
        at > 0 ? entries[at - 1].offset + entries[at - 1].stored_size : ARCHIVE_HEADER_SIZE;
    entries[at] = moving;
    return &entries[at];
}

// A failed write leaves its entry without name and data: passed over by lookups, left out of the
// list, its name free to be created again.
static void archive_clear(ArchiveEntry* entry) {
    alloc_free(entry->name);
    entry->name = nullptr;
    entry->offset = 0;
    entry->plain_size = 0;
    entry->stored_size = 0;
}

static bool same_key(const ScrambleKey* a, const ScrambleKey* b) {
    return a->key == b->key && a->step == b->step && a->block == b->block && a->limit == b->limit;
}

// Seeks file to offset and writes length bytes there; false unless all of them arrived.
static bool write_at(Stream* file, uint32_t offset, const uint8_t* bytes, uint32_t length) {
    if (stream_seek(file, int32_t(offset), 0) != 0) return false;
    return stream_write(bytes, 1, length, file) == length;
}

// ---- Creating and committing members ----------------------------------------------------------

Stream* archive_create_member(Archive* archive, const char* name, uint32_t mode) {
    if (!(mode & DIR_CREATE)) return nullptr;
    EntryStream* record = nullptr;
    Stream* member = archive_entry_stream_new(archive, mode, &record);
    if (!member) return nullptr;
    char* copy = nullptr;
    if (!archive_grow(archive) || !(copy = copy_name(name))) {
        stream_close(member); // without content the close only frees the record
        return nullptr;
    }
    record->content = mem_stream_create(MEM_READ | MEM_WRITE);
    if (!record->content) {
        alloc_free(copy);
        stream_close(member);
        return nullptr;
    }
    ArchiveEntry* entry = &archive->entries[archive->count];
    entry->name = copy;
    entry->offset = 0;
    entry->plain_size = 0;
    entry->stored_size = 0;
    record->name = copy;
    archive->count++;
    return member;
}

uint32_t archive_entry_write(const void* buffer, uint32_t size, uint32_t count, void* impl) {
    auto* record = static_cast<EntryStream*>(impl);
    if (!(record->mode & DIR_WRITE) || !record->content) return 0;
    return stream_write(buffer, size, count, record->content);
}

// Compresses content, scrambles the stored form with the entry's key row and writes it at the
// entry's offset. The stored form is the LZSS stream only when it is strictly shorter. It is
// scrambled where it lies, so a member stored plain leaves content scrambled: the caller only
// closes it afterwards. Content that lost a write (its buffer could not grow) lacks bytes in
// the middle or at the end, and is not stored.
static bool archive_commit(Archive* archive, ArchiveEntry* entry, Stream* content, Stream** encoded,
                           int32_t encoding, const LzssReuse* reuse) {
    if (stream_error(content)) return false;
    uint32_t plain_size = 0;
    uint8_t* plain = mem_stream_buffer(content, &plain_size);
    if (!plain || plain_size == 0) return false; // a member without bytes cannot be stored
    if (stream_seek(content, 0, 0) != 0) return false;
    if (encoding < 0) return false;
    Stream* compressed = nullptr;
    if (encoding > 0) {
        compressed = *encoded; // the content's own encoding, made beforehand
        *encoded = nullptr;
    } else {
        compressed = archive_encode(content, plain_size, reuse);
    }
    if (!compressed) return false;
    uint32_t compressed_size = 0;
    uint8_t* stored = mem_stream_buffer(compressed, &compressed_size);
    uint32_t stored_size = plain_size;
    if (stored && compressed_size < plain_size) {
        stored_size = compressed_size;
    } else {
        stored = plain;
    }
    bool ok = false;
    if (uint64_t{entry->offset} + stored_size <= ARCHIVE_MAX_FILE) {
        scramble(stored, stored, stored_size, archive_member_key(archive->keys, entry->name));
        ok = write_at(archive->file, entry->offset, stored, stored_size);
    }
    if (ok) {
        entry->plain_size = plain_size;
        entry->stored_size = stored_size;
    }
    stream_close(compressed);
    return ok;
}

// The close of a member stream. A created member is committed: placed behind the members with
// data and written to the file. A failed commit leaves a cleared entry and returns -1.
int archive_entry_close(void* impl) {
    auto* record = static_cast<EntryStream*>(impl);
    Stream* content = record->content;
    const char* name = record->name;
    Archive* archive = record->archive;
    Stream* encoded = record->encoded;
    const int32_t encoding = record->encoding;
    const LzssReuse* reuse = record->reuse;
    alloc_free(record->stream);
    alloc_free(record);
    if (!content) {
        stream_close(encoded);
        return 0;
    }
    if (!name) {
        stream_close(content);
        stream_close(encoded);
        return 0;
    }
    uint32_t index = 0;
    while (index < archive->count && archive->entries[index].name != name)
        index++;
    if (index == archive->count) {
        stream_close(content);
        stream_close(encoded);
        return -1;
    }
    ArchiveEntry* entry = archive_place(archive, index);
    int result = 0;
    if (archive_commit(archive, entry, content, &encoded, encoding, reuse)) {
        archive->modified = 1;
    } else {
        archive_clear(entry);
        result = -1;
    }
    stream_close(content);
    stream_close(encoded);
    return result;
}

// ---- Copy between archives --------------------------------------------------------------------

// Moves a member's stored bytes into another archive without decoding them. When the two
// places select different key rows (another table, or a name of another row), the bytes are
// unscrambled with the source's row and scrambled again with the destination's, both in place,
// so the copy reads back as the original. Any shortfall while the bytes move fails the copy and
// leaves the placed entry cleared.
// stored_crc, when given, receives the CRC-32 of the bytes as written.
static int copy_stored(Archive* from, Archive* to, const char* from_name, const char* to_name,
                       uint32_t* stored_crc) {
    if (!from_name || !to_name) return -1;
    const ArchiveEntry* found = archive_lookup(from, from_name);
    if (!found || found->offset == 0) return -1;
    if (archive_lookup(to, to_name)) return -1;
    // Taken by value: growing to's entries moves them when both are the same archive.
    ArchiveEntry source = *found;
    const ScrambleKey* from_key = archive_member_key(from->keys, from_name);
    const ScrambleKey* to_key = archive_member_key(to->keys, to_name);
    bool rescramble = !same_key(from_key, to_key);

    char* name = nullptr;
    uint8_t* buffer = nullptr;
    if (!archive_grow(to) || !(name = copy_name(to_name)) ||
        !(buffer = static_cast<uint8_t*>(alloc_new(source.stored_size)))) {
        alloc_free(name);
        alloc_free(buffer);
        return -1;
    }
    ArchiveEntry* entry = &to->entries[to->count];
    entry->name = name;
    entry->offset = 0;
    entry->plain_size = source.plain_size;
    entry->stored_size = source.stored_size;
    to->count++;
    entry = archive_place(to, to->count - 1);
    to->modified = 1;

    uint32_t length = source.stored_size;
    bool ok = uint64_t{entry->offset} + length <= ARCHIVE_MAX_FILE &&
              stream_seek(from->file, int32_t(source.offset), 0) == 0 &&
              stream_read(buffer, 1, length, from->file) == length;
    if (ok && rescramble) {
        unscramble(buffer, buffer, length, from_key);
        scramble(buffer, buffer, length, to_key);
    }
    if (ok && stored_crc) *stored_crc = crc32_update(0, buffer, length);
    ok = ok && write_at(to->file, entry->offset, buffer, length);
    if (!ok) archive_clear(entry);
    alloc_free(buffer);
    return ok ? 0 : -1;
}

int archive_copy_member(void* from_impl, void* to_impl, const char* from_name,
                        const char* to_name) {
    return copy_stored(static_cast<Archive*>(from_impl), static_cast<Archive*>(to_impl), from_name,
                       to_name, nullptr);
}

int archive_copy_checked(Directory* from, Directory* to, const char* name, uint32_t* stored_crc) {
    Archive* source = archive_of(from);
    Archive* destination = archive_of(to);
    if (!source || !destination) return -1;
    return copy_stored(source, destination, name, name, stored_crc);
}

// ---- Closing ----------------------------------------------------------------------------------

// Builds the plain entry list of the entries with data, in array order; null when memory runs
// out or the list would not fit a seekable file.
static uint8_t* archive_build_list(const Archive* archive, uint32_t* plain_size, uint32_t* entries,
                                   uint32_t* data_end) {
    uint64_t size = 0;
    uint32_t count = 0;
    uint32_t end = ARCHIVE_HEADER_SIZE;
    for (uint32_t i = 0; i < archive->count; i++) {
        const ArchiveEntry* entry = &archive->entries[i];
        if (entry->offset == 0) continue;
        size += archive_name_field_size(uint32_t(std::strlen(entry->name))) + 12;
        count++;
        end = entry->offset + entry->stored_size;
    }
    if (size > ARCHIVE_MAX_FILE) return nullptr;
    auto* list = static_cast<uint8_t*>(alloc_zeroed(size_t(size), 1));
    if (!list) return nullptr;
    uint8_t* at = list;
    for (uint32_t i = 0; i < archive->count; i++) {
        const ArchiveEntry* entry = &archive->entries[i];
        if (entry->offset == 0) continue;
        uint32_t length = uint32_t(std::strlen(entry->name));
        std::memcpy(at, entry->name, length); // the NUL and the padding stay zero
        at += archive_name_field_size(length);
        archive_put_le32(at, entry->offset);
        archive_put_le32(at + 4, entry->plain_size);
        at += 12; // the reserved word stays zero
    }
    *plain_size = uint32_t(size);
    *entries = count;
    *data_end = end;
    return list;
}

// Writes the entry list so that it ends at the end of the file, then the header. A reader finds
// the list by its stored size counted back from the end of the file, and takes the last member
// to run up to the list; so when the file is already longer than the data and the list (it
// cannot be shortened), the stored list is padded with zero bytes after its LZSS stream until
// it starts exactly at the data end. The decoder stops after the plain size, so the padding is
// never read, and scrambling the padded length is undone by unscrambling the same length.
static int archive_write_out(Archive* archive) {
    uint32_t plain_size = 0;
    uint32_t entries = 0;
    uint32_t data_end = 0;
    uint8_t* list = archive_build_list(archive, &plain_size, &entries, &data_end);
    if (!list) return -1;
    Stream* in = mem_stream_open(list, plain_size, MEM_READ);
    Stream* compressed = in ? archive_encode(in, plain_size, nullptr) : nullptr;
    int result = -1;
    uint64_t stored_size = 0;
    int32_t file_length = 0;
    uint8_t* stored = nullptr;
    uint32_t encoded_size = 0;
    ScrambleKey key = archive_list_key;
    uint8_t header[ARCHIVE_HEADER_SIZE];
    uint8_t stored_header[ARCHIVE_HEADER_SIZE];
    if (!compressed) goto done;
    mem_stream_buffer(compressed, &encoded_size);
    if (stream_seek(archive->file, 0, 2) != 0) goto done;
    file_length = stream_tell(archive->file);
    if (file_length < 0) goto done;
    stored_size = encoded_size;
    if (uint64_t(file_length) > data_end + stored_size)
        stored_size = uint64_t(file_length) - data_end;
    if (data_end + stored_size > ARCHIVE_MAX_FILE) goto done;
    // A seek past the end of a writable memory stream fills with zeros: the padding.
    if (stream_seek(compressed, int32_t(stored_size), 0) != 0) goto done;
    stored = mem_stream_buffer(compressed, nullptr);
    key.limit = int32_t(plain_size);
    scramble(stored, stored, uint32_t(stored_size), &key); // in place

    result = write_at(archive->file, data_end, stored, uint32_t(stored_size)) ? 0 : -1;
    // The header goes out even after a failed list write; its own failure fails the close too.
    std::memcpy(header, archive_magic, sizeof archive_magic);
    archive_put_le32(header + 4, plain_size + archive_list_size_addend);
    archive_put_le32(header + 8, uint32_t(stored_size) + archive_stored_size_addend);
    archive_put_le32(header + 12, entries + archive_count_addend);
    scramble(header, stored_header, ARCHIVE_HEADER_SIZE, &archive_header_key);
    if (!write_at(archive->file, 0, stored_header, ARCHIVE_HEADER_SIZE)) result = -1;
done:
    stream_close(compressed);
    stream_close(in);
    alloc_free(list);
    return result;
}

int archive_close(void* impl) {
    auto* archive = static_cast<Archive*>(impl);
    int result = archive->modified ? archive_write_out(archive) : 0;
    archive_free(archive);
    return result;
}
