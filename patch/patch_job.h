// The patch job: the external files, the archive, the embedded files, then a summary in the
// log. All file names are relative to the working directory (the game folder). Each pass
// lists its failures under its own heading and returns how many it had.
#pragma once

#include <cstdint>

#include "patch/game_layout.h"
#include "patch/progress_sink.h"
#include "stream/stream.h"

// Checks the payload's seal, runs the three passes, sets the status to "Done" and writes the
// summary: 0 when every pass was clean, 1 otherwise (banner_format printed with one "%s", then
// the count line). When the seal fails no pass runs: the log gets PATCH_DAMAGED_TEXT, then the
// summary with PATCH_OUTPUT_FILES files affected.
int run_patch_job(Stream* log, const char* banner_format, ProgressSink* progress);

// The files a run writes: the two executables, the archive and the font.
inline constexpr int PATCH_OUTPUT_FILES = 4;
// The line of a run whose payload fails its seal.
inline constexpr const char* PATCH_DAMAGED_TEXT =
    "This installer is damaged and wrote nothing; please download it again.\n";

// Rebuilds each file of external_patches beside its source; returns the failure count.
int patch_external_files(Stream* log, ProgressSink* progress);
// The name of a new file: "_e" inserted before the first "." when a lower-case b to y stands
// before it, "e" otherwise; null when memory runs out.
// The caller frees it with alloc_free.
char* patch_output_name(const char* name);

// Opens one of the game's files for reading: null, as for a missing file, when name is no
// regular file (file_kind) or cannot be opened.
Stream* patch_input_open(const char* name);
// Creates one of the job's new files (file_stream_create): null, with nothing removed or
// written, when name reaches one of the game's own files (external_patches' sources and
// PATCH_ARCHIVE_SOURCE, links followed either way), or when it cannot be created.
Stream* patch_output_open(const char* name, uint32_t flags);

// Writes PATCH_ARCHIVE_DESTINATION from PATCH_ARCHIVE_SOURCE; returns the failure count, or 1 when
// it cannot start.
int patch_archive(Stream* log, ProgressSink* progress);

// Writes each file of embedded_files; returns the failure count.
int extract_embedded_files(Stream* log, ProgressSink* progress);
