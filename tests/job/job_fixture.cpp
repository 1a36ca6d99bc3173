// Shared set-up of the job tests (see job_fixture.h).
#include "tests/job/job_fixture.h"
#include "tests/job/job_damage.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "archive/archive.h"
#include "archive/directory.h"
#include "stream/file_stream.h"
#include "stream/mem_stream.h"

namespace jobtest {

// Bare names, so they mean the scratch copies once SetUp has changed the working directory. Put
// original_dir() or translated_dir() in front to reach the sample.
const char* const game_files[3] = {"tuner.exe", "orvex2.exe", "orvex2.dat"};
const char* const output_files[4] = {"tuner_e.exe", "orvex2e.exe", "orvex2e.dat", "Varnisk.ttf"};

fs::path sample_dir() { return fs::path(QM_SAMPLE_DIR); }

// A file that cannot be opened gives an empty string, the same as an empty file, so a test that
// cares about the difference has to ask the file system.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

#if defined(_WIN32)
namespace {
// Runs a Unix command from under Wine and waits for it; false when not under Wine.
bool run_unix(std::vector<std::string> arguments) {
    // ntdll exports it as a stdcall function.
    using Spawn = LONG(WINAPI*)(char* const argv[], int wait);
    auto spawn = reinterpret_cast<Spawn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "__wine_unix_spawnvp")));
    // Windows itself does not export this function, so there the pointer is null and no command is
    // run.
    if (spawn == nullptr) return false;
    std::vector<char*> argv;
    // The pointers lead into the strings of arguments, a copy owned by this call, which live until
    // the spawned command has been waited for.
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return spawn(argv.data(), 1) == 0;
}

// Empty when the name cannot be converted; both callers take that as a reason to run no command.
std::string unix_path(const fs::path& path) {
    using UnixName = char* (*)(const wchar_t* name);
    auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    std::string text;
    if (unix_name == nullptr) return text;
    if (char* converted = unix_name(fs::absolute(path).wstring().c_str())) {
        text = converted;
        // Wine allocates the converted name on the process heap and leaves it to the caller to
        // free.
        HeapFree(GetProcessHeap(), 0, converted);
    }
    return text;
}
} // namespace

bool make_symlink(const fs::path& target, const fs::path& name) {
    // A relative target is resolved from the folder that holds the link, so converting it to a
    // full path would make another link. Only its separators are turned into forward slashes.
    std::string to = target.is_absolute() ? unix_path(target) : target.generic_string();
    std::string at = unix_path(name);
    return !to.empty() && !at.empty() && run_unix({"/bin/ln", "-s", to, at});
}

void remove_folder(const fs::path& folder) {
    std::string at = unix_path(folder);
    // Without this test a failed conversion would hand rm an empty path.
    if (!at.empty()) run_unix({"/bin/rm", "-rf", at});
}
#else
bool make_symlink(const fs::path& target, const fs::path& name) {
    std::error_code error;
    fs::create_symlink(target, name, error);
    return !error;
}

void remove_folder(const fs::path& folder) {
    std::error_code ignored;
    // The overload with an error code does not throw for a file system error, so a folder that
    // resists removal does not end a test's TearDown with an exception.
    fs::remove_all(folder, ignored);
}
#endif

namespace {
// Tells threads apart: the address of a thread's own variable, distinct while it runs.
uintptr_t this_thread() {
    static thread_local char mark;
    return reinterpret_cast<uintptr_t>(&mark);
}

RecordingSink* recorder_of(ProgressSink* sink) {
    auto* recorder = static_cast<RecordingSink*>(sink->context);
    // A call from another thread is counted but still recorded, so the event list stays complete
    // and the test decides what the count means.
    if (this_thread() != recorder->thread) recorder->foreign_calls++;
    return recorder;
}
void record_status(ProgressSink* sink, const char* text) {
    recorder_of(sink)->events.push_back({Event::STATUS, text, 0});
}
void record_begin(ProgressSink* sink, uint32_t total) {
    recorder_of(sink)->events.push_back({Event::BEGIN, "", total});
}
void record_advance(ProgressSink* sink, uint32_t done) {
    recorder_of(sink)->events.push_back({Event::ADVANCE, "", done});
}
} // namespace

// Call it on the thread that will run the job, as that thread becomes the one calls are checked
// against. The sink's context points back at this recorder, so a copy of the struct would still
// record into the first one. Calling it again empties the events for another run.
void recording_sink_init(RecordingSink* recorder) {
    recorder->sink = ProgressSink{.status = record_status,
                                  .begin = record_begin,
                                  .advance = record_advance,
                                  .context = recorder};
    recorder->events.clear();
    recorder->thread = this_thread();
    recorder->foreign_calls = 0;
}

bool same_events(const std::vector<Event>& a, const std::vector<Event>& b) {
    // With both ends given, lists of different lengths compare unequal instead of the shorter one
    // being read past its end.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Event& x, const Event& y) {
        return x.kind == y.kind && x.text == y.text && x.value == y.value;
    });
}

