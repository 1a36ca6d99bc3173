// Writing the payload: the rows' bytes as one blob that the assembler includes whole into
// read-only data (fast to build, however large), and a C++ source whose tables point into it.
// Every file is written beside its final name and renamed over it once complete; one that already
// holds the same text is left alone.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "patch/payload_seal.h"
#include "tools/payload/payload_build.h"
#include "tools/shared/whole_file.h"

namespace fs = std::filesystem;

namespace {

// A string literal's body: printable ASCII as it is, everything else (and the characters that
// would end or escape the literal) as three-digit octal escapes.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    // Taken as unsigned, a byte from 0x80 up stays within 0x80 to 0xFF; as a negative char it
    // would print as a long octal number.
    for (unsigned char c : text) {
        // The question mark is escaped too, since two of them in a row can begin a trigraph.
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            // Three digits are the most an octal escape takes, so a digit that follows in the name
            // is not drawn into it. A tab becomes \011 and a quote \042.
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            out += escape;
        }
    }
    return out + "\"";
}

// Leaves path with either its old content or all of the new, and says in error why when it returns
// false.
bool write_whole(const fs::path& path, const std::string& text, std::string& error) {
    std::string there;
    // An equal file keeps its modification time, which is what build tools go by. A file that is
    // absent or cannot be read counts as different and is written.
    if (whole_file_read(path.string().c_str(), UINT32_MAX, &there) == WHOLE_FILE_OK &&
        there == text)
        return true;
    // payload.bin is first written as payload.bin.partial in the same folder, so the rename stays
    // within one file system. A partial file left by a failure is truncated by the next attempt.
    fs::path partial = path;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closing flushes what is still buffered, so a full disk may show only now. The stream is
        // therefore tested after the close, and the file is closed before it is renamed.
        out.close();
        if (!out) {
            error = "cannot write " + partial.string();
            return false;
        }
    }
    std::error_code failed;
    // The overload with an error code reports a failure instead of throwing, so it can be returned
    // through error. An existing file at path is replaced.
    fs::rename(partial, path, failed);
    if (failed) {
        error = "cannot write " + path.string() + ": " + failed.message();
        return false;
    }
    return true;
}

std::string table_count(const char* count_name, size_t count) {
    return "const uint32_t " + std::string(count_name) + " = " + std::to_string(count) + ";\n\n";
}

// A table of the rows' output CRC-32s, in row order.
std::string crc_table(const char* name, const std::vector<PayloadRow>& rows) {
    // C++ has no arrays of length zero, so an empty table is written with one zeroed element; its
    // count, written separately, is still 0. The other tables do the same.
    std::string out =
        "const uint32_t " + std::string(name) + (rows.empty() ? "[1] = {};\n" : "[] = {");
    for (size_t i = 0; i < rows.size(); i++) {
        // What goes before the value: a new line for the first, a comma and a new line after every
        // sixth, a comma otherwise. The longest is 6 characters, which with 10 for the number fits
        // the buffer.
        const char* before = i == 0 ? "\n    " : i % 6 ? ", " : ",\n    ";
        char value[24];
        std::snprintf(value, sizeof value, "%s0x%08X", before, rows[i].output_crc);
        out += value;
    }
    if (!rows.empty()) out += ",\n};\n";
    return out;
}

