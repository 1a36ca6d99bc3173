// The log view's text handling: line-feed conversion, trimming whole lines at the front, one
// refresh per write, and cleanup when memory runs out. The window side is replaced by a
// recorder of what the box would show.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/log_view.h"
#include "tests/support/tracking_alloc.h"

static std::vector<std::string> shown; // what each refresh would put into the box

void log_view_refresh(LogView* view) { shown.emplace_back(view->text, view->length); }

namespace {

struct OpenView {
    Stream* stream;
    LogView* view;
};

OpenView open_view() {
    shown.clear();
    Stream* stream = log_view_open(nullptr);
    return {stream, stream ? static_cast<LogView*>(stream->impl) : nullptr};
}

std::string held(const LogView* view) { return std::string(view->text, view->length); }

void write(Stream* stream, const std::string& text) {
    EXPECT_EQ(stream_write(text.data(), 1, static_cast<uint32_t>(text.size()), stream),
              text.size());
}

std::string run(char c, size_t n) { return std::string(n, c); }

// A text without line feeds whose bytes differ from their neighbours, so a wrong offset shows.
std::string letters(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += static_cast<char>('a' + i % 26);
    return s;
}

} // namespace

TEST(LogView, OpensEmptyAndShowsIt) {
    auto [stream, view] = open_view();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(view->length, 0u);
    EXPECT_EQ(view->capacity, 4096u);
    EXPECT_EQ(shown, std::vector<std::string>{""});
    // Write-only: the empty slots give the wrappers' fixed results.
    char byte;
    EXPECT_EQ(stream_read(&byte, 1, 1, stream), 0u);
    EXPECT_EQ(stream_seek(stream, 0, 0), -1);
    EXPECT_EQ(stream_tell(stream), -1);
    EXPECT_EQ(stream_close(stream), 0);
}

TEST(LogView, OpenCleansUpWhenMemoryRunsOut) {
    long used = alloc_sweep([] {
        Stream* stream = log_view_open(nullptr);
        return stream && stream_close(stream) == 0;
    });
    EXPECT_EQ(used, 3); // record, text buffer, handle
}

TEST(LogView, ConvertsLineFeedsAndRefreshesOncePerWrite) {
    auto [stream, view] = open_view();
    ASSERT_NE(stream, nullptr);
    write(stream, "a\nb\n");
    EXPECT_EQ(held(view), "a\r\nb\r\n");
    // A carriage return of the input is copied like any other byte.
    write(stream, "c\r\n");
    EXPECT_EQ(held(view), "a\r\nb\r\nc\r\r\n");
    // Nothing written: the text stays, the box is refreshed all the same, the result is count.
    EXPECT_EQ(stream_write("x", 0, 5, stream), 5u);
    EXPECT_EQ(held(view), "a\r\nb\r\nc\r\r\n");
    // One refresh per write, however many pieces: this one is three.
    write(stream, letters(5000));
    EXPECT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown.back(), held(view));
    stream_close(stream);
}

TEST(LogView, TrimsWholeLinesFromTheFront) {
    struct Case {
        const char* why;
        std::vector<std::string> before; // writes that fill the view
        std::string write;
        std::string held;
    };
    const Case cases[] = {
        {"a view filled to exactly the capacity stays whole",
         {"ab\n", run('x', 4092)},
         "",
         "ab\r\n" + run('x', 4092)},
        {"one byte more than the capacity drops the first line",
         {"ab\n", run('x', 4092)},
         "y",
         run('x', 4092) + "y"},
        {"the first line goes and the rest stays",
         {"abcde\n", run('x', 4083)},
         "0123456789\n",
         run('x', 4083) + "0123456789\r\n"},
        {"a line feed right at the cut counts",
         {"abcd\n", run('x', 4084)},
         "0123456789\n",
         run('x', 4084) + "0123456789\r\n"},
        {"only as many lines go as are needed",
         {"a\n", "b\n", "c\n", run('x', 4081)},
         "0123456789\n",
         "c\r\n" + run('x', 4081) + "0123456789\r\n"},
        {"a line feed before the cut does not help: all goes",
         {"abc\n", run('x', 4085)},
         "0123456789\n",
         "0123456789\r\n"},
        {"a line end that is the last held byte: all goes",
         {run('x', 4088) + "\n"},
         "0123456789\n",
         "0123456789\r\n"},
        {"no line feed at all: pieces of 2048, 2048, 904, the last alone remains",
         {},
         letters(5000),
         letters(5000).substr(4096)},
        {"a piece of only line feeds takes the whole capacity",
         {"ab\n"},
         run('\n', 2048),
         [] {
             std::string s;
             for (int i = 0; i < 2048; i++)
                 s += "\r\n";
             return s;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto [stream, view] = open_view();
        ASSERT_NE(stream, nullptr);
        for (const std::string& text : c.before)
            write(stream, text);
        write(stream, c.write);
        EXPECT_EQ(held(view), c.held);
        EXPECT_EQ(shown.back(), c.held);
        stream_close(stream);
    }
}

TEST(LogView, AlwaysHoldsTheTailOfEverythingWritten) {
    // Writes of many sizes, around the piece size and the capacity, of text with line feeds at
    // irregular places: the held text must be a tail of the converted whole and fit.
    const uint32_t sizes[] = {1, 7, 100, 2047, 2048, 2049, 4095, 4096, 4097, 5000, 9000, 3};
    auto [stream, view] = open_view();
    ASSERT_NE(stream, nullptr);
    std::string everything;
    uint32_t seed = 12345;
    for (int round = 0; round < 3; round++) {
        for (uint32_t size : sizes) {
            std::string text;
            for (uint32_t i = 0; i < size; i++) {
                seed = seed * 1103515245u + 12345u;
                char c = (seed >> 16) % 37 == 0 ? '\n' : static_cast<char>('A' + (seed >> 20) % 26);
                text += c;
                if (c == '\n') everything += '\r';
                everything += c;
            }
            write(stream, text);
            std::string now = held(view);
            ASSERT_LE(now.size(), 4096u);
            ASSERT_FALSE(now.empty());
            ASSERT_EQ(everything.compare(everything.size() - now.size(), now.size(), now), 0)
                << "after a write of " << size;
        }
    }
    stream_close(stream);
}
