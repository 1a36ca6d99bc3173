// The built-in payload as compiled into the program: its tables rebuild the sample game's
// translation from its original, row by row, through the installer's applier and decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "coding/lzss.h"
#include "patch/patch_apply.h"
#include "patch/patch_job.h"
#include "patch/payload/payload.h"
#include "stream/alloc.h"
#include "stream/file_stream.h"
#include "stream/mem_stream.h"
#include "tests/support/archive_members.h"
#include "tools/shared/bytes.h"
#include "tools/shared/whole_file.h"

namespace {

const std::string sample = QM_SAMPLE_DIR;

Bytes read_file(const std::string& path) {
    Bytes bytes;
    whole_file_read(path.c_str(), UINT32_MAX, &bytes);
    return bytes;
}

// The row applied to source, as the installer applies it; the result code and the output.
int apply(const PatchRecord& row, const Bytes& source, Bytes& out) {
    ProgressSink sink = progress_silent();
    static const uint8_t none = 0;
    Stream* in = mem_stream_open(source.empty() ? &none : source.data(),
                                 static_cast<uint32_t>(source.size()), MEM_READ);
    Stream* made = mem_stream_create(MEM_READ | MEM_WRITE);
    int result = patch_apply(made, in, &row, &sink);
    uint32_t size = 0;
    const uint8_t* bytes = mem_stream_buffer(made, &size);
    out.assign(bytes, bytes + (bytes ? size : 0));
    stream_close(made);
    stream_close(in);
    return result;
}

TEST(PayloadTables, ExternalRowsRebuildTheTranslatedExecutables) {
    ASSERT_EQ(external_patch_count, 2u);
    const char* const names[] = {"tuner.exe", "orvex2.exe"};
    for (uint32_t i = 0; i < external_patch_count; i++) {
        const PatchRecord& row = external_patches[i];
        ASSERT_STREQ(row.name, names[i]);
        Bytes source = read_file(sample + "/original/" + row.name);
        char* new_name = patch_output_name(row.name);
        Bytes target = read_file(sample + "/translated/" + new_name);
        alloc_free(new_name);
        EXPECT_EQ(row.source_size, source.size());
        EXPECT_EQ(row.source_checksum,
                  patch_checksum(source.data(), static_cast<uint32_t>(source.size())));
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
    ASSERT_EQ(from.size(), to.size());
    ASSERT_FALSE(from.empty());
    ASSERT_LE(archive_patch_count, 256u);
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
        ASSERT_EQ(row != rows.end(), changed) << name;
        if (!changed) continue;
        Bytes made;
        EXPECT_EQ(apply(*row->second, from[i].bytes, made), PATCH_OK) << name;
        EXPECT_TRUE(made == to[i].bytes) << name;
        rebuilt++;
    }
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
    EXPECT_TRUE(decoded && size == expected.size() &&
                std::memcmp(decoded, expected.data(), size) == 0);
    stream_close(out);
    stream_close(in);
}

} // namespace
