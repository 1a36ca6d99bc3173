// qmpatch: the patch job without the dialog. Runs in the game folder given on the command
// line (default: the current directory); the log goes to standard output, the status line and
// a progress bar to standard error, and the exit code is the job's result. The bar is drawn
// only on a terminal, by the progress display that the installer's dialog uses too, and
// redrawn a few times a second at most, so the job runs at its own speed wherever its output
// goes. The game's files are found whatever their letter case.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "patch/game_layout.h"
#include "patch/patch_job.h"
#include "patch/progress_display.h"
#include "patch/progress_sink.h"
#include "stream/file_system.h"
#include "stream/stream.h"
#include "threads/threads.h"
#include "tools/console/console_line.h"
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
    "--check writes nothing (it only creates and at once removes one empty file, to learn\n"
    "whether a run could write in the folder): it lists every game file and archive member\n"
    "with the size the patch expects, the size found and its state (ok, missing, another\n"
    "version, damaged, unexpected, cannot be read, not a file), then each English file a run\n"
    "writes and each member of its new archive (ok, not patched, damaged, missing, cannot be\n"
    "written), then a verdict on the game's files and one on the English files.\n"
    "\n"
    "Exit status: 0 when every file was patched (--check: the game's files match and the\n"
    "English files are complete or not there yet), 1 when any failed (--check: anything\n"
    "else), 2 for a usage error or a folder that cannot be entered.\n";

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

// The status lines where standard error is no terminal: every text on a line of its own,
// buffered and passed on a few times a second, since one write per line costs more than the
// job's work on some systems (Wine, for one, with the null device).
struct PlainStatus {
    uint64_t passed_at; // when the buffered lines were last passed on
};

void plain_status(ProgressSink* sink, const char* text) {
    auto* plain = static_cast<PlainStatus*>(sink->context);
    fprintf(stderr, "%s\n", text);
    uint64_t now = console_clock_us();
    if (now - plain->passed_at >= CONSOLE_REFRESH_US) {
        fflush(stderr);
        plain->passed_at = now;
    }
}

void plain_bar(ProgressSink*, uint32_t) {}

// The log: standard output, with the status line lifted off the terminal while text is written
// so that the two do not run into each other when both go to one screen.
struct ConsoleLog {
    FILE* out;
    ConsoleLine* line;
};

uint32_t log_write(const void* buffer, uint32_t size, uint32_t count, void* impl) {
    ConsoleLog* log = static_cast<ConsoleLog*>(impl);
    bool redraw = console_line_erase(log->line);
    fflush(stderr); // status lines written so far come first where both go to one place
    size_t written = fwrite(buffer, size, count, log->out);
    fflush(log->out);
    if (redraw) console_line_draw(log->line);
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

    bool terminal = console_is_terminal(stderr);
    ConsoleLine line;
    console_line_init(&line, stderr);
    ProgressDisplay display;
    progress_display_init(&display, &console_line_ops, &line, CONSOLE_REFRESH_US);
    PlainStatus plain{};
    ProgressSink sink = terminal ? progress_display_sink(&display)
                                 : ProgressSink{.status = plain_status,
                                                .begin = plain_bar,
                                                .advance = plain_bar,
                                                .context = &plain};
    // Standard error holds plain status lines until they are passed on (see plain_status).
    static char status_buffer[4096];
    if (!terminal) setvbuf(stderr, status_buffer, _IOFBF, sizeof status_buffer);
    ConsoleLog log_record{.out = stdout, .line = &line};
    Stream* log = stream_new(&console_log_ops, &log_record);
    if (log == nullptr) {
        fputs("qmpatch: out of memory\n", stderr);
        return 1;
    }

    int result = run_patch_job(log, console_banner, &sink);
    // The log record is on this stack frame; the empty close slot leaves it alone.
    stream_close(log);
    if (terminal) progress_display_flush(&display); // the run's last state ("Done")
    if (line.drawn) fputc('\n', stderr);
    fflush(stderr);
    return result;
}
