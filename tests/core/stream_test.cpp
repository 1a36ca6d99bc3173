// The stream handle and its wrappers, and one contract (bytes, lines, text, positions) run
// against file streams, memory streams and archive members.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "stream/file_stream.h"
#include "stream/mem_stream.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tracking_alloc.h"

namespace {

// The whole content of a stream, read back from its start through the wrappers; the position
// is restored.
std::string content_of(Stream* stream) {
    int32_t at = stream_tell(stream);
    std::string text;
    if (at < 0 || stream_seek(stream, 0, 0) != 0) return text;
    for (int c; (c = stream_getc(stream)) >= 0;)
        text.push_back(static_cast<char>(c));
    stream_seek(stream, at, 0);
    return text;
}

TEST(Stream, EmptySlotsGiveFixedResults) {
    static const StreamOps none = {};
    Stream* stream = stream_new(&none, nullptr);
    ASSERT_NE(stream, nullptr);
    char byte = 'x';
    EXPECT_EQ(stream_read(&byte, 1, 1, stream), 0u);
    EXPECT_EQ(stream_write(&byte, 1, 1, stream), 0u);
    EXPECT_EQ(stream_seek(stream, 0, 0), -1);
    EXPECT_EQ(stream_tell(stream), -1);
    EXPECT_EQ(stream_getc(stream), -1);
    EXPECT_EQ(stream_putc('a', stream), -1);
    EXPECT_EQ(stream_puts("a", stream), -1);
    EXPECT_LT(stream_printf(stream, "%d", 1), 0);
    EXPECT_EQ(stream_close(stream), 0);  // and the handle is freed: the leak check sees it
    EXPECT_EQ(stream_close(nullptr), 0); // like every free
}

// A close slot that fails still gets its handle freed, and its result passes through.
int failing_close(void* impl) {
    ++*static_cast<int*>(impl);
    return -7;
}

TEST(Stream, CloseFreesTheHandleWhenTheSlotFails) {
    static const StreamOps ops = {.close = failing_close};
    int calls = 0;
    Stream* stream = stream_new(&ops, &calls);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream_close(stream), -7);
    EXPECT_EQ(calls, 1);
}

TEST(Stream, NewSurvivesEveryAllocationFailure) {
    static const StreamOps none = {};
    alloc_sweep([] {
        Stream* stream = stream_new(&none, nullptr);
        if (!stream) return false;
        stream_close(stream);
        return true;
    });
}

// printf's buffer comes from the allocation layer; a failure there writes nothing.
TEST(Stream, PrintfSurvivesEveryAllocationFailure) {
    alloc_sweep([] {
        Stream* stream = mem_stream_create(MEM_READ | MEM_WRITE);
        if (!stream) return false;
        int result = stream_printf(stream, "%s-%04d", "item", 42);
        std::string text = content_of(stream);
        stream_close(stream);
        if (result < 0) {
            EXPECT_EQ(text, "");
            return false;
        }
        EXPECT_EQ(result, 9);
        EXPECT_EQ(text, "item-0042");
        return true;
    });
}

// A write slot that records the shape of every call: the text functions promise one item.
struct WriteLog {
    std::string bytes;
    uint32_t last_size, last_count, calls;
};

uint32_t logging_write(const void* buffer, uint32_t size, uint32_t count, void* impl) {
    auto* log = static_cast<WriteLog*>(impl);
    log->bytes.append(static_cast<const char*>(buffer), size_t{size} * count);
    log->last_size = size;
    log->last_count = count;
    log->calls++;
    return count;
}

// With no memory left at all, a text of up to STREAM_PRINTF_LOCAL - 1 bytes still goes out
// whole; a longer one fails and writes nothing.
TEST(Stream, PrintfOfShortTextsNeedsNoMemory) {
    static const StreamOps ops = {.write = logging_write};
    WriteLog log = {};
    Stream* stream = stream_new(&ops, &log);
    ASSERT_NE(stream, nullptr);
    std::string longest(STREAM_PRINTF_LOCAL - 3, 'x');
    tracking_fail_at(1, true);
    int fits = stream_printf(stream, "[%s]", longest.c_str());
    int too_long = stream_printf(stream, "[%s]!", longest.c_str());
    tracking_fail_at(0);
    EXPECT_EQ(fits, STREAM_PRINTF_LOCAL - 1);
    EXPECT_LT(too_long, 0);
    EXPECT_EQ(log.bytes, "[" + longest + "]");
    EXPECT_EQ(log.calls, 1u);
    stream_close(stream);
}

