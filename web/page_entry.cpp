// What the web page's worker calls in the core: the names the job reads and writes, the check
// of the game folder and the job itself, each on the files that the worker has put into the
// working directory of emscripten's in-memory file system. Rows, log text and progress go back
// to the worker's script through the functions it sets on the module.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstring>

#include "installer/installer_texts.h"
#include "patch/patch_job.h"
#include "patch/payload/payload.h"
#include "patch/progress_sink.h"
#include "stream/alloc.h"
#include "stream/stream.h"
#include "tools/console/game_check.h"

// Pointers may lie above 2 GiB in a memory that grows to 4 GiB: ">>> 0" reads them unsigned.
EM_JS(void, page_name, (int output, const char* name),
      { Module.onName(output, UTF8ToString(name >>> 0)); });
EM_JS(void, page_row,
      (const char* name, const char* expected, const char* found, const char* state), {
          Module.onRow(UTF8ToString(name >>> 0), UTF8ToString(expected >>> 0),
                       UTF8ToString(found >>> 0), UTF8ToString(state >>> 0));
      });
EM_JS(void, page_refused, (const char* line), { Module.onRefused(UTF8ToString(line >>> 0)); });
EM_JS(void, page_verdict,
      (const char* verdict, uint32_t missing, uint32_t unreadable, uint32_t differing),
      { Module.onVerdict(UTF8ToString(verdict >>> 0), missing, unreadable, differing); });
// The log's bytes are copied out at once: the job reuses its buffers.
EM_JS(void, page_log, (const void* bytes, uint32_t size),
      { Module.onLog(HEAPU8.slice(bytes >>> 0, (bytes >>> 0) + size)); });
EM_JS(void, page_status, (const char* text), { Module.onStatus(UTF8ToString(text >>> 0)); });
EM_JS(void, page_begin, (uint32_t total), { Module.onBegin(total >>> 0); });
EM_JS(void, page_advance, (uint32_t done), { Module.onAdvance(done >>> 0); });

namespace {

uint32_t log_write(const void* buffer, uint32_t size, uint32_t count, void*) {
    page_log(buffer, size * count);
    return count;
}

const StreamOps page_log_ops = {.write = log_write};

void on_status(ProgressSink*, const char* text) { page_status(text); }
void on_begin(ProgressSink*, uint32_t total) { page_begin(total); }
void on_advance(ProgressSink*, uint32_t done) { page_advance(done); }

} // namespace

extern "C" {

// The start-up text of the installer's log.
EMSCRIPTEN_KEEPALIVE const char* page_about_text() { return about_text; }

// Every file the job reads (output 0) and writes (output 1), in the job's order; false when
// memory runs out.
EMSCRIPTEN_KEEPALIVE int page_names() {
    for (uint32_t i = 0; i < external_patch_count; i++)
        page_name(0, external_patches[i].name);
    page_name(0, PATCH_ARCHIVE_SOURCE);
    for (uint32_t i = 0; i < external_patch_count; i++) {
        char* name = patch_output_name(external_patches[i].name);
        if (!name) return 0;
        page_name(1, name);
        alloc_free(name);
    }
    page_name(1, PATCH_ARCHIVE_DESTINATION);
    for (uint32_t i = 0; i < embedded_file_count; i++)
        page_name(1, embedded_files[i].name);
    return 1;
}

// The check of the folder in the working directory: the game's rows, each output name that a
// run cannot write, then the verdict on the game's files with the counts that decide what the
// page lets the player do. 0 when the game's files match, as qmpatch --check's first verdict.
// The English files are not shown: the page writes them afresh as downloads every run.
EMSCRIPTEN_KEEPALIVE int page_check() {
    GameCheck check{};
    game_check_collect(&check);
    char verdict[CHECK_VERDICT_SIZE];
    int result = game_check_verdict(&check, verdict);
    CheckCounts counts = game_check_counts(&check);
    bool out_of_memory = check.out_of_memory;
    uint32_t refused = 0;
    if (!out_of_memory) {
        for (uint32_t i = 0; i < check.game.count; i++) {
            const CheckRow& row = check.game.rows[i];
            page_row(row.name, row.expected, row.found, row.state);
        }
        for (uint32_t i = 0; i < check.english.count; i++) {
            const CheckRow& row = check.english.rows[i];
            if (row.state != CHECK_UNWRITABLE) continue;
            char line[400];
            snprintf(line, sizeof line, "%s %s%s", row.name, row.state, row.note);
            page_refused(line);
            refused++;
        }
    }
    game_check_release(&check);
    // Running out of memory leaves the folder unknown: the page treats it as a file it could not
    // read.
    uint32_t unreadable = counts.unreadable + (out_of_memory ? 1 : 0);
    // A folder or device at a game file's name is one the job would not open: missing to it.
    page_verdict(verdict, counts.missing + counts.not_file, unreadable,
                 counts.other + counts.damaged + counts.unexpected + refused);
    return result;
}

// After a run, the check's second verdict on the new files the job wrote in the working
// directory (each against its output CRC-32s), before the page hands them on: the rows that
// are not ok, then the verdict. 0 when the English files are complete.
EMSCRIPTEN_KEEPALIVE int page_check_english() {
    GameCheck check{};
    // The English rows alone: the game's were shown before the run.
    english_check_collect(&check);
    char verdict[CHECK_VERDICT_SIZE];
    int result = english_check_verdict(&check, verdict);
    if (!check.out_of_memory) {
        for (uint32_t i = 0; i < check.english.count; i++) {
            const CheckRow& row = check.english.rows[i];
            if (row.state != CHECK_OK) page_row(row.name, row.expected, row.found, row.state);
        }
    }
    game_check_release(&check);
    page_verdict(verdict, 0, 0, 0);
    return result;
}

// The patch job in the working directory, with the installer's banner: 0 when every file was
// patched, 1 otherwise, 2 when the log cannot be made.
EMSCRIPTEN_KEEPALIVE int page_run() {
    Stream* log = stream_new(&page_log_ops, nullptr);
    if (!log) return 2;
    ProgressSink sink{
        .status = on_status, .begin = on_begin, .advance = on_advance, .context = nullptr};
    int result = run_patch_job(log, failure_banner, &sink);
    stream_close(log);
    return result;
}

} // extern "C"
