// qmpatch: the patch job without the dialog. Runs in the game folder given on the command
// line (default: the current directory); the log goes to standard output, the status line and
// a progress bar to standard error, and the exit code is the job's result. The bar is drawn
// only on a terminal, and redrawn a few times a second at most, so the job runs at its own
// speed wherever its output goes. The game's files are found whatever their letter case.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "patch/game_layout.h"
#include "patch/patch_job.h"
#include "patch/progress_sink.h"
#include "stream/file_system.h"
#include "stream/stream.h"
#include "threads/threads.h"
#include "tools/console/console_terminal.h"
#include "tools/console/game_check.h"

namespace {
// 14 lines of art and the line that carries the message. Percent signs of the art are stored
// doubled: the job uses this text as a format with a single "%s".
const char console_banner[] = "        ______________________________________\n"
                              "       /  \\                                    \\\n"
                              "      |    |      The quill has slipped...      |\n"
                              "       \\_  |                                    |\n"
                              "          |     ~~~~~~~~~~~~~~~~~~~~~~~~~~~     |\n"
                              "          |     ~~~~~~~~~~~  ,  ~~~~~~~~~~~     |\n"
                              "          |     ~~~~~~~~~ %%; ~~~~~~~~~~~~~~     |\n"
                              "          |     ~~~~~~~~~~~ *  ~~~~~~~~~~~~     |\n"
                              "          |     ~~~~~~~~~~ %%' ~~~~~~~~~~~~~     |\n"
                              "          |     ~~~~~~~~~~~~~~~~~~~~~~~~~~~     |\n"
                              "          |                                     |\n"
                              "          |   __________________________________|___\n"
                              "           \\ /                                     /\n"
                              "            \\_____________________________________/\n"
                              "Oops: %s\n";

// The usage text, in two parts around the lists of the files read and written.
const char usage_head[] =
    "Usage: qmpatch [FOLDER]\n"
    "       qmpatch --check [FOLDER]\n"
    "\n"
    "Installs the English translation of Quillmoor into the game folder FOLDER (default: the\n"
    "current directory). The game's own files are only read; translated copies are written\n"
    "beside them, replacing any left by an earlier run.\n"
    "\n";
const char usage_tail[] =
    "\n"
    "The log (failed files and the summary) goes to standard output; the status line and a\n"
    "progress bar go to standard error, as plain lines when it is not a terminal.\n"
    "\n"
    "The work is shared out over the machine's cores, at most 8; the environment variable\n"
    "QM_THREADS=N sets how many threads (1: all on one).\n"
    "\n"
    "--check writes nothing: it lists every game file and archive member with the size the\n"
    "patch expects, the size found and its state (ok, missing, another version, damaged,\n"
    "unexpected, cannot be read), and every new file that a run could not write, then a\n"
    "verdict.\n"
    "\n"
    "Exit status: 0 when every file was patched (--check: everything matches), 1 when any\n"
    "failed (--check: anything differs), 2 for a usage error or a folder that cannot be\n"
    "entered.\n";

void print_usage(FILE* out) {
    fputs(usage_head, out);
    const char* separator = "Reads:   ";
    for (const GameFile& file : GAME_FILES)
        if (file.source) {
            fprintf(out, "%s%s", separator, file.source);
            separator = ", ";
        }
    fputs(" (in any letter case)", out);
    separator = "\nWrites:  ";
    for (const GameFile& file : GAME_FILES) {
        fprintf(out, "%s%s", separator, file.output);
        separator = ", ";
    }
    fputs("\n", out);
    fputs(usage_tail, out);
}

using Clock = std::chrono::steady_clock;

// What the terminal shows on standard error: the latest status text and the bar's state.
struct ConsoleProgress {
    bool terminal;              // standard error is a terminal: redraw one line in place
    bool drawn;                 // a status line stands on the terminal now
    bool stale;                 // the line on the terminal is older than the job's state
    Clock::time_point drawn_at; // when the line was last drawn (plain lines: passed on)
    char text[256];             // the latest status text
    unsigned long total;        // the bar's range; 0 while no bar is shown
    unsigned long done;
    int shown_percent; // last percentage drawn, so that redraws happen only on change
};

constexpr int LINE_WIDTH = 79;
constexpr int BAR_WIDTH = 20;
// The least time between two redraws of the line.
constexpr Clock::duration REDRAW_INTERVAL = std::chrono::milliseconds(200);

void draw(ConsoleProgress* console) {
    char line[LINE_WIDTH + 1];
    int length;
    if (console->total > 0) {
        int percent = static_cast<int>(console->done * 100 / console->total);
        char bar[BAR_WIDTH + 1];
        int filled = percent * BAR_WIDTH / 100;
        for (int i = 0; i < BAR_WIDTH; ++i)
            bar[i] = i < filled ? '#' : '.';
        bar[BAR_WIDTH] = '\0';
        length = snprintf(line, sizeof line, "[%s] %3d%% %s", bar, percent, console->text);
    } else {
        length = snprintf(line, sizeof line, "%s", console->text);
    }
    if (length < 0) length = 0;
    if (length > LINE_WIDTH) length = LINE_WIDTH;
    // Pad with blanks so that a shorter line covers all of the one before it.
    fprintf(stderr, "\r%-*.*s", LINE_WIDTH, length, line);
    fflush(stderr);
    console->drawn = true;
    console->stale = false;
    console->drawn_at = Clock::now();
}

// Draws the job's state unless the line was drawn less than an interval ago; then it stays
// stale until the next call that finds the interval over (or the end of the run).
void redraw_soon(ConsoleProgress* console) {
    if (console->drawn && Clock::now() - console->drawn_at < REDRAW_INTERVAL) {
        console->stale = true;
        return;
    }
    draw(console);
}

void erase(ConsoleProgress* console) {
    if (!console->drawn) return;
    fprintf(stderr, "\r%*s\r", LINE_WIDTH, "");
    fflush(stderr);
    console->drawn = false;
}

void on_status(ProgressSink* sink, const char* text) {
    ConsoleProgress* console = static_cast<ConsoleProgress*>(sink->context);
    snprintf(console->text, sizeof console->text, "%s", text);
    console->total = 0;
    console->done = 0;
    console->shown_percent = -1;
    if (console->terminal) {
        redraw_soon(console);
    } else {
        // Plain lines, buffered and passed on a few times a second: one write per line costs
        // more than the job's work on some systems (Wine, for one, with the null device).
        fprintf(stderr, "%s\n", text);
        Clock::time_point now = Clock::now();
        if (now - console->drawn_at >= REDRAW_INTERVAL) {
            fflush(stderr);
            console->drawn_at = now;
        }
    }
}

void on_begin(ProgressSink* sink, uint32_t total) {
    ConsoleProgress* console = static_cast<ConsoleProgress*>(sink->context);
    console->total = total;
    console->done = 0;
    console->shown_percent = -1;
    if (console->terminal && total > 0) {
        console->shown_percent = 0;
        redraw_soon(console);
    }
}

void on_advance(ProgressSink* sink, uint32_t done) {
    ConsoleProgress* console = static_cast<ConsoleProgress*>(sink->context);
    if (console->total == 0) return;
    console->done = done < console->total ? done : console->total;
    int percent = static_cast<int>(console->done * 100 / console->total);
    if (console->terminal && percent != console->shown_percent) {
        console->shown_percent = percent;
        redraw_soon(console);
    }
}

// The log: standard output, with the status line lifted off the terminal while text is written
// so that the two do not run into each other when both go to one screen.
struct ConsoleLog {
    FILE* out;
    ConsoleProgress* progress;
};

uint32_t log_write(const void* buffer, uint32_t size, uint32_t count, void* impl) {
    ConsoleLog* log = static_cast<ConsoleLog*>(impl);
    bool redraw = log->progress->drawn;
    erase(log->progress);
    fflush(stderr); // status lines written so far come first where both go to one place
    size_t written = fwrite(buffer, size, count, log->out);
    fflush(log->out);
    if (redraw) draw(log->progress);
    return static_cast<uint32_t>(written);
}

const StreamOps console_log_ops = {.write = log_write};
} // namespace

