// Writing the payload: the rows' bytes as one blob that the assembler includes whole into
// read-only data (fast to build, however large), and a C++ source whose tables point into it.
// Every file is written beside its final name and renamed over it once complete; one that already
// holds the same text is left alone.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/payload/payload_build.h"
#include "tools/shared/whole_file.h"

namespace fs = std::filesystem;

namespace {

// A string literal's body: printable ASCII as it is, everything else (and the characters that
// would end or escape the literal) as three-digit octal escapes.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            out += escape;
        }
    }
    return out + "\"";
}

bool write_whole(const fs::path& path, const std::string& text, std::string& error) {
    std::string there;
    if (whole_file_read(path.string().c_str(), UINT32_MAX, &there) == WHOLE_FILE_OK &&
        there == text)
        return true;
    fs::path partial = path;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out) {
            error = "cannot write " + partial.string();
            return false;
        }
    }
    std::error_code failed;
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

std::string source_text(const Payload& payload) {
    std::string out =
        "// Made by make_payload from the game and its translation; rebuilt with the payload, "
        "never\n"
        "// edited. The tables of the built-in payload, over the bytes of payload.bin, which\n"
        "// payload_blob.S places in read-only data under the name qm_payload_blob.\n"
        "#include <cstdint>\n\n"
        "#include \"patch/payload/payload.h\"\n\n"
        "extern \"C\" const uint8_t qm_payload_blob[] __asm__(\"qm_payload_blob\");\n\n";
    uint64_t offset = 0;
    auto patches = [&](const char* name, const char* count_name,
                       const std::vector<PayloadRow>& rows) {
        out +=
            "const PatchRecord " + std::string(name) + (rows.empty() ? "[1] = {};\n" : "[] = {\n");
        for (const PayloadRow& row : rows) {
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
    return out;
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

std::string assembly_text(const fs::path& blob) {
    std::string path = quoted(blob.string());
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
    fs::path dir = fs::absolute(outdir, failed);
    if (failed) {
        error = "cannot create " + outdir + ": " + failed.message();
        return false;
    }
    std::string blob;
    blob.reserve(static_cast<size_t>(payload_total_bytes(payload)));
    for (const auto* table : {&payload.external, &payload.archive, &payload.embedded})
        for (const PayloadRow& row : *table)
            blob.append(row.data.begin(), row.data.end());
    return write_whole(dir / "payload.bin", blob, error) &&
           write_whole(dir / "payload_blob.S", assembly_text(dir / "payload.bin"), error) &&
           write_whole(dir / "payload.cpp", source_text(payload), error) &&
           write_whole(dir / "manifest.cpp", manifest_text(payload), error) &&
           write_whole(dir / "payload.txt", listing_text(payload), error);
}