TEST(Stream, TextGoesOutAsOneItem) {
    static const StreamOps ops = {.write = logging_write};
    WriteLog log = {};
    Stream* stream = stream_new(&ops, &log);
    ASSERT_NE(stream, nullptr);

    EXPECT_EQ(stream_puts("no newline", stream), 0);
    EXPECT_EQ(log.last_size, 10u);
    EXPECT_EQ(log.last_count, 1u);

    // One text that fits the stack buffer and one that needs an allocated one.
    std::string narrow(1000, 'n'), wide(STREAM_PRINTF_LOCAL + 1000, 'w');
    EXPECT_EQ(stream_printf(stream, "<%s>%c", narrow.c_str(), '!'), 1003);
    EXPECT_EQ(log.last_size, 1003u);
    EXPECT_EQ(log.last_count, 1u);
    int wide_length = static_cast<int>(wide.size()) + 3;
    EXPECT_EQ(stream_printf(stream, "<%s>%c", wide.c_str(), '!'), wide_length);
    EXPECT_EQ(log.last_size, static_cast<uint32_t>(wide_length));
    EXPECT_EQ(log.last_count, 1u);
    EXPECT_EQ(log.bytes, "no newline<" + narrow + ">!<" + wide + ">!");

    uint32_t calls = log.calls;
    EXPECT_EQ(stream_printf(stream, "%s", ""), 0); // empty text: nothing written at all
    EXPECT_EQ(log.calls, calls);
    stream_close(stream);
}

// A write slot that takes at most `room` items per call.
uint32_t rationed_write(const void*, uint32_t, uint32_t count, void* impl) {
    uint32_t room = *static_cast<uint32_t*>(impl);
    return count < room ? count : room;
}

TEST(Stream, AShortWriteSetsTheErrorForGood) {
    static const StreamOps ops = {.write = rationed_write};
    const struct {
        uint32_t size, count, room;
        bool sets;
        const char* why;
    } cases[] = {
        {1, 4, 4, false, "every item moved"},
        {3, 4, 3, true, "one item short"},
        {4, 1, 0, true, "nothing moved"},
        {0, 5, 0, false, "items of no bytes: nothing to move (fwrite gives 0 for them)"},
        {1, 0, 0, false, "no items asked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        uint32_t room = c.room;
        Stream* stream = stream_new(&ops, &room);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream_error(stream), 0);
        char bytes[16] = {};
        EXPECT_EQ(stream_write(bytes, c.size, c.count, stream), c.count < c.room ? c.count : c.room)
            << "the slot's result passes through";
        EXPECT_EQ(stream_error(stream) != 0, c.sets);
        room = 100; // later writes that move everything change nothing
        EXPECT_EQ(stream_write(bytes, 1, 4, stream), 4u);
        EXPECT_EQ(stream_putc('x', stream), 'x');
        EXPECT_EQ(stream_error(stream) != 0, c.sets);
        stream_close(stream);
    }
}

// Every text function writes through stream_write, and so does a handle without a write slot.
TEST(Stream, FailedTextWritesSetTheError) {
    static const StreamOps ops = {.write = rationed_write};
    static const StreamOps none = {};
    uint32_t room = 0;
    const struct {
        const char* what;
        int (*write)(Stream*);
    } writes[] = {
        {"putc", [](Stream* s) { return stream_putc('a', s) < 0 ? 1 : 0; }},
        {"puts", [](Stream* s) { return stream_puts("text", s) < 0 ? 1 : 0; }},
        {"printf", [](Stream* s) { return stream_printf(s, "%d", 42) < 0 ? 1 : 0; }},
    };
    for (const StreamOps* table : {&ops, &none}) {
        for (const auto& w : writes) {
            SCOPED_TRACE(std::string(w.what) + (table == &none ? " without a write slot" : ""));
            Stream* stream = stream_new(table, &room);
            ASSERT_NE(stream, nullptr);
            EXPECT_EQ(w.write(stream), 1) << "the write fails";
            EXPECT_NE(stream_error(stream), 0);
            stream_close(stream);
        }
    }
}

