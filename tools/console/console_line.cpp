// The console's progress line: its text, its bar, and when the terminal gets it.
#include "tools/console/console_line.h"

#include <chrono>
#include <cstring>

namespace {

ConsoleLine* line_of(void* screen) { return static_cast<ConsoleLine*>(screen); }

// A new text comes with an empty bar, which the console shows as no bar until a range is set.
void show_text(void* screen, const char* text) {
    ConsoleLine* line = line_of(screen);
    snprintf(line->text, sizeof line->text, "%s", text);
    line->total = 0;
    line->done = 0;
}

void set_range(void* screen, uint32_t total) {
    line_of(screen)->total = total;
    line_of(screen)->done = 0;
}

void set_position(void* screen, uint32_t position) { line_of(screen)->done = position; }

uint64_t steady_now(void*) { return console_clock_us(); }

void present(void* screen) {
    ConsoleLine* line = line_of(screen);
    char buffer[CONSOLE_LINE_WIDTH + 1];
    console_line_format(buffer, line->text, line->total, line->done);
    if (line->drawn && strcmp(buffer, line->shown) == 0) return;
    console_line_draw(line);
}

} // namespace

const ProgressScreenOps console_line_ops = {.show_text = show_text,
                                            .set_range = set_range,
                                            .set_position = set_position,
                                            .now = steady_now,
                                            .present = present};

uint64_t console_clock_us() {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

void console_line_init(ConsoleLine* line, FILE* out) {
    *line = {};
    line->out = out;
}

void console_line_format(char* buffer, const char* text, uint32_t total, uint32_t done) {
    uint32_t at = 0;
    if (total != 0) {
        if (done > total) done = total;
        // In 64 bits: a 32-bit product of a position and 100 wraps past 42,949,672 bytes.
        auto percent = static_cast<uint32_t>(uint64_t{done} * 100 / total);
        uint32_t filled = percent * CONSOLE_BAR_WIDTH / 100;
        buffer[at++] = '[';
        for (uint32_t i = 0; i < CONSOLE_BAR_WIDTH; ++i)
            buffer[at++] = i < filled ? '#' : '.';
        buffer[at++] = ']';
        buffer[at++] = ' ';
        // The share right-aligned in three places, as "%3u" would write it.
        for (uint32_t place = 100, rest = percent; place > 0; place /= 10) {
            uint32_t digit = rest / place;
            rest %= place;
            buffer[at++] = percent >= place || place == 1 ? char('0' + digit) : ' ';
        }
        buffer[at++] = '%';
        buffer[at++] = ' ';
    }
    // The text is cut where the line ends.
    for (uint32_t i = 0; text[i] != '\0' && at < CONSOLE_LINE_WIDTH; ++i)
        buffer[at++] = text[i];
    buffer[at] = '\0';
}

void console_line_draw(ConsoleLine* line) {
    console_line_format(line->shown, line->text, line->total, line->done);
    // Padded with blanks, so that a shorter line covers all of the one before it.
    fprintf(line->out, "\r%-*s", CONSOLE_LINE_WIDTH, line->shown);
    fflush(line->out);
    line->drawn = true;
}

bool console_line_erase(ConsoleLine* line) {
    if (!line->drawn) return false;
    fprintf(line->out, "\r%*s\r", CONSOLE_LINE_WIDTH, "");
    fflush(line->out);
    line->drawn = false;
    return true;
}