// The seal, made by the job's own payload_checksum over the tables as the job will see them.
uint32_t seal_of(const Payload& payload) {
    // The records borrow names and data from the payload's rows and copy nothing, so they hold
    // good only while the payload is unchanged.
    auto patch_records = [](const std::vector<PayloadRow>& rows) {
        std::vector<PatchRecord> records;
        records.reserve(rows.size());
        for (const PayloadRow& row : rows)
            records.push_back({row.name.c_str(), row.data.data(),
                               static_cast<uint32_t>(row.data.size()), row.source_size,
                               row.target_size, row.source_checksum});
        return records;
    };
    auto crcs = [](const std::vector<PayloadRow>& rows) {
        std::vector<uint32_t> values;
        values.reserve(rows.size());
        for (const PayloadRow& row : rows)
            values.push_back(row.output_crc);
        return values;
    };
    // These vectors are kept as locals because the tables below hold bare pointers into them,
    // which must stay valid until the checksum is made.
    std::vector<PatchRecord> external = patch_records(payload.external);
    std::vector<PatchRecord> archive = patch_records(payload.archive);
    std::vector<EmbeddedFile> embedded;
    // An EmbeddedFile has the plain size before the stored size, whereas a PatchRecord has its
    // stored size straight after the data.
    for (const PayloadRow& row : payload.embedded)
        embedded.push_back({row.name.c_str(), row.data.data(), row.target_size,
                            static_cast<uint32_t>(row.data.size())});
    std::vector<MemberCheck> members;
    for (const MemberCheckRow& row : payload.members)
        members.push_back({row.name.c_str(), row.plain_size, row.content_crc, row.stored_crc});
    std::vector<uint32_t> external_crcs = crcs(payload.external);
    std::vector<uint32_t> archive_crcs = crcs(payload.archive);
    std::vector<uint32_t> embedded_crcs = crcs(payload.embedded);
    // Bytes and not bool: vector<bool> packs its bits and has no data(). The values 1 and 0 are
    // those written to archive_token_reuse.
    std::vector<uint8_t> reuse;
    for (const PayloadRow& row : payload.archive)
        reuse.push_back(row.token_reuse ? 1 : 0);
    // Fields, values and order must agree with what source_text and checks_text write. A value
    // changed in one place alone would give a seal that does not match the compiled tables.
    const PayloadTables tables = {
        .external = external.data(),
        .external_crcs = external_crcs.data(),
        .external_count = static_cast<uint32_t>(external.size()),
        .archive = archive.data(),
        .archive_crcs = archive_crcs.data(),
        .archive_count = static_cast<uint32_t>(archive.size()),
        .embedded = embedded.data(),
        .embedded_crcs = embedded_crcs.data(),
        .embedded_count = static_cast<uint32_t>(embedded.size()),
        .members = members.data(),
        .member_count = static_cast<uint32_t>(members.size()),
        .archive_reuse = reuse.data(),
    };
    return payload_checksum(&tables);
}

std::string checks_text(const Payload& payload) {
    std::string out =
        "\n// The output CRC-32s of what the job writes, row for row beside the tables above.\n";
    out += crc_table("external_output_crcs", payload.external);
    out += crc_table("archive_output_crcs", payload.archive);
    out += crc_table("embedded_output_crcs", payload.embedded);
    out += "\n// Every member of the original archive in list order: name, translated size, CRC-32 "
           "of\n"
           "// the translated content, CRC-32 of the original's stored bytes.\n";
    out += std::string("const MemberCheck archive_members[") +
           (payload.members.empty() ? "1] = {};\n" : "] = {\n");
    // The names lie in the blob after the rows' bytes, each with its NUL (member_names_blob):
    // one archive may have thousands of members, and their names are payload, not program.
    uint64_t offset = 0;
    // The offset moves on by the name's length and its NUL, just as member_names_blob lays the
    // names out. If zeta_01.dat comes first it lies at 0, and the next name at 12.
    for (const MemberCheckRow& row : payload.members) {
        char line[96];
        std::snprintf(line, sizeof line, "    {qm_payload_names + %llu, %u, 0x%08X, 0x%08X},\n",
                      static_cast<unsigned long long>(offset), row.plain_size, row.content_crc,
                      row.stored_crc);
        out += line;
        offset += row.name.size() + 1;
    }
    if (!payload.members.empty()) out += "};\n";
    out += table_count("archive_member_count", payload.members.size());
    out += "// Per archive row: 1 where the rebuilt member may take the source member's tokens.\n";
    out += std::string("const uint8_t archive_token_reuse[") +
           (payload.archive.empty() ? "1] = {};\n" : "] = {");
    // Sixteen flags to a line, in the order of archive_patches, whose count serves this table as
    // well.
    for (size_t i = 0; i < payload.archive.size(); i++) {
        out += i == 0 ? "\n    " : i % 16 ? ", " : ",\n    ";
        out += payload.archive[i].token_reuse ? "1" : "0";
    }
    if (!payload.archive.empty()) out += ",\n};\n";
    char seal[160];
    // The counts stand in the order external, archive, embedded, members, followed by the
    // checksum.
    std::snprintf(seal, sizeof seal,
                  "const PayloadSeal payload_seal = {%zu, %zu, %zu, %zu, 0x%08X};\n",
                  payload.external.size(), payload.archive.size(), payload.embedded.size(),
                  payload.members.size(), seal_of(payload));
    return out + "// The seal: the row counts and payload_checksum of everything above.\n" + seal;
}

