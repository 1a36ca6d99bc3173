// The delta cache: one file per pair, named by the two digests in hex.
#include "tools/payload/delta_cache.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "archive/archive.h"
#include "patch/payload/sha256.h"
#include "tools/shared/bytes.h"
#include "tools/shared/whole_file.h"

namespace fs = std::filesystem;

namespace {

// Puts the high four bits of each byte first, so 0x3A becomes "3a" and the 32-byte digest becomes
// 64 lowercase characters, leading zeros kept.
std::string hex_digest(const Bytes& bytes) {
    uint8_t digest[SHA256_SIZE];
    sha256(bytes.data(), bytes.size(), digest);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace

// The order counts: swapping source and target names another entry, since a delta works in one
// direction only.
std::string delta_cache_name(const Bytes& source, const Bytes& target) {
    return hex_digest(source) + "-" + hex_digest(target) + ".delta";
}

bool delta_cache_find(const std::string& dir, const std::string& name, Bytes& delta) {
    std::string path = dir + "/" + name;
    if (whole_file_read(path.c_str(), ARCHIVE_MAX_FILE, &delta) != WHOLE_FILE_OK) return false;
    // A hit stays a hit when the time cannot be set; the file then merely looks older than its
    // last use.
    std::error_code ignored;
    fs::last_write_time(path, fs::file_time_type::clock::now(), ignored);
    return true;
}

void delta_cache_keep(const std::string& dir, const std::string& name, const Bytes& delta) {
    std::error_code failed;
    fs::create_directories(dir, failed);
    if (failed) return;
    std::string path = dir + "/" + name, partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(delta.data()),
                  static_cast<std::streamsize>(delta.size()));
        // Closed before the test, because the last buffered bytes may fail to be written only
        // here, and before the rename or removal, which Windows can refuse for an open file.
        out.close();
        if (!out) {
            fs::remove(partial, failed);
            return;
        }
    }
    // The partial file lies in the same folder, so the rename stays within one file system and an
    // entry appears under its final name only once fully written.
    fs::rename(partial, path, failed);
    if (failed) fs::remove(partial, failed);
}
