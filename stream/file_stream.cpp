// File streams: each slot hands its arguments to the C library's buffered-file call and
// returns what the library returns. Output files do the same and keep count of where their
// bytes end, to hold the disk to it at closing.
#include "stream/file_stream.h"

#include <cstdint>

#include "stream/alloc.h"
#include "stream/file_system.h"

static uint32_t file_read(void* buffer, uint32_t size, uint32_t count, void* impl) {
    return static_cast<uint32_t>(std::fread(buffer, size, count, static_cast<FILE*>(impl)));
}

static uint32_t file_write(const void* buffer, uint32_t size, uint32_t count, void* impl) {
    return static_cast<uint32_t>(std::fwrite(buffer, size, count, static_cast<FILE*>(impl)));
}

static int32_t file_seek(void* impl, int32_t offset, int whence) {
    static const int origins[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (whence < 0 || whence > 2) return -1;
    return std::fseek(static_cast<FILE*>(impl), offset, origins[whence]) == 0 ? 0 : -1;
}

// A position that a signed 32-bit result cannot carry is reported as a failure, not truncated.
static int32_t file_tell(void* impl) {
    long position = std::ftell(static_cast<FILE*>(impl));
    if (position < 0 || position > INT32_MAX) return -1;
    return static_cast<int32_t>(position);
}

static int file_close(void* impl) { return std::fclose(static_cast<FILE*>(impl)); }

const StreamOps file_stream_ops = {
    .read = file_read,
    .write = file_write,
    .seek = file_seek,
    .tell = file_tell,
    .close = file_close,
};

Stream* file_stream_open(const char* path, const char* mode) {
    // A file opened only to be read may be found whatever its letter case (file_names_any_case).
    char found[FILE_NAME_ROOM];
    if (mode[0] == 'r') path = file_found_name(path, found, sizeof found);
    FILE* file = std::fopen(path, mode);
    if (!file) return nullptr;
    Stream* stream = stream_new(&file_stream_ops, file);
    if (!stream) std::fclose(file);
    return stream;
}

Stream* file_stream_wrap(FILE* file) {
    if (!file) return nullptr;
    return stream_new(&file_stream_ops, file);
}

// ---- Output files ----

namespace {
struct OutputFile {
    FILE* file;
    int64_t position; // where the library's position is, -1 once it is not known
    int64_t furthest; // end of the furthest byte written
    bool in_pieces;   // a buffered file: long writes go to the system in pieces
};

// A long write to a buffered output reaches the system in pieces of at most this many bytes.
// Linux caches a file's new bytes in blocks as large as one write allows, up to 2 MiB; free
// blocks that large are what a virtual machine's kernel hands back to its host, and taking one
// again stalls while the host supplies it anew, 4 KiB at a time: tens of milliseconds for a
// file of 15 MB. Pieces of 512 KiB are cached in smaller blocks, at one system call per half
// megabyte. An unbuffered output keeps one write per call: there a failure is that call's own.
constexpr uint32_t WRITE_PIECE = uint32_t{512} << 10;

// fwrite in pieces of whole elements (at least one each); the count of elements written.
uint32_t write_in_pieces(const void* buffer, uint32_t size, uint32_t count, FILE* file) {
    if (size == 0 || count <= WRITE_PIECE / size) return file_write(buffer, size, count, file);
    const uint32_t per_piece = size < WRITE_PIECE ? WRITE_PIECE / size : 1;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        uint32_t piece = count - done < per_piece ? count - done : per_piece;
        uint32_t written = file_write(bytes + size_t{done} * size, size, piece, file);
        done += written;
        if (written != piece) break;
    }
    return done;
}

// After a short transfer the library alone knows how far it got.
void output_moved(OutputFile* output, uint32_t size, uint32_t count, uint32_t done) {
    if (output->position < 0) return;
    if (done == count)
        output->position += int64_t{size} * done;
    else
        output->position = std::ftell(output->file);
}

uint32_t output_read(void* buffer, uint32_t size, uint32_t count, void* impl) {
    auto* output = static_cast<OutputFile*>(impl);
    uint32_t done = file_read(buffer, size, count, output->file);
    output_moved(output, size, count, done);
    return done;
}

uint32_t output_write(const void* buffer, uint32_t size, uint32_t count, void* impl) {
    auto* output = static_cast<OutputFile*>(impl);
    int64_t start = output->position;
    uint32_t done = output->in_pieces ? write_in_pieces(buffer, size, count, output->file)
                                      : file_write(buffer, size, count, output->file);
    output_moved(output, size, count, done);
    // Only bytes that went somewhere count; a write that failed at once moved nothing.
    if (output->position > start && output->position > output->furthest)
        output->furthest = output->position;
    return done;
}

int32_t output_seek(void* impl, int32_t offset, int whence) {
    auto* output = static_cast<OutputFile*>(impl);
    int32_t result = file_seek(output->file, offset, whence);
    output->position = std::ftell(output->file);
    return result;
}

int32_t output_tell(void* impl) { return file_tell(static_cast<OutputFile*>(impl)->file); }

int output_close(void* impl) {
    auto* output = static_cast<OutputFile*>(impl);
    int64_t on_disk = file_disk_size(output->file);
    int closed = std::fclose(output->file);
    bool whole = output->position >= 0 && on_disk == output->furthest;
    alloc_free(output);
    if (closed != 0) return closed;
    return whole ? 0 : EOF;
}
} // namespace

const StreamOps file_output_ops = {
    .read = output_read,
    .write = output_write,
    .seek = output_seek,
    .tell = output_tell,
    .close = output_close,
};

Stream* file_output_wrap(FILE* file, uint32_t flags) {
    if (file == nullptr) return nullptr;
    auto* output = static_cast<OutputFile*>(alloc_new(sizeof(OutputFile)));
    if (output == nullptr) {
        std::fclose(file);
        return nullptr;
    }
    if (flags & FILE_UNBUFFERED) std::setvbuf(file, nullptr, _IONBF, 0);
    output->file = file;
    output->position = 0;
    output->furthest = 0;
    output->in_pieces = (flags & FILE_UNBUFFERED) == 0;
    Stream* stream = stream_new(&file_output_ops, output);
    if (stream == nullptr) output_close(output);
    return stream;
}

Stream* file_stream_create(const char* path, uint32_t flags) {
    return file_output_wrap(file_create_new(path), flags);
}
