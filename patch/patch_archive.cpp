// The second pass of the patch job: orvex2e.dat written anew from orvex2.dat, the members of
// archive_patches rebuilt by their deltas and every other member copied in its stored form.
// Each member is checked against its output CRC-32 as it is written: a rebuilt one before its
// commit, a copied one on the stored bytes it moved. With more than one thread, the next members
// to rebuild are decoded, patched, checked and (the small ones) compressed on threads beside the
// job's while the job's thread writes the ones before them; the job's thread alone makes their
// blocks, calls the log and the sink and writes, in the order of the walk.
#include <cstring>

#include "archive/archive.h"
#include "archive/directory.h"
#include "coding/crc32.h"
#include "coding/lzss.h"
#include "coding/lzss_threads.h"
#include "patch/patch_apply.h"
#include "patch/patch_job.h"
#include "patch/patch_lookup.h"
#include "patch/patch_report.h"
#include "patch/patch_reuse.h"
#include "patch/payload/payload.h"
#include "stream/alloc.h"
#include "stream/file_stream.h"
#include "stream/mem_stream.h"
#include "threads/threads.h"

namespace {
const char* const HEADING = "Error patching file(s) in orvex2.dat:\n";

// The stored stream of a source member, taken from it (archive_member_stream) before its close.
struct SourceStream {
    uint8_t* tokens; // owned; null when there is none
    uint32_t size;
    uint32_t crc;
};

// Takes old_member's stored stream when its tokens are wanted (stored_crc given).
SourceStream take_stream(Stream* old_member, const uint32_t* stored_crc) {
    SourceStream stream = {.tokens = nullptr, .size = 0, .crc = 0};
    if (stored_crc) stream.tokens = archive_member_stream(old_member, &stream.size, &stream.crc);
    return stream;
}

// Closes new_member, which commits it. A member rebuilt whole is encoded with the source's tokens
// (stream, taken over) where the payload proved that they give the plain encoding's stream
// (stored_crc, the CRC-32 of the source member's stored bytes it was proved with, given).
// Returns the close's result.
int commit_rebuilt(const PatchRecord* record, Stream* new_member, int result,
                   const uint32_t* stored_crc, SourceStream stream) {
    PatchReuse reuse = {};
    if (result != PATCH_OK || !stored_crc)
        alloc_free(stream.tokens);
    else if (patch_reuse_open(&reuse, stream.tokens, stream.size, stream.crc, record, *stored_crc))
        archive_member_reuse(new_member, &reuse.lzss);
    int committed = stream_close(new_member);
    patch_reuse_close(&reuse);
    return committed;
}

// Rebuilds one member of the table into destination; false when the member is to be listed.
// A member that cannot be opened on either side still reaches the new archive unpatched.
// stored_crc as for commit_rebuilt.
bool rebuild_member(Directory* source, Directory* destination, const char* name,
                    const PatchRecord* record, uint32_t output_crc, const uint32_t* stored_crc,
                    ProgressSink* progress) {
    // A source whose tokens are wanted keeps its stored stream from the decoding, so that it is
    // not read from the file again.
    Stream* old_member =
        stored_crc ? archive_open_keeping(source, name) : dir_open(source, name, DIR_READ);
    if (old_member == nullptr) {
        dir_copy(source, destination, name, name);
        return false;
    }
    Stream* new_member = dir_open(destination, name, DIR_WRITE | DIR_CREATE | DIR_TRUNCATE);
    if (new_member == nullptr) {
        dir_copy(source, destination, name, name);
        stream_close(old_member);
        return false;
    }
    // The applier works on the members' memory streams themselves: it proves and copies the
    // source where it lies and hands the rebuilt bytes to the new member without a copy.
    Stream* old_content = archive_member_content(old_member);
    Stream* new_content = archive_member_content(new_member);
    // The source's bytes are not read again once patched: the target may be rebuilt over them.
    int result =
        patch_apply_over(new_content ? new_content : new_member,
                         old_content ? old_content : old_member, record, output_crc, progress);
    // The source member's decoded bytes are no longer needed once patch_apply has read them;
    // letting them go before the commit keeps one copy fewer of the member in memory while it
    // is compressed and scrambled. Nothing else depends on the order of these two closes.
    const SourceStream stream = take_stream(old_member, stored_crc);
    stream_close(old_member);
    // On a failed patch the new archive keeps whatever patch_apply wrote (the unpatched
    // content, or nothing); the commit's own result adds nothing to that failure.
    int committed = commit_rebuilt(record, new_member, result, stored_crc, stream);
    return result == PATCH_OK && committed == 0;
}

// The members rebuilt ahead hold at most this much while the job's thread writes the ones
// before them: their stored bytes, decoded sources, rebuilt bytes and a small one's encoding
// (its output and the encoder's state). A member that alone holds more waits for its turn, as
// with one thread, and one that does not fit yet waits for room.
constexpr uint64_t AHEAD_BUDGET = 64u << 20;
constexpr uint32_t AHEAD_MEMBERS = THREADS_BESIDE_MAX;

// A member rebuilt ahead, known by its place in the source's list.
struct AheadMember {
    uint32_t index;
    bool opened;           // the source member's open came as far as its decoding
    bool beside;           // the work runs on a thread beside
    uint64_t held;         // bytes of its blocks
    bool encode;           // a member small enough to encode beside, as the rest of its work
    ArchivePending source; // the source member
    PatchPending patch;    // its rebuilding
    ArchiveEncoding encoding;
    ThreadTask task;
};

// The members ahead in the walk's order, from slots[first] on, count of them.
struct Ahead {
    AheadMember slots[AHEAD_MEMBERS];
    uint32_t first;
    uint32_t count;
    uint32_t scan; // the list place looked at next for a member to start
    uint64_t held;
};

void ahead_work(void* context) {
    auto* member = static_cast<AheadMember*>(context);
    archive_pending_decode(&member->source);
    if (!member->source.decoded) return;
    patch_pending_run(&member->patch, archive_member_content(member->source.member));
    if (member->encode && member->patch.result == PATCH_OK) archive_encoding_run(&member->encoding);
}

// Opens the member name at place index and starts its work; its blocks are made here, as for
// a member rebuilt in its turn (dir_open takes the first member of a name, and so does this).
void ahead_open(AheadMember* member, Directory* source, uint32_t index, const char* name,
                const PatchRecord* record, uint64_t held) {
    member->index = index;
    member->beside = false;
    member->held = 0;
    member->encode = false;
    member->opened = archive_open_pending(source, name, &member->source);
    if (!member->opened) return;
    member->held = held;
    const auto row = static_cast<uint32_t>(record - archive_patches);
    patch_pending_open(&member->patch, record, archive_output_crcs[row]);
    // The encoder would take a smaller member on the job's thread alone: its encoding goes
    // beside too. (One that fails to patch is the source written through, encoded in its turn.)
    member->encode = record->target_size < LZSS_THREADS_SMALLEST && member->patch.target;
    // One encoded in its turn keeps its source's stored stream where its tokens may be taken.
    member->source.keep = !member->encode && archive_token_reuse[row] != 0;
    if (member->encode)
        archive_encoding_open(&member->encoding, member->patch.target, record->target_size);
    member->task = ThreadTask{.run = ahead_work, .context = member};
    member->beside = threads_beside(&member->task);
    if (!member->beside) ahead_work(member);
}

// Starts the members to rebuild after place from, in order, while they fit.
void ahead_fill(Ahead* ahead, Directory* source, uint32_t from, uint32_t rows) {
    if (ahead->scan < from) ahead->scan = from;
    uint32_t count = 0;
    const ArchiveEntry* entries = archive_entries(source, &count);
    for (; ahead->scan < count && ahead->count < AHEAD_MEMBERS; ++ahead->scan) {
        const char* name = entries[ahead->scan].name;
        if (name == nullptr) { // the walk ends there
            ahead->scan = count;
            return;
        }
        const PatchRecord* record = patch_lookup(archive_patches, static_cast<int>(rows), name);
        if (record == nullptr) continue;
        const ArchiveEntry* entry = archive_lookup(archive_of(source), name);
        uint64_t held = 0;
        if (entry != nullptr)
            held = uint64_t{entry->stored_size} + entry->plain_size + record->target_size;
        if (record->target_size < LZSS_THREADS_SMALLEST)
            held += uint64_t{record->target_size} * 9 / 8 + 16 + lzss_encode_state_bytes();
        if (held > AHEAD_BUDGET) continue;
        if (ahead->held + held > AHEAD_BUDGET) return;
        AheadMember* member = &ahead->slots[(ahead->first + ahead->count) % AHEAD_MEMBERS];
        ahead_open(member, source, ahead->scan, name, record, held);
        ahead->held += member->held;
        ahead->count++;
    }
}

// What a member ahead comes to: its source member (null when it could not be opened or
// decoded, as dir_open's), its rebuilding and, for a small one, its encoding.
struct Taken {
    Stream* old_member;
    PatchPending patch;
    bool encoded;
    ArchiveEncoding encoding;
};

// Takes the first member ahead when it is the one at place index.
bool ahead_take(Ahead* ahead, uint32_t index, Taken* taken) {
    if (ahead->count == 0) return false;
    AheadMember* member = &ahead->slots[ahead->first];
    if (member->index != index) return false;
    if (member->beside) threads_beside_wait();
    *taken = Taken{};
    if (member->opened) {
        taken->patch = member->patch;
        taken->encoded = member->encode;
        if (member->encode) taken->encoding = member->encoding;
        taken->old_member = archive_pending_finish(&member->source);
    }
    ahead->held -= member->held;
    ahead->first = (ahead->first + 1) % AHEAD_MEMBERS;
    ahead->count--;
    return true;
}

// rebuild_member for a member rebuilt ahead: the same results, the same calls and writes.
bool rebuild_taken(Directory* source, Directory* destination, const char* name,
                   const PatchRecord* record, Taken* taken, const uint32_t* stored_crc,
                   ProgressSink* progress) {
    Stream* old_member = taken->old_member;
    PatchPending* patch = &taken->patch;
    ArchiveEncoding* encoding = &taken->encoding;
    if (old_member == nullptr) {
        archive_encoding_release(encoding);
        patch_pending_release(patch);
        dir_copy(source, destination, name, name);
        return false;
    }
    Stream* new_member = dir_open(destination, name, DIR_WRITE | DIR_CREATE | DIR_TRUNCATE);
    if (new_member == nullptr) {
        archive_encoding_release(encoding);
        patch_pending_release(patch);
        dir_copy(source, destination, name, name);
        stream_close(old_member);
        return false;
    }
    Stream* new_content = archive_member_content(new_member);
    int result = patch_pending_finish(patch, new_content ? new_content : new_member, progress);
    // The member holds the rebuilt bytes: their encoding, when made beside, is stored for them.
    if (result == PATCH_OK && taken->encoded)
        archive_member_encoded(new_member, encoding);
    else
        archive_encoding_release(encoding);
    // One encoded beside has its stored form: its source's tokens are not needed.
    const bool encoded = result == PATCH_OK && taken->encoded;
    const uint32_t* wanted = encoded ? nullptr : stored_crc;
    const SourceStream stream = take_stream(old_member, wanted);
    stream_close(old_member);
    int committed = commit_rebuilt(record, new_member, result, wanted, stream);
    return result == PATCH_OK && committed == 0;
}

// Whether the source member name decodes to the content that check records. Only a member whose
// stored bytes differ from the original's is decoded here: one packed anew by another tool
// passes, one that is damaged does not (nor one that no longer decodes at all).
bool content_matches(Directory* source, const char* name, const MemberCheck* check) {
    Stream* member = dir_open(source, name, DIR_READ);
    if (member == nullptr) return false;
    uint32_t size = 0;
    Stream* content = archive_member_content(member);
    const uint8_t* bytes = content ? mem_stream_buffer(content, &size) : nullptr;
    bool same = size == check->plain_size && crc32_update(0, bytes, size) == check->content_crc;
    stream_close(member);
    return same;
}

// Copies a member in its stored form; false when the copy failed or, for a member that check
// records, the member is not the translation's. Such a member is copied all the same, so that
// the new archive stays complete.
bool copy_member(Directory* source, Directory* destination, const char* name,
                 const MemberCheck* check) {
    uint32_t stored_crc = 0;
    // A copy that fails leaves the member out of (or broken in) the new archive.
    if (archive_copy_checked(source, destination, name, &stored_crc) != 0) return false;
    if (check == nullptr || stored_crc == check->stored_crc) return true;
    return content_matches(source, name, check);
}

// The row of archive_members for the member the walk meets now: the row at the walk's place in
// the list when it bears the name (names can repeat, so the place decides), else the first one
// further on that does (members before it are absent). Null, the place kept, for a member that
// the original archive did not have.
const MemberCheck* member_check(uint32_t* place, uint32_t rows, const char* name) {
    for (uint32_t row = *place; row < rows; ++row) {
        if (std::strcmp(archive_members[row].name, name) == 0) {
            *place = row + 1;
            return &archive_members[row];
        }
    }
    return nullptr;
}

// Walks the source in its list order; returns the failures met, seen[] marked per table row.
int walk_members(Stream* log, Directory* source, Directory* destination, uint32_t rows, bool* seen,
                 ProgressSink* progress) {
    int failures = 0;
    const uint32_t member_rows = archive_member_count;
    uint32_t place = 0;
    const bool ahead_on = threads_count() > 1;
    Ahead ahead = {};
    const char* name;
    for (;;) {
        const auto index = static_cast<uint32_t>(dir_tell(source));
        if ((name = dir_read(source)) == nullptr) break;
        const MemberCheck* check = member_check(&place, member_rows, name);
        const PatchRecord* record = patch_lookup(archive_patches, static_cast<int>(rows), name);
        if (record == nullptr) {
            patch_status(progress, "Copying orvex2.dat:%s...", name);
            if (!copy_member(source, destination, name, check))
                failures = patch_list_failure(log, failures, HEADING, "%s\n", name);
            continue;
        }
        const auto row = static_cast<uint32_t>(record - archive_patches);
        seen[row] = true;
        patch_status(progress, "Patching orvex2.dat:%s...", name);
        Taken member;
        const bool taken = ahead_take(&ahead, index, &member);
        // The next ones go ahead while this one is patched and written.
        if (ahead_on) ahead_fill(&ahead, source, index + 1, rows);
        const uint32_t* stored_crc =
            check && archive_token_reuse[row] != 0 ? &check->stored_crc : nullptr;
        const bool rebuilt =
            taken ? rebuild_taken(source, destination, name, record, &member, stored_crc, progress)
                  : rebuild_member(source, destination, name, record, archive_output_crcs[row],
                                   stored_crc, progress);
        if (!rebuilt) failures = patch_list_failure(log, failures, HEADING, "%s\n", name);
    }
    // Members ahead that the walk did not reach (it ended early) are let go.
    while (ahead.count > 0) {
        Taken member;
        ahead_take(&ahead, ahead.slots[ahead.first].index, &member);
        archive_encoding_release(&member.encoding);
        patch_pending_release(&member.patch);
        stream_close(member.old_member);
    }
    return failures;
}
} // namespace

