// The name of the translated copy written beside a source file: tuner.exe -> tuner_e.exe,
// orvex2.exe -> orvex2e.exe.
#include <cstdint>
#include <cstring>

#include "patch/patch_job.h"
#include "stream/alloc.h"

char* patch_output_name(const char* name) {
    size_t length = strlen(name);
    if (length > SIZE_MAX - 5) return nullptr;
    // Room for the name, at most two inserted characters and the NUL, plus two spare bytes.
    char* result = static_cast<char*>(alloc_new(length + 5));
    if (result == nullptr) return nullptr;
    memcpy(result, name, length + 1);

    char* point = strchr(result, '.');
    if (point == nullptr) point = result + length;
    // "_e" after a lower-case letter from b to y ("tuner" -> "tuner_e"); a plain "e" after
    // anything else: an a or a z, a digit ("orvex2" -> "orvex2e"), a capital, any other byte,
    // or nothing, in a name that starts with its dot.
    unsigned before = point > result ? static_cast<unsigned char>(point[-1]) : 0u;
    const char* insert = before >= 'b' && before <= 'y' ? "_e" : "e";
    size_t inserted = strlen(insert);

    memmove(point + inserted, point, strlen(point) + 1);
    // Fills the gap inside the name, whose NUL the memmove has already moved.
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
    memcpy(point, insert, inserted);
    return result;
}
