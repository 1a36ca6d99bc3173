// The built-in payload as compiled into the program: its tables rebuild the sample game's
// translation from its original, row by row, through the installer's applier and decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "coding/crc32.h"
#include "coding/lzss.h"
#include "patch/patch_apply.h"
#include "patch/patch_job.h"
#include "patch/payload/payload.h"
#include "patch/payload_seal.h"
#include "stream/alloc.h"
#include "stream/file_stream.h"
#include "stream/mem_stream.h"
#include "tests/support/archive_members.h"
#include "tools/shared/bytes.h"
#include "tools/shared/whole_file.h"

namespace {

// Each test reads files below this sample folder, puts compiled-in rows through patch_apply or
// lzss_decode over memory streams, or takes CRC-32s, and compares the outcome with the
// translation. The last test reads no files: it copies the tables, alters one thing at a time and
// expects the checksum to differ from the seal. Table rows are matched to archive members by name,
// while members of the original and translated archives are paired by position. No test leaves
// anything behind for another, so their order is free.
const std::string sample = QM_SAMPLE_DIR;

Bytes read_file(const std::string& path) {
    Bytes bytes;
    whole_file_read(path.c_str(), UINT32_MAX, &bytes);
    return bytes;
}

// The row applied to source, as the installer applies it; the result code and the output.
int apply(const PatchRecord& row, const Bytes& source, Bytes& out) {
    ProgressSink sink = progress_silent();
    // An empty vector may hand out a null data pointer, so an empty source is opened on this byte
    // with size 0 instead.
    static const uint8_t none = 0;
    Stream* in = mem_stream_open(source.empty() ? &none : source.data(),
                                 static_cast<uint32_t>(source.size()), MEM_READ);
    Stream* made = mem_stream_create(MEM_READ | MEM_WRITE);
    int result = patch_apply(made, in, &row, &sink);
    uint32_t size = 0;
    const uint8_t* bytes = mem_stream_buffer(made, &size);
    // A null buffer gives an empty range whatever size holds. The bytes are copied out here
    // because the buffer belongs to the stream closed next.
    out.assign(bytes, bytes + (bytes ? size : 0));
    stream_close(made);
    stream_close(in);
    return result;
}

TEST(PayloadTables, ExternalRowsRebuildTheTranslatedExecutables) {
    // Stops the test on any other count, which also keeps names[i] within its two entries.
    ASSERT_EQ(external_patch_count, 2u);
    const char* const names[] = {"tuner.exe", "orvex2.exe"};
    for (uint32_t i = 0; i < external_patch_count; i++) {
        const PatchRecord& row = external_patches[i];
        ASSERT_STREQ(row.name, names[i]);
        Bytes source = read_file(sample + "/original/" + row.name);
        // The name comes back as an allocated string that the caller must release with alloc_free,
        // so it is freed as soon as the path is built.
        char* new_name = patch_output_name(row.name);
        Bytes target = read_file(sample + "/translated/" + new_name);
        alloc_free(new_name);
        EXPECT_EQ(row.source_size, source.size());
        EXPECT_EQ(row.source_checksum,
                  patch_checksum(source.data(), static_cast<uint32_t>(source.size())));
        // delta_size counts the closing zero, so the last byte sits at delta_size - 1.
        EXPECT_EQ(row.delta[row.delta_size - 1], 0) << "the trailing zero byte";
        Bytes made;
        EXPECT_EQ(apply(row, source, made), PATCH_OK) << row.name;
        EXPECT_TRUE(made == target) << row.name;
    }
}

TEST(PayloadTables, ArchiveRowsAreSortedAndRebuildExactlyTheChangedMembers) {
    std::vector<ArchiveMember> from, to;
    ASSERT_TRUE(read_archive_members(sample + "/original/orvex2.dat", 1, &from));
    ASSERT_TRUE(read_archive_members(sample + "/translated/orvex2e.dat", 1, &to));
    // The loop below pairs from[i] with to[i]; equal counts keep both indexes in range.
    ASSERT_EQ(from.size(), to.size());
    ASSERT_FALSE(from.empty());
    ASSERT_LE(archive_patch_count, 256u);
    // Starts at 1 so that each row has a predecessor. The strict comparison also rules out two
    // rows with the same name.
    for (uint32_t i = 1; i < archive_patch_count; i++)
        EXPECT_LT(std::strcmp(archive_patches[i - 1].name, archive_patches[i].name), 0)
            << archive_patches[i].name;

    std::map<std::string, const PatchRecord*> rows;
    for (uint32_t i = 0; i < archive_patch_count; i++)
        rows[archive_patches[i].name] = &archive_patches[i];
    size_t rebuilt = 0;
    for (size_t i = 0; i < from.size(); i++) {
        const std::string& name = from[i].name;
        auto row = rows.find(name);
        bool changed = from[i].bytes != to[i].bytes;
        // Fails both ways: for a changed member without a row and for an unchanged member that has
        // one. Stopping here also keeps row->second from being read through end().
        ASSERT_EQ(row != rows.end(), changed) << name;
        if (!changed) continue;
        Bytes made;
        EXPECT_EQ(apply(*row->second, from[i].bytes, made), PATCH_OK) << name;
        EXPECT_TRUE(made == to[i].bytes) << name;
        rebuilt++;
    }
    // Catches a row whose name matches no member: with 10 rows of which 9 are met in the archive,
    // rebuilt stays at 9.
    EXPECT_EQ(rebuilt, archive_patch_count);
}

TEST(PayloadTables, EmbeddedFontDecodesToTheTranslatedFile) {
    ASSERT_EQ(embedded_file_count, 1u);
    const EmbeddedFile& file = embedded_files[0];
    ASSERT_STREQ(file.name, "Varnisk.ttf");
    Bytes expected = read_file(sample + "/translated/Varnisk.ttf");
    ASSERT_EQ(file.plain_size, expected.size());
    Stream* in = mem_stream_open(file.data, file.stored_size, MEM_READ);
    Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
    EXPECT_EQ(lzss_decode(in, out, file.plain_size), file.plain_size);
    uint32_t size = 0;
    const uint8_t* decoded = mem_stream_buffer(out, &size);
    // The null and size tests come first, so memcmp never reads past the end of either buffer.
    EXPECT_TRUE(decoded && size == expected.size() &&
                std::memcmp(decoded, expected.data(), size) == 0);
    stream_close(out);
    stream_close(in);
}

uint32_t crc_of(const Bytes& bytes) { return crc32_update(0, bytes.data(), bytes.size()); }

// The stored bytes of every entry of the archive at path, in list order.
std::vector<Bytes> stored_members(const std::string& path) {
    std::vector<Bytes> stored;
    Stream* file = file_stream_open(path.c_str(), "rb");
    // If archive ends up null, the loop is skipped and the list comes back empty, which the
    // caller's size check reports.
    Directory* dir = file ? archive_open(file, 1) : nullptr;
    Archive* archive = archive_of(dir);
    for (uint32_t i = 0; archive && i < archive->count; i++) {
        const ArchiveEntry& entry = archive->entries[i];
        Bytes bytes(entry.stored_size);
        stream_seek(file, static_cast<int32_t>(entry.offset), 0);
        // A short read cuts the vector to the bytes received, so missing data is not passed off as
        // zeros in the CRC.
        bytes.resize(stream_read(bytes.data(), 1, entry.stored_size, file));
        stored.push_back(std::move(bytes));
    }
    // The directory was opened on top of file, so it is closed before the stream.
    dir_close(dir);
    stream_close(file);
    return stored;
}

TEST(PayloadTables, OutputCrcsAreThoseOfTheTranslation) {
    for (uint32_t i = 0; i < external_patch_count; i++) {
        char* new_name = patch_output_name(external_patches[i].name);
        EXPECT_EQ(external_output_crcs[i], crc_of(read_file(sample + "/translated/" + new_name)))
            << new_name;
        alloc_free(new_name);
    }
    for (uint32_t i = 0; i < embedded_file_count; i++)
        EXPECT_EQ(embedded_output_crcs[i],
                  crc_of(read_file(sample + "/translated/" + embedded_files[i].name)));

    std::vector<ArchiveMember> to;
    ASSERT_TRUE(read_archive_members(sample + "/translated/orvex2e.dat", 1, &to));
    std::vector<Bytes> stored = stored_members(sample + "/original/orvex2.dat");
    // This table has an entry for every member, rebuilt or not. The two count checks let i index
    // the table, the translated members and the stored originals together.
    ASSERT_EQ(archive_member_count, to.size());
    ASSERT_EQ(stored.size(), to.size());
    std::map<std::string, uint32_t> rebuilt;
    for (uint32_t i = 0; i < archive_patch_count; i++)
        rebuilt[archive_patches[i].name] = archive_output_crcs[i];
    for (uint32_t i = 0; i < archive_member_count; i++) {
        const MemberCheck& member = archive_members[i];
        EXPECT_EQ(member.name, to[i].name);
        EXPECT_EQ(member.plain_size, to[i].bytes.size()) << member.name;
        EXPECT_EQ(member.content_crc, crc_of(to[i].bytes)) << member.name;
        // Unlike content_crc, which covers the translated member's unpacked bytes, stored_crc
        // covers the packed bytes as they lie in the original archive.
        EXPECT_EQ(member.stored_crc, crc_of(stored[i])) << member.name;
        auto row = rebuilt.find(member.name);
        // A rebuilt member has its output CRC in two tables, and they must agree; a member without
        // a row has nothing to compare.
        if (row != rebuilt.end()) {
            EXPECT_EQ(row->second, member.content_crc) << member.name;
        }
    }
}

// The seal holds for the tables as built and breaks for one changed byte, size or checksum of
// any kind of row.
TEST(PayloadTables, SealCoversEveryRow) {
    EXPECT_TRUE(payload_intact());
    // The copies make the fields writable, but they are shallow: delta and data still point at the
    // compiled-in bytes, so those are copied separately before one is changed.
    std::vector<PatchRecord> external(external_patches, external_patches + external_patch_count);
    std::vector<PatchRecord> archive(archive_patches, archive_patches + archive_patch_count);
    std::vector<EmbeddedFile> embedded(embedded_files, embedded_files + embedded_file_count);
    std::vector<MemberCheck> members(archive_members, archive_members + archive_member_count);
    std::vector<uint32_t> archive_crcs(archive_output_crcs,
                                       archive_output_crcs + archive_patch_count);
    std::vector<uint8_t> reuse(archive_token_reuse, archive_token_reuse + archive_patch_count);
    // Holds pointers into the vectors above, so none of them may grow or be reassigned while
    // tables is in use. Edits to their elements are seen by the next payload_checksum call.
    PayloadTables tables = {
        .external = external.data(),
        .external_crcs = external_output_crcs,
        .external_count = external_patch_count,
        .archive = archive.data(),
        .archive_crcs = archive_crcs.data(),
        .archive_count = archive_patch_count,
        .embedded = embedded.data(),
        .embedded_crcs = embedded_output_crcs,
        .embedded_count = embedded_file_count,
        .members = members.data(),
        .member_count = archive_member_count,
        .archive_reuse = reuse.data(),
    };
    // The baseline: without it, the inequalities below could hold for copies that never matched
    // the seal.
    ASSERT_EQ(payload_checksum(&tables), payload_seal.checksum);

    Bytes delta(archive[1].delta, archive[1].delta + archive[1].delta_size);
    delta[delta.size() / 2] ^= 0x10;
    const PatchRecord kept = archive[1];
    archive[1].delta = delta.data();
    EXPECT_NE(payload_checksum(&tables), payload_seal.checksum) << "a delta byte";
    // Puts the row back so that the next check sees a single change.
    archive[1] = kept;

    Bytes font(embedded[0].data, embedded[0].data + embedded[0].stored_size);
    font[0] ^= 1;
    embedded[0].data = font.data();
    EXPECT_NE(payload_checksum(&tables), payload_seal.checksum) << "a byte of the font";
    embedded[0].data = embedded_files[0].data;

    struct Change {
        const char* what;
        uint32_t* field;
    };
    // These point at elements of the copies, taken from first, middle and last rows. The index 2
    // needs at least three archive rows.
    const Change changes[] = {
        {"a source size", &external[0].source_size},
        {"a source checksum", &archive[0].source_checksum},
        {"a target size", &archive[archive.size() - 1].target_size},
        {"the font's plain size", &embedded[0].plain_size},
        {"an output CRC-32", &archive_crcs[2]},
        {"a member's stored CRC-32", &members[members.size() / 2].stored_crc},
        {"a member's size", &members[0].plain_size},
    };
    // Flipping the same bit twice restores the field: 0x0234 becomes 0x0334, then 0x0234 again.
    for (const Change& change : changes) {
        *change.field ^= 0x100;
        EXPECT_NE(payload_checksum(&tables), payload_seal.checksum) << change.what;
        *change.field ^= 0x100;
    }
    reuse.back() ^= 1;
    EXPECT_NE(payload_checksum(&tables), payload_seal.checksum) << "a row's token reuse";
    reuse.back() ^= 1;
    // A change left in place would show here, so each mismatch above came from its own change
    // alone.
    ASSERT_EQ(payload_checksum(&tables), payload_seal.checksum);
}

} // namespace