std::string source_text(const Payload& payload) {
    // The __asm__ labels fix the symbols' names as the assembler file spells them, on platforms
    // too where the compiler would put an underscore before a C name.
    std::string out =
        "// Made by make_payload from the game and its translation; rebuilt with the payload, "
        "never\n"
        "// edited. The tables of the built-in payload, over the bytes of payload.bin, which\n"
        "// payload_blob.S places in read-only data under the name qm_payload_blob.\n"
        "#include <cstdint>\n\n"
        "#include \"patch/payload/payload.h\"\n\n"
        "extern \"C\" const uint8_t qm_payload_blob[] __asm__(\"qm_payload_blob\");\n"
        "extern \"C\" const char qm_payload_names[] __asm__(\"qm_payload_names\");\n\n";
    // One running offset serves all three tables, so they must be written in the order in which
    // payload_write joins the bytes: external, archive, embedded. Stored sizes of 4, 2 and 3 give
    // the offsets 0, 4 and 6.
    uint64_t offset = 0;
    auto patches = [&](const char* name, const char* count_name,
                       const std::vector<PayloadRow>& rows) {
        out +=
            "const PatchRecord " + std::string(name) + (rows.empty() ? "[1] = {};\n" : "[] = {\n");
        for (const PayloadRow& row : rows) {
            // The buffer takes the numbers alone. The name is added as a string of its own, since
            // its length has no bound here and escapes can make it four times as long.
            char line[160];
            std::snprintf(line, sizeof line, ", qm_payload_blob + %llu, %zu, %u, %u, 0x%06X},\n",
                          static_cast<unsigned long long>(offset), row.data.size(), row.source_size,
                          row.target_size, row.source_checksum);
            out += "    {" + quoted(row.name) + line;
            offset += row.data.size();
        }
        if (!rows.empty()) out += "};\n";
        out += table_count(count_name, rows.size());
    };
    // These calls advance the offset, so swapping them would point the rows at each other's bytes.
    patches("external_patches", "external_patch_count", payload.external);
    patches("archive_patches", "archive_patch_count", payload.archive);
    out += std::string("const EmbeddedFile embedded_files[") +
           (payload.embedded.empty() ? "1] = {};\n" : "] = {\n");
    for (const PayloadRow& row : payload.embedded) {
        char line[160];
        std::snprintf(line, sizeof line, ", qm_payload_blob + %llu, %u, %zu},\n",
                      static_cast<unsigned long long>(offset), row.target_size, row.data.size());
        out += "    {" + quoted(row.name) + line;
        offset += row.data.size();
    }
    if (!payload.embedded.empty()) out += "};\n";
    out += table_count("embedded_file_count", payload.embedded.size());
    return out + checks_text(payload);
}

std::string manifest_text(const Payload& payload) {
    std::string out = "// Made by make_payload from the original archive; rebuilt with the "
                      "payload, never edited.\n"
                      "// Every member's name, plain size and SHA-256, in the archive's order.\n"
                      "#include \"patch/payload/manifest.h\"\n\n";
    out += std::string("const ManifestEntry archive_manifest[") +
           (payload.manifest.empty() ? "1] = {};\n" : "] = {\n");
    for (const ManifestRow& row : payload.manifest) {
        out += "    {" + quoted(row.name) + ", " + std::to_string(row.plain_size) + ", {";
        // SHA256_SIZE bytes in hex, with a comma before each but the first.
        for (size_t i = 0; i < SHA256_SIZE; i++) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "%s0x%02x", i ? "," : "", row.sha256[i]);
            out += byte;
        }
        out += "}},\n";
    }
    if (!payload.manifest.empty()) out += "};\n";
    return out + table_count("archive_manifest_count", payload.manifest.size());
}

