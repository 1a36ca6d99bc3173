// Shared set-up of the job tests: a scratch copy of the sample game's original folder as the
// working directory, a progress sink that records every call, and a memory stream as the log.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "patch/progress_sink.h"
#include "stream/stream.h"

namespace jobtest {

namespace fs = std::filesystem;

fs::path sample_dir();
inline fs::path original_dir() { return sample_dir() / "original"; }
inline fs::path translated_dir() { return sample_dir() / "translated"; }

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& bytes);

// The game's own files, which no run may change.
extern const char* const game_files[3];
// The job's outputs, each equal to the translated game's file after a clean run.
extern const char* const output_files[4];

// Makes name a symbolic link to target (a relative target is kept as it is written). The
// Windows build, which runs under Wine, has the Unix side make it, since Wine's own call does
// not. False when no link could be made.
bool make_symlink(const fs::path& target, const fs::path& name);
// Removes a folder and everything in it, links included (which Wine cannot always remove
// itself: a link to nothing, for one).
void remove_folder(const fs::path& folder);

struct Event {
    enum Kind { STATUS, BEGIN, ADVANCE } kind;
    std::string text; // STATUS
    uint32_t value;   // BEGIN, ADVANCE
};

// Records every call, and counts those made on any thread but the one that set it up (the job
// calls its sink on its own thread only, whatever threads it shares work out over).
struct RecordingSink {
    ProgressSink sink;
    std::vector<Event> events;
    uintptr_t thread;
    uint32_t foreign_calls;
};
void recording_sink_init(RecordingSink* recorder);
bool same_events(const std::vector<Event>& a, const std::vector<Event>& b);
std::vector<std::string> statuses(const RecordingSink& recorder);

// A growable memory stream for the log, and its text so far.
Stream* log_open();
std::string log_text(Stream* log);

// A folder with a copy of original/ that becomes the working directory for one test; the
// previous working directory is restored and the folder removed afterwards.
class ScratchGame : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    fs::path folder;

  private:
    fs::path previous;
};

// The names of an archive file's members in list order; empty when it cannot be read.
std::vector<std::string> archive_names(const fs::path& path);
// The plain content of one member; false when it cannot be read.
bool read_member(const fs::path& path, const std::string& name, std::string* content);
// Writes a copy of the archive from into to (the system's key variant): the members named in
// dropped are left out, the member changed gets its first byte flipped, every other member is
// copied in its stored form. False when any step fails.
bool rewrite_archive(const fs::path& from, const fs::path& to, const std::string& changed,
                     const std::vector<std::string>& dropped);

} // namespace jobtest