int main(int argc, char** argv) {
    // Players copy the game from Windows or a CD, where its names are often upper-case and
    // found all the same; on Linux this program finds them too (the job elsewhere, in the
    // installer and the tests, takes the names exactly as the payload gives them).
    file_names_any_case(true);
    // QM_THREADS: the threads the job is shared out over, for measurement.
    threads_set_from_environment();
    const char* folder = nullptr;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            print_usage(stdout);
            return 0;
        }
        if (strcmp(argv[i], "--check") == 0 && !check && folder == nullptr) {
            check = true;
            continue;
        }
        if (folder != nullptr || (argv[i][0] == '-' && argv[i][1] != '\0')) {
            fprintf(stderr, "qmpatch: unexpected argument '%s'\n\n", argv[i]);
            print_usage(stderr);
            return 2;
        }
        folder = argv[i];
    }
    if (folder != nullptr) {
        if (chdir(folder) != 0) {
            fprintf(stderr, "qmpatch: cannot enter the folder '%s': %s\n", folder, strerror(errno));
            return 2;
        }
    }

    if (check) return game_check(stdout);

    ConsoleProgress console{};
    console.terminal = console_is_terminal(stderr);
    console.shown_percent = -1;
    // Standard error holds plain status lines until they are passed on (see on_status).
    static char status_buffer[4096];
    if (!console.terminal) setvbuf(stderr, status_buffer, _IOFBF, sizeof status_buffer);
    ConsoleLog log_record{.out = stdout, .progress = &console};
    Stream* log = stream_new(&console_log_ops, &log_record);
    if (log == nullptr) {
        fputs("qmpatch: out of memory\n", stderr);
        return 1;
    }
    ProgressSink sink{
        .status = on_status, .begin = on_begin, .advance = on_advance, .context = &console};

    int result = run_patch_job(log, console_banner, &sink);
    // The log record is on this stack frame; the empty close slot leaves it alone.
    stream_close(log);
    if (console.stale) draw(&console); // the run's last state ("Done")
    if (console.drawn) fputc('\n', stderr);
    fflush(stderr);
    return result;
}