// The member names as the blob holds them after the rows' bytes.
std::string member_names_blob(const Payload& payload) {
    std::string names;
    // The length with one added takes in the NUL that c_str() guarantees, so each name in the blob
    // can be used as a C string. No escapes are needed, since these are raw bytes.
    for (const MemberCheckRow& row : payload.members)
        names.append(row.name.c_str(), row.name.size() + 1);
    return names;
}

std::string assembly_text(const fs::path& blob, uint64_t names_offset) {
    // The assembler reads octal escapes in a quoted path as C++ does, so quoted serves here too.
    std::string path = quoted(blob.string());
    // .incbin takes the file in as one piece with no label inside it, so the names' symbol is set
    // to the blob's address plus names_offset. With no members it points at the extra zero byte.
    // On ELF the last section marks the object as needing no executable stack.
    return "// Made by make_payload: the payload's bytes, whole, in read-only data.\n"
           "#if defined(_WIN32)\n"
           "    .section .rdata,\"dr\"\n"
           "#elif defined(__wasm__)\n"
           "// WebAssembly's assembler wants a data section of its own name, with its flags, and\n"
           "// the symbol's size.\n"
           "    .section .rodata.qm_payload_blob,\"\",@\n"
           "#else\n"
           "    .section .rodata\n"
           "#endif\n"
           "    .globl qm_payload_blob\n"
           "    .balign 4\n"
           "qm_payload_blob:\n"
           "    .globl qm_payload_names\n"
           "    .set qm_payload_names, qm_payload_blob + " +
           std::to_string(names_offset) +
           "\n"
           "    .incbin " +
           path +
           "\n"
           "// One byte more, so that the blob is never empty.\n"
           "    .byte 0\n"
           "#if defined(__wasm__)\n"
           "    .size qm_payload_blob, . - qm_payload_blob\n"
           "#endif\n"
           "#if defined(__ELF__)\n"
           "    .section .note.GNU-stack,\"\",@progbits\n"
           "#endif\n";
}

std::string listing_text(const Payload& payload) {
    std::string out = "# table\tname\tsource\ttarget\tstored\tchecksum\n";
    // The checksum column is that of the source, not the CRC-32 of the output. For embedded rows
    // it is 0, as is the source size.
    auto rows = [&](const char* table, const std::vector<PayloadRow>& list) {
        for (const PayloadRow& row : list) {
            char line[200];
            std::snprintf(line, sizeof line, "%s\t%s\t%u\t%u\t%zu\t%06X\n", table, row.name.c_str(),
                          row.source_size, row.target_size, row.data.size(), row.source_checksum);
            out += line;
        }
    };
    rows("external", payload.external);
    rows("archive", payload.archive);
    rows("embedded", payload.embedded);
    return out;
}

} // namespace

bool payload_write(const Payload& payload, const std::string& outdir, std::string& error) {
    std::error_code failed;
    fs::create_directories(outdir, failed);
    // The path goes into payload_blob.S, and the assembler may run in another folder, where a
    // relative one would not be found.
    fs::path dir = fs::absolute(outdir, failed);
    if (failed) {
        error = "cannot create " + outdir + ": " + failed.message();
        return false;
    }
    std::string blob;
    blob.reserve(static_cast<size_t>(payload_total_bytes(payload)));
    // This order is what the offsets in source_text count on; nothing stands between the rows, not
    // even padding.
    for (const auto* table : {&payload.external, &payload.archive, &payload.embedded})
        for (const PayloadRow& row : *table)
            blob.append(row.data.begin(), row.data.end());
    // Taken before the names are added: it is where the rows' bytes end and the first name begins.
    const uint64_t names_offset = blob.size();
    blob += member_names_blob(payload);
    // The first failure stops the chain, so error tells of that file, and the files after it are
    // left as they were.
    return write_whole(dir / "payload.bin", blob, error) &&
           write_whole(dir / "payload_blob.S", assembly_text(dir / "payload.bin", names_offset),
                       error) &&
           write_whole(dir / "payload.cpp", source_text(payload), error) &&
           write_whole(dir / "manifest.cpp", manifest_text(payload), error) &&
           write_whole(dir / "payload.txt", listing_text(payload), error);
}