// ---- The contract, against every kind of stream that supports all five slots ----

// A stream under test, with what it needs kept open beside it: an archive member's directory
// and the file under that.
struct Opened {
    Stream* stream = nullptr;
    Directory* dir = nullptr;
    Stream* file = nullptr;
};

Opened open_memory() { return {.stream = mem_stream_create(MEM_READ | MEM_WRITE)}; }

Opened open_file() {
    static int serial = 0;
    auto path = scratch_dir() / ("contract-" + std::to_string(serial++) + ".bin");
    return {.stream = file_stream_open(path.string().c_str(), "w+b")};
}

// A new member, open for reading and writing, of a new archive in memory.
Opened open_member() {
    Opened o;
    o.file = mem_stream_create(MEM_READ | MEM_WRITE);
    o.dir = o.file ? archive_open(o.file, 1) : nullptr;
    o.stream = o.dir ? dir_open(o.dir, "member", DIR_READ | DIR_WRITE | DIR_CREATE) : nullptr;
    return o;
}

// The stream's close result; the member's directory and file are closed after it.
int close_opened(Opened* o) {
    int result = stream_close(o->stream);
    if (dir_close(o->dir) != 0) result = -1;
    stream_close(o->file);
    *o = {};
    return result;
}

// A stream of the same kind that refuses writes, over the four bytes "data".
Opened open_memory_read_only() {
    static const char data[] = "data";
    return {.stream = mem_stream_open(data, 4, MEM_READ)};
}

Opened open_file_read_only() {
    auto path = (scratch_dir() / "read-only.bin").string();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return {};
    bool written = std::fputs("data", file) >= 0;
    if (std::fclose(file) != 0 || !written) return {};
    return {.stream = file_stream_open(path.c_str(), "rb")};
}

// A member of an archive in memory, opened for reading only.
Opened open_member_read_only() {
    Opened o;
    o.file = mem_stream_create(MEM_READ | MEM_WRITE);
    o.dir = o.file ? archive_open(o.file, 1) : nullptr;
    Stream* member = o.dir ? dir_open(o.dir, "member", DIR_WRITE | DIR_CREATE) : nullptr;
    bool committed = member && stream_puts("data", member) == 0;
    if (stream_close(member) != 0) committed = false;
    o.stream = committed ? dir_open(o.dir, "member", DIR_READ) : nullptr;
    return o;
}

struct StreamKind {
    const char* name;
    Opened (*open)();
    Opened (*open_read_only)();
    // A read that ends inside an item: the memory stream (and a member, whose content is one)
    // leaves the bytes of the partial item unread; a file stream does what fread does and
    // consumes them.
    bool partial_item_stays_unread;
};

const StreamKind stream_kinds[] = {
    {"File", open_file, open_file_read_only, false},
    {"Memory", open_memory, open_memory_read_only, true},
    {"ArchiveMember", open_member, open_member_read_only, true},
};

class StreamContract : public ::testing::TestWithParam<StreamKind> {
  protected:
    void SetUp() override { reopen(); }
    void TearDown() override {
        // A read-only stream that was written to may report the failed write again at its
        // close (the Windows runtime does), so only writable streams must close cleanly.
        bool had_stream = opened.stream != nullptr && !read_only;
        int closed = close_opened(&opened);
        if (had_stream) {
            EXPECT_EQ(closed, 0);
        }
    }
    void reopen(bool refusing_writes = false) {
        close_opened(&opened);
        read_only = refusing_writes;
        opened = read_only ? GetParam().open_read_only() : GetParam().open();
        stream = opened.stream;
        ASSERT_NE(stream, nullptr);
    }
    // Writes text and seeks back to the start, ready for reading.
    void fill(const std::string& text) {
        ASSERT_EQ(stream_write(text.data(), 1, static_cast<uint32_t>(text.size()), stream),
                  text.size());
        ASSERT_EQ(stream_seek(stream, 0, 0), 0);
    }
    Opened opened;
    Stream* stream = nullptr;
    bool read_only = false;
};

