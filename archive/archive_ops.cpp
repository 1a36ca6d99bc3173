// The operation tables of archives and of their member streams, the one checked way from a
// directory to its archive record (and its entry list), and the one from a member stream to its
// content. The two
// spare directory slots stay empty, so their wrappers give their fixed results.
#include "archive/archive.h"
#include "archive/archive_slots.h"

const DirectoryOps archive_ops = {
    .read = archive_list_read,
    .seek = archive_list_seek,
    .tell = archive_list_tell,
    .open = archive_open_member,
    .copy = archive_copy_member,
    .close = archive_close,
};

const StreamOps entry_stream_ops = {
    .read = archive_entry_read,
    .write = archive_entry_write,
    .seek = archive_entry_seek,
    .tell = archive_entry_tell,
    .close = archive_entry_close,
};

Archive* archive_of(Directory* dir) {
    if (!dir || dir->ops != &archive_ops) return nullptr;
    return static_cast<Archive*>(dir->impl);
}

const ArchiveEntry* archive_entries(Directory* dir, uint32_t* count) {
    const Archive* archive = archive_of(dir);
    *count = archive ? archive->count : 0;
    return archive ? archive->entries : nullptr;
}

Stream* archive_member_content(Stream* member) {
    if (!member || member->ops != &entry_stream_ops) return nullptr;
    return static_cast<EntryStream*>(member->impl)->content;
}

uint8_t* archive_member_stream(Stream* member, uint32_t* size, uint32_t* stored_crc) {
    if (!member || member->ops != &entry_stream_ops) return nullptr;
    auto* record = static_cast<EntryStream*>(member->impl);
    uint8_t* stream = record->stream;
    if (!stream) return nullptr;
    record->stream = nullptr;
    *size = record->stream_size;
    *stored_crc = record->stream_crc;
    return stream;
}

void archive_member_reuse(Stream* member, const LzssReuse* reuse) {
    if (member && member->ops == &entry_stream_ops)
        static_cast<EntryStream*>(member->impl)->reuse = reuse;
}