std::vector<std::string> statuses(const RecordingSink& recorder) {
    std::vector<std::string> texts;
    for (const Event& event : recorder.events)
        if (event.kind == Event::STATUS) texts.push_back(event.text);
    return texts;
}

Stream* log_open() { return mem_stream_create(MEM_READ | MEM_WRITE); }

// The text is copied out, so it stays usable after the log is closed. A stream without a buffer
// gives an empty string.
std::string log_text(Stream* log) {
    uint32_t size = 0;
    uint8_t* data = mem_stream_buffer(log, &size);
    return data == nullptr ? std::string() : std::string(reinterpret_cast<char*>(data), size);
}

void ScratchGame::SetUp() {
    // Tests that loop over cases call SetUp again within one test, so the folder's name comes from
    // the clock and not from the test's name.
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    folder = fs::temp_directory_path() / ("qm_job_test_" + std::to_string(stamp));
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(original_dir()))
        fs::copy_file(entry.path(), folder / entry.path().filename());
    // Saved before the change of directory below, for TearDown to go back to.
    previous = fs::current_path();
    fs::current_path(folder);
}

void ScratchGame::TearDown() {
    // The payload belongs to the program and not to the folder, so damage left in it would reach
    // the next test.
    payload_restore();
    // Left before it is removed: Windows does not delete a folder that is a process's working
    // directory.
    fs::current_path(previous);
    remove_folder(folder);
}

std::vector<std::string> archive_names(const fs::path& path) {
    std::vector<std::string> names;
    Stream* file = file_stream_open(path.string().c_str(), "rb");
    if (file == nullptr) return names;
    Directory* dir = archive_open(file, 1);
    if (dir != nullptr) {
        const char* name;
        while ((name = dir_read(dir)) != nullptr)
            names.push_back(name);
        dir_close(dir);
    }
    stream_close(file);
    return names;
}

namespace {
bool read_stream(Stream* stream, std::string* content) {
    content->clear();
    char buffer[65536];
    uint32_t n;
    while ((n = stream_read(buffer, 1, sizeof buffer, stream)) > 0)
        content->append(buffer, n);
    return true;
}
} // namespace

bool read_member(const fs::path& path, const std::string& name, std::string* content) {
    Stream* file = file_stream_open(path.string().c_str(), "rb");
    if (file == nullptr) return false;
    bool ok = false;
    Directory* dir = archive_open(file, 1);
    if (dir != nullptr) {
        Stream* member = dir_open(dir, name.c_str(), DIR_READ);
        if (member != nullptr) {
            ok = read_stream(member, content);
            stream_close(member);
        }
        dir_close(dir);
    }
    stream_close(file);
    return ok;
}

bool rewrite_archive(const fs::path& from, const fs::path& to, const std::string& changed,
                     const std::vector<std::string>& dropped) {
    Stream* from_file = file_stream_open(from.string().c_str(), "rb");
    // This mode empties an existing file at once, so to must not name the same file as from.
    Stream* to_file = file_stream_open(to.string().c_str(), "w+b");
    Directory* source = from_file != nullptr ? archive_open(from_file, 1) : nullptr;
    Directory* target = to_file != nullptr ? archive_open(to_file, 1) : nullptr;
    bool ok = source != nullptr && target != nullptr;
    const char* name;
    while (ok && (name = dir_read(source)) != nullptr) {
        if (std::find(dropped.begin(), dropped.end(), name) != dropped.end()) continue;
        // An empty changed matches no named member, so a caller can pass "" to drop members and
        // alter none.
        if (name != changed) {
            ok = dir_copy(source, target, name, name) == 0;
            continue;
        }
        std::string content;
        Stream* old_member = dir_open(source, name, DIR_READ);
        // An empty member has no first byte to flip, so it counts as a failure.
        ok = old_member != nullptr && read_stream(old_member, &content) && !content.empty();
        stream_close(old_member);
        if (!ok) break;
        // The mask is not zero, so the byte is sure to differ: 0x41 becomes 0x1b. The size stays
        // the same.
        content[0] = static_cast<char>(content[0] ^ 0x5a);
        Stream* new_member = dir_open(target, name, DIR_WRITE | DIR_CREATE);
        ok = new_member != nullptr &&
             stream_write(content.data(), 1, static_cast<uint32_t>(content.size()), new_member) ==
                 content.size();
        // The close stands before && so that it runs even after a short write, and its own failure
        // still makes the result false. The two closes of the target below are written the same
        // way.
        ok = stream_close(new_member) == 0 && ok;
    }
    // The directory is closed before the stream it works on, for the target and the source alike.
    ok = dir_close(target) == 0 && ok;
    dir_close(source);
    ok = stream_close(to_file) == 0 && ok;
    stream_close(from_file);
    return ok;
}

} // namespace jobtest