TEST_P(StreamContract, BytesRoundTripWithGetcAndPutc) {
    EXPECT_EQ(stream_putc(0x141, stream), 0x41); // only the low 8 bits go out
    EXPECT_EQ(stream_putc(0xFF, stream), 0xFF);
    EXPECT_EQ(stream_putc(0, stream), 0);
    EXPECT_EQ(stream_tell(stream), 3);
    ASSERT_EQ(stream_seek(stream, 0, 0), 0);
    EXPECT_EQ(stream_getc(stream), 0x41);
    EXPECT_EQ(stream_getc(stream), 255); // not -1: only the end of data gives -1
    EXPECT_EQ(stream_getc(stream), 0);
    EXPECT_EQ(stream_getc(stream), -1);
    EXPECT_EQ(content_of(stream), std::string("A\xFF\0", 3));
}

TEST_P(StreamContract, ReadsWholeItemsAndSeeksFromEachOrigin) {
    fill("0123456789");
    char buffer[16] = {};
    EXPECT_EQ(stream_read(buffer, 3, 2, stream), 2u);
    EXPECT_EQ(std::string(buffer, 6), "012345");
    EXPECT_EQ(stream_tell(stream), 6);

    const struct {
        int32_t offset;
        int whence;
        int32_t position;
        char next;
    } seeks[] = {
        {-3, 2, 7, '7'}, {2, 0, 2, '2'}, {4, 1, 6, '6'}, {-1, 1, 5, '5'}, {0, 2, 10, 0},
    };
    for (const auto& s : seeks) {
        SCOPED_TRACE(testing::Message() << "seek " << s.offset << " from " << s.whence);
        EXPECT_EQ(stream_seek(stream, s.offset, s.whence), 0);
        EXPECT_EQ(stream_tell(stream), s.position);
        EXPECT_EQ(stream_getc(stream), s.next ? s.next : -1);
        stream_seek(stream, s.position, 0); // the next relative seek starts here
    }
    // Overwriting in the middle keeps the rest.
    stream_seek(stream, 4, 0);
    EXPECT_EQ(stream_write("ab", 2, 1, stream), 1u);
    EXPECT_EQ(content_of(stream), "0123ab6789");
}

TEST_P(StreamContract, GetsReadsLineByLine) {
    const struct {
        const char* text;
        int size;
        std::vector<std::string> lines; // then null
        const char* why;
    } cases[] = {
        {"abcdefg", 5, {"abcd", "efg"}, "a line longer than the buffer is cut at size - 1"},
        {"ab\ncd", 10, {"ab\n", "cd"}, "the newline stays; a last line without one is whole"},
        {"abcd\n", 5, {"abcd", "\n"}, "a full buffer ends the line before its newline"},
        {"\n\n", 4, {"\n", "\n"}, "empty lines"},
        {"", 8, {}, "no data: null at once"},
        {"abc", 1, {}, "size 1 never reads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        reopen();
        fill(c.text);
        for (const auto& line : c.lines) {
            char buffer[16];
            ASSERT_EQ(stream_gets(buffer, c.size, stream), buffer);
            EXPECT_EQ(std::string(buffer), line);
        }
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(stream_gets(buffer, c.size, stream), nullptr);
        EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(16, '#'))
            << "a null result leaves the buffer as it was";
    }
}

TEST_P(StreamContract, PutsAndPrintfWriteExactlyTheirText) {
    EXPECT_EQ(stream_puts("line", stream), 0);
    EXPECT_EQ(stream_printf(stream, "[%d|%5.2f|%s]", -12, 3.14159, "x"), 13);
    EXPECT_EQ(stream_printf(stream, "%s", ""), 0);
    EXPECT_EQ(content_of(stream), "line[-12| 3.14|x]");
}

// Three items of three bytes and one byte of a fourth: three whole items come back, and what
// becomes of the partial one is the kind's own.
TEST_P(StreamContract, ReadEndingInsideAnItem) {
    fill("0123456789");
    char buffer[12] = {};
    EXPECT_EQ(stream_read(buffer, 3, 4, stream), 3u);
    EXPECT_EQ(std::string(buffer, 9), "012345678");
    bool unread = GetParam().partial_item_stays_unread;
    EXPECT_EQ(stream_tell(stream), unread ? 9 : 10);
    EXPECT_EQ(stream_getc(stream), unread ? '9' : -1);
}

