// The console's progress line: what it reads for a bar at a given place, files up to the
// largest the job rebuilds included, and how often the terminal gets it when the shared
// display drives it through a run faster than the console refreshes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/console/console_line.h"

namespace {

TEST(ConsoleLine, ShowsTheShareDoneOfAnySize) {
    struct Case {
        uint32_t total, done;
        const char* line;
    };
    const Case cases[] = {
        {0, 0, "Patching tuner.exe..."},
        {200, 0, "[....................]   0% Patching tuner.exe..."},
        {200, 10, "[#...................]   5% Patching tuner.exe..."},
        {200, 99, "[#########...........]  49% Patching tuner.exe..."},
        {200, 200, "[####################] 100% Patching tuner.exe..."},
        {200, 201, "[####################] 100% Patching tuner.exe..."},
        // Just past 2^32 / 100 bytes, where done * 100 no longer fits in 32 bits, and 128 MiB,
        // the largest file rebuilt, at three places.
        {42949673, 42949673, "[####################] 100% Patching tuner.exe..."},
        {134217728, 42949673, "[######..............]  32% Patching tuner.exe..."},
        {134217728, 67108864, "[##########..........]  50% Patching tuner.exe..."},
        {134217728, 134217727, "[###################.]  99% Patching tuner.exe..."},
        {UINT32_MAX, UINT32_MAX, "[####################] 100% Patching tuner.exe..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.total));
        char line[CONSOLE_LINE_WIDTH + 1];
        console_line_format(line, "Patching tuner.exe...", c.total, c.done);
        EXPECT_STREQ(line, c.line);
    }
    char line[CONSOLE_LINE_WIDTH + 1];
    console_line_format(line, std::string(200, 'x').c_str(), 10, 5);
    EXPECT_EQ(std::string(line), "[##########..........]  50% " + std::string(51, 'x'));
}

uint64_t test_clock = 0;
uint64_t test_now(void*) { return test_clock; }

// The lines written, one per redraw, as the terminal would end up with each.
std::vector<std::string> lines_written(FILE* out) {
    std::vector<std::string> lines;
    fflush(out);
    rewind(out);
    std::string text;
    for (int c = fgetc(out); c != EOF; c = fgetc(out))
        text += static_cast<char>(c);
    size_t at = 0;
    while ((at = text.find('\r', at)) != std::string::npos) {
        size_t next = text.find('\r', at + 1);
        std::string line = text.substr(at + 1, next == std::string::npos ? next : next - at - 1);
        lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
        at = at + 1;
    }
    return lines;
}

// A file of 128 MiB patched in 4 KiB steps of 10 us each (a refresh and a half in all), then
// a file and the end of the run, each within a refresh of the one before: the line changes
// once per refresh at most, with the share done at the time, and the run's last state comes
// with the flush.
TEST(ConsoleLine, RedrawsAtMostOncePerRefresh) {
    std::string name = testing::TempDir() + "console_line_test.txt";
    FILE* out = fopen(name.c_str(), "w+b");
    ASSERT_NE(out, nullptr);
    ConsoleLine line;
    console_line_init(&line, out);
    ProgressScreenOps ops = console_line_ops;
    ops.now = test_now;
    ProgressDisplay display;
    progress_display_init(&display, &ops, &line, CONSOLE_REFRESH_US);
    ProgressSink sink = progress_display_sink(&display);

    test_clock = 1000000;
    const uint32_t total = 134217728, step = 4096;
    sink.status(&sink, "Patching orvex2.dat:map01.bin...");
    sink.begin(&sink, total);
    for (uint32_t done = step; done <= total; done += step) {
        test_clock += 10;
        sink.advance(&sink, done);
    }
    test_clock += 10;
    sink.status(&sink, "Patching orvex2.dat:map02.bin...");
    test_clock += 10;
    sink.begin(&sink, total);
    sink.advance(&sink, total / 2);
    test_clock += 10;
    sink.status(&sink, "Done");
    progress_display_flush(&display);

    // 81,920,000 bytes at the first refresh: 61%, where a 32-bit done * 100 would give 29%.
    const std::vector<std::string> expected = {
        "Patching orvex2.dat:map01.bin...",
        "[############........]  61% Patching orvex2.dat:map01.bin...",
        "Patching orvex2.dat:map02.bin...",
        "Done",
    };
    EXPECT_EQ(lines_written(out), expected);
    EXPECT_TRUE(line.drawn);
    fclose(out);
    remove(name.c_str());
}

} // namespace