int patch_archive(Stream* log, ProgressSink* progress) {
    stream_puts("Patching DAT file...\n", log);
    uint32_t rows = archive_patch_count;
    if (rows > GAME_MAX_ARCHIVE_ROWS) rows = GAME_MAX_ARCHIVE_ROWS;
    bool seen[GAME_MAX_ARCHIVE_ROWS];
    memset(seen, 0, sizeof seen);

    Stream* source_file = patch_input_open(PATCH_ARCHIVE_SOURCE);
    if (source_file == nullptr) {
        stream_puts("Error opening source DAT file.\n", log);
        return 1;
    }
    // An empty file would open as a new archive, which is right only for the destination.
    Directory* source = archive_open_existing(source_file, GAME_ARCHIVE_VARIANT);
    if (source == nullptr) {
        stream_puts("Error reading source DAT file.\n", log);
        stream_close(source_file);
        return 1;
    }
    // Unbuffered: every commit and copy then reaches the system in its own write, so a disk
    // that fills up fails the member whose bytes did not fit. Through a buffer the loss would
    // only surface at the next seek and be blamed on the member after it.
    Stream* destination_file = patch_output_open(PATCH_ARCHIVE_DESTINATION, FILE_UNBUFFERED);
    if (destination_file == nullptr) {
        stream_puts("Error opening destination DAT file.\n", log);
        dir_close(source);
        stream_close(source_file);
        return 1;
    }
    Directory* destination = archive_open(destination_file, GAME_ARCHIVE_VARIANT);
    if (destination == nullptr) {
        stream_puts("Error preparing destination DAT file.\n", log);
        stream_close(destination_file);
        dir_close(source);
        stream_close(source_file);
        return 1;
    }

    int failures = walk_members(log, source, destination, rows, seen, progress);
    // Missing members come after everything the walk met, in table order.
    for (uint32_t row = 0; row < rows; ++row) {
        if (!seen[row])
            failures = patch_list_failure(log, failures, HEADING, "%s (missing)\n",
                                          archive_patches[row].name);
    }

    patch_status(progress, "Finalizing orvex2.dat...");
    if (dir_close(destination) != 0) {
        stream_puts("Error finalizing DAT file.\n", log);
        ++failures;
    }
    if (stream_close(destination_file) != 0) {
        stream_puts("Error closing destination DAT file.\n", log);
        ++failures;
    }
    dir_close(source);
    stream_close(source_file);
    return failures;
}