// Only a write that falls short sets the error: short reads, reads at the end, empty writes
// and failed seeks leave it clear. Once set it stays, whatever the stream does afterwards.
TEST_P(StreamContract, OnlyAShortWriteSetsTheStickyError) {
    EXPECT_EQ(stream_error(stream), 0);
    fill("0123");
    char buffer[8];
    EXPECT_EQ(stream_write(buffer, 1, 0, stream), 0u);
    EXPECT_EQ(stream_read(buffer, 1, 8, stream), 4u);
    EXPECT_EQ(stream_getc(stream), -1);
    EXPECT_EQ(stream_seek(stream, -1, 0), -1);
    EXPECT_EQ(stream_error(stream), 0);

    // Written before anything is read: a buffered file may not switch from reading to writing
    // without a seek between.
    reopen(true);
    EXPECT_EQ(stream_error(stream), 0);
    EXPECT_EQ(stream_putc('x', stream), -1);
    EXPECT_NE(stream_error(stream), 0);
    EXPECT_EQ(stream_seek(stream, 0, 0), 0);
    EXPECT_EQ(stream_getc(stream), 'd');
    EXPECT_NE(stream_error(stream), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StreamContract, ::testing::ValuesIn(stream_kinds),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- File streams ----

TEST(FileStream, OpenSurvivesEveryAllocationFailure) {
    auto path = (scratch_dir() / "sweep.bin").string();
    alloc_sweep([&] {
        Stream* stream = file_stream_open(path.c_str(), "wb");
        if (!stream) return false;
        bool ok = stream_puts("kept", stream) == 0;
        return stream_close(stream) == 0 && ok;
    });
    EXPECT_EQ(std::filesystem::file_size(path), 4u);
}

TEST(FileStream, OpenAndWrapFailCleanly) {
    auto missing = (scratch_dir() / "no-such-dir" / "file.bin").string();
    EXPECT_EQ(file_stream_open(missing.c_str(), "rb"), nullptr);
    EXPECT_EQ(file_stream_wrap(nullptr), nullptr);

    // A wrapped file stays open when its handle cannot be made.
    FILE* file = std::fopen((scratch_dir() / "wrap.bin").string().c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    tracking_fail_at(1);
    EXPECT_EQ(file_stream_wrap(file), nullptr);
    EXPECT_EQ(std::fputc('z', file), 'z');
    Stream* stream = file_stream_wrap(file);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream_tell(stream), 1);
    EXPECT_EQ(stream_seek(stream, 0, 7), -1); // an origin the library does not have
    EXPECT_EQ(stream_close(stream), 0);
}

// A buffered output hands long writes to the system in pieces; the file still gets every byte
// in order, whatever the item size (one byte, one that does not divide a piece, one larger than
// a piece), and the count of items is the one asked for.
TEST(FileStream, LongWritesArriveWhole) {
    const struct { uint32_t size, count; } cases[] = {{1, 1572871}, {3, 600001}, {700001, 3}};
    auto path = (scratch_dir() / "long.bin").string();
    for (const auto& c : cases) {
        for (uint32_t flags : {0u, uint32_t{FILE_UNBUFFERED}}) {
            std::vector<uint8_t> bytes(size_t{c.size} * c.count);
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<uint8_t>(i * 31 + i / 4099);
            std::filesystem::remove(path);
            Stream* stream = file_stream_create(path.c_str(), flags);
            ASSERT_NE(stream, nullptr);
            EXPECT_EQ(stream_write(bytes.data(), c.size, c.count, stream), c.count) << c.size;
            EXPECT_EQ(stream_close(stream), 0) << c.size;
            std::ifstream in(path, std::ios::binary);
            std::vector<uint8_t> back((std::istreambuf_iterator<char>(in)), {});
            EXPECT_TRUE(back == bytes) << c.size << " flags " << flags;
        }
    }
}

TEST(FileStream, IsNotAMemoryStream) {
    FILE* file = std::fopen((scratch_dir() / "kind.bin").string().c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    Stream* stream = file_stream_wrap(file);
    ASSERT_NE(stream, nullptr);
    uint32_t size = 1234;
    EXPECT_EQ(mem_stream_buffer(stream, &size), nullptr);
    EXPECT_EQ(size, 1234u) << "nothing is stored for another kind of stream";
    stream_close(stream);
}

} // namespace
