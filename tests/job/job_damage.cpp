// Damage for the job tests (see job_damage.h).
#include "tests/job/job_damage.h"

#include <cstdint>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "archive/archive.h"
#include "archive/archive_format.h"
#include "coding/scramble.h"
#include "patch/payload/payload.h"
#include "patch/payload_seal.h"
#include "stream/file_stream.h"
#include "tests/job/job_fixture.h"

namespace jobtest {

namespace {
struct Entry {
    uint32_t offset = 0, stored_size = 0;
    bool found = false, last = false;
};

// An empty name picks the last entry: of five entries, only i = 4 gives i + 1 == count. When
// nothing matches, or the file does not open, found stays false and the caller must stop there.
Entry find_entry(const fs::path& path, const std::string& name) {
    Entry found;
    Stream* file = file_stream_open(path.string().c_str(), "rb");
    Directory* dir = file ? archive_open(file, 1) : nullptr;
    if (Archive* archive = archive_of(dir)) {
        for (uint32_t i = 0; i < archive->count; i++) {
            const ArchiveEntry& entry = archive->entries[i];
            bool wanted = name.empty() ? i + 1 == archive->count : name == entry.name;
            if (!wanted) continue;
            found = {entry.offset, entry.stored_size, true, i + 1 == archive->count};
            break;
        }
    }
    dir_close(dir);
    stream_close(file);
    return found;
}

struct Poke {
    uint8_t* at;
    std::string kept;
};
// One list for the whole program, in the order of the changes. It outlives a test, which is why
// ScratchGame::TearDown calls payload_restore.
std::vector<Poke> pokes;

bool make_writable(const void* at, size_t size) {
#if defined(_WIN32)
    DWORD previous = 0;
    return VirtualProtect(const_cast<void*>(at), size, PAGE_READWRITE, &previous) != 0;
#else
    // The page that holds at begins at at less its offset in the page, so the address is moved
    // back as a pointer rather than made from an integer.
    auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // mprotect takes only an address on a page boundary, so the range grows downwards. With pages
    // of 4096 bytes, an address ending in 0x345 gives offset 0x345, and the length grows by as
    // much so that the end stays covered.
    uintptr_t offset = reinterpret_cast<uintptr_t>(at) & (page - 1);
    auto* start = static_cast<char*>(const_cast<void*>(at)) - offset;
    return mprotect(start, offset + size, PROT_READ | PROT_WRITE) == 0;
#endif
}
} // namespace

bool change_stored(const fs::path& path, const std::string& name,
                   const std::function<void(std::string*)>& change) {
    Entry entry = find_entry(path, name);
    if (!entry.found) return false;
    std::string bytes = read_file(path);
    // Added in 64 bits, as the sum of two 32-bit values could wrap and pass the test.
    if (uint64_t{entry.offset} + entry.stored_size > bytes.size()) return false;
    std::string stored = bytes.substr(entry.offset, entry.stored_size);
    const ScrambleKey* key = archive_member_key(archive_member_keys[1], name.c_str());
    auto* data = reinterpret_cast<uint8_t*>(stored.data());
    unscramble(data, data, entry.stored_size, key);
    change(&stored);
    // Another length would move the bytes behind this member away from the offsets the entry list
    // holds.
    if (stored.size() != entry.stored_size) return false;
    // Fetched again, since change may have made the string move its buffer.
    data = reinterpret_cast<uint8_t*>(stored.data());
    scramble(data, data, entry.stored_size, key);
    bytes.replace(entry.offset, entry.stored_size, stored);
    write_file(path, bytes);
    return true;
}

bool add_gap_after_last_member(const fs::path& path, size_t gap) {
    Entry last = find_entry(path, "");
    if (!last.found) return false;
    std::string bytes = read_file(path);
    bytes.insert(last.offset + last.stored_size, gap, '\0');
    write_file(path, bytes);
    return true;
}

bool payload_poke(const void* at, const void* bytes, size_t size) {
    if (!make_writable(at, size)) return false;
    auto* target = static_cast<uint8_t*>(const_cast<void*>(at));
    // The old bytes are saved before the copy below overwrites them.
    pokes.push_back({target, std::string(reinterpret_cast<char*>(target), size)});
    std::memcpy(target, bytes, size);
    return true;
}

void payload_restore() {
    // Backwards, for places changed twice: a byte taken from 1 to 2 and then to 3 has kept 1 and
    // 2, and only writing 2 and then 1 ends at the first value.
    for (auto poke = pokes.rbegin(); poke != pokes.rend(); ++poke)
        std::memcpy(poke->at, poke->kept.data(), poke->kept.size());
    pokes.clear();
}

bool payload_reseal() {
    PayloadTables tables = payload_builtin();
    uint32_t checksum = payload_checksum(&tables);
    // Written through payload_poke, so payload_restore puts the old seal back too. Call this after
    // the last change to the tables, because the checksum is taken from them as they stand.
    return payload_poke(&payload_seal.checksum, &checksum, sizeof checksum);
}

} // namespace jobtest
