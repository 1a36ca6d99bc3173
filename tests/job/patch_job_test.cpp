// The whole job over the sample game: the clean run, and one table of broken folders with the
// exact log each one gives. Every run leaves the game's own files as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#endif

#include "patch/patch_job.h"
#include "patch/patch_lookup.h"
#include "patch/payload/payload.h"
#include "stream/file_system.h"
#include "tests/job/job_fixture.h"
#include "threads/threads.h"

namespace {
using namespace jobtest;

// Stored as the installer stores its banner: stray percent signs doubled, one "%s".
const char test_banner[] = "  .--.   %%; the quill\n (o  o)  100%%' broken\nOops: %s\n";
const char banner_shown[] =
    "  .--.   %; the quill\n (o  o)  100%' broken\nOops: Error patching/extracting file(s).\n";

uint64_t digest(const fs::path& path) {
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char byte : read_file(path))
        hash = (hash ^ byte) * 1099511628211ull;
    return hash;
}

std::map<std::string, uint64_t> game_digests() {
    std::map<std::string, uint64_t> digests;
    for (const char* name : game_files)
        if (fs::is_regular_file(name)) digests[name] = digest(name);
    return digests;
}

std::string job_log(const std::string& external, const std::string& archive,
                    const std::string& extract) {
    return "Patching external files...\n" + external + "Patching DAT file...\n" + archive +
           "Extracting files...\n" + extract;
}

class PatchJob : public ScratchGame {
  protected:
    // Runs the job here; the log and every sink call are kept.
    int run() {
        recording_sink_init(&recorder);
        Stream* log = log_open();
        EXPECT_NE(log, nullptr);
        int result = run_patch_job(log, test_banner, &recorder.sink);
        log_written = log_text(log);
        stream_close(log);
        EXPECT_EQ(recorder.foreign_calls, 0u) << "the sink was called off the job's thread";
        return result;
    }
#if !defined(_WIN32)
    // Runs the job with no room for a single byte of any file (a file-size limit of 0, with
    // the signal that would end the process ignored, so that each write fails instead).
    int run_on_full_disk() {
        rlimit saved;
        EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit none = saved;
        none.rlim_cur = 0;
        void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
        int result = run();
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
        signal(SIGXFSZ, previous);
        return result;
    }
#else
    int run_on_full_disk() { return run(); }
#endif
    void expect_same_as_translated(const char* name) {
        EXPECT_TRUE(read_file(name) == read_file(translated_dir() / name))
            << name << " differs from the translated game's";
    }
    RecordingSink recorder;
    std::string log_written;
};

TEST_F(PatchJob, CleanRunRebuildsEveryOutput) {
    // Outputs of an earlier run, longer than the new ones: they must be replaced, not
    // overwritten in place.
    for (const char* name : output_files)
        write_file(name, std::string(200000, 'x'));
    auto before = game_digests();
    ASSERT_EQ(before.size(), 3u);

    EXPECT_EQ(run(), 0);
    EXPECT_EQ(log_written, job_log("", "", "") + "Patch successful!\n");
    for (const char* name : output_files)
        expect_same_as_translated(name);
    EXPECT_EQ(game_digests(), before);

    // One status per file and member, in the order the passes meet them.
    std::vector<std::string> expected;
    for (uint32_t row = 0; row < external_patch_count; ++row)
        expected.push_back(std::string("Patching ") + external_patches[row].name + "...");
    for (const std::string& name : archive_names("orvex2.dat")) {
        bool patched = patch_lookup(archive_patches, static_cast<int>(archive_patch_count),
                                    name.c_str()) != nullptr;
        expected.push_back((patched ? "Patching orvex2.dat:" : "Copying orvex2.dat:") + name +
                           "...");
    }
    expected.push_back("Finalizing orvex2.dat...");
    for (uint32_t row = 0; row < embedded_file_count; ++row)
        expected.push_back(std::string("Extracting ") + embedded_files[row].name + "...");
    expected.push_back("Done");
    EXPECT_EQ(statuses(recorder), expected);

    // The bar moves only for a patched file: begin with its target size, then advances that
    // climb within it. Copies, finalizing, extraction and "Done" leave it at zero.
    const PatchRecord* patching = nullptr;
    uint32_t last = 0;
    bool begun = false;
    for (const Event& event : recorder.events) {
        if (event.kind == Event::STATUS) {
            EXPECT_TRUE(patching == nullptr || begun)
                << "no begin before the status after " << patching->name;
            patching = nullptr;
            begun = false;
            const std::string& text = event.text;
            if (text.rfind("Patching orvex2.dat:", 0) == 0) {
                std::string name = text.substr(20, text.size() - 23);
                patching = patch_lookup(archive_patches, static_cast<int>(archive_patch_count),
                                        name.c_str());
            } else {
                for (uint32_t row = 0; row < external_patch_count; ++row)
                    if (text == std::string("Patching ") + external_patches[row].name + "...")
                        patching = &external_patches[row];
            }
            continue;
        }
        ASSERT_NE(patching, nullptr) << "bar moved outside a patch, value " << event.value;
        if (event.kind == Event::BEGIN) {
            EXPECT_FALSE(begun) << patching->name;
            EXPECT_EQ(event.value, patching->target_size) << patching->name;
            begun = true;
            last = 0;
        } else {
            EXPECT_TRUE(begun) << patching->name;
            EXPECT_GE(event.value, last) << patching->name;
            EXPECT_LE(event.value, patching->target_size) << patching->name;
            last = event.value;
        }
    }
}

struct BrokenFolder {
    std::string what;
    std::function<void()> set_up;
    std::string external, archive, extract; // what each pass lists
    int count;                              // 0: a clean run, "Patch successful!"
    std::vector<const char*> intact;        // outputs that still equal the translated game's
    std::function<void()> check;            // anything more the case leaves behind
    bool full_disk = false;                 // run with every write to a file failing
};

// What the job lists when it refuses to write one output, and the outputs that stay whole.
struct RefusedOutput {
    const char* output;
    std::string external, archive, extract;
};
const RefusedOutput refused_outputs[] = {
    {"tuner_e.exe", "Error patching file(s):\ntuner.exe\n", "", ""},
    {"orvex2e.exe", "Error patching file(s):\norvex2.exe\n", "", ""},
    {"orvex2e.dat", "", "Error opening destination DAT file.\n", ""},
    {"Varnisk.ttf", "", "", "Error extracting file(s):\nVarnisk.ttf\n"},
};

std::vector<const char*> outputs_but(const char* output) {
    std::vector<const char*> others;
    for (const char* name : output_files)
        if (std::string(name) != output) others.push_back(name);
    return others;
}

// Whether a hard link can be made in the current folder. WebAssembly's file systems have none
// (link() fails with EMLINK), so no game folder there holds one.
bool hard_links_made_here() {
    const char* probe = "hard-link-probe";
    const char* link = "hard-link-probe-link";
    write_file(probe, "probe");
    std::error_code failed, ignored;
    fs::create_hard_link(probe, link, failed);
    fs::remove(link, ignored);
    fs::remove(probe, ignored);
    return !failed;
}

// The links a player may have at the outputs' names, each to one of the game's files. A hard
// link has no direction; a symbolic one may stand at the output name or at the game's name
// (the game's file then lives under the output name). Whichever it is, the output is the
// game's file, so its row fails and nothing is removed or written.
void add_links_to_game_files(std::vector<BrokenFolder>* cases) {
    const bool hard_links = hard_links_made_here();
    for (const RefusedOutput& refused : refused_outputs) {
        std::string output = refused.output;
        for (const char* game_name : game_files) {
            std::string game = game_name;
            auto link_kinds = {
                std::pair<std::string, std::function<void()>>{"hard link",
                                                              [=] {
                                                                  std::error_code failed;
                                                                  fs::create_hard_link(game, output,
                                                                                       failed);
                                                                  ASSERT_FALSE(failed)
                                                                      << failed.message();
                                                              }},
                {"symbolic link", [=] { ASSERT_TRUE(make_symlink(game, output)); }},
                {"symbolic link back",
                 [=] {
                     ASSERT_NO_THROW(fs::rename(game, output));
                     ASSERT_TRUE(make_symlink(output, game));
                 }},
            };
            for (const auto& [kind, set_up] : link_kinds) {
                if (kind == "hard link" && !hard_links) continue;
                cases->push_back({output + " " + kind + " to " + game, set_up, refused.external,
                                  refused.archive, refused.extract, 1, outputs_but(refused.output),
                                  [=] { EXPECT_TRUE(file_same(output.c_str(), game.c_str())); }});
            }
        }
    }
}

// Links at every output name to files outside the folder, and links to nothing: each link
// goes, its target keeps its bytes (or stays absent), and the outputs are written anew.
void add_links_outside(std::vector<BrokenFolder>* cases, const fs::path& outside) {
    cases->push_back({"every output a symbolic link to a file outside",
                      [=] {
                          fs::create_directories(outside);
                          for (const char* name : output_files) {
                              write_file(outside / name, std::string("outside ") + name);
                              ASSERT_TRUE(make_symlink(outside / name, name));
                          }
                      },
                      "",
                      "",
                      "",
                      0,
                      {output_files, output_files + 4},
                      [=] {
                          for (const char* name : output_files)
                              EXPECT_EQ(read_file(outside / name), std::string("outside ") + name);
                          remove_folder(outside);
                      }});
    cases->push_back({"every output a dangling symbolic link",
                      [=] {
                          fs::create_directories(outside);
                          for (const char* name : output_files)
                              ASSERT_TRUE(make_symlink(outside / name, name));
                      },
                      "",
                      "",
                      "",
                      0,
                      {output_files, output_files + 4},
                      [=] {
                          for (const char* name : output_files)
                              EXPECT_FALSE(fs::exists(outside / name)) << name;
                          remove_folder(outside);
                      }});
}

void flip_first_byte(const char* name) {
    std::string bytes = read_file(name);
    bytes[0] = static_cast<char>(bytes[0] ^ 0x5a);
    write_file(name, bytes);
}

// Shared out over threads, the job does to the byte and to the call what it does on one: the same
// files, the same log and the same sink calls in the same order, on the job's thread.
TEST_F(PatchJob, ThreadsChangeNothingTheJobShows) {
    const uint32_t configured = threads_count();
    threads_set_count(1);
    ASSERT_EQ(run(), 0) << log_written;
    const std::string serial_log = log_written;
    const std::vector<Event> serial_events = recorder.events;
    std::map<std::string, std::string> serial_outputs;
    for (const char* name : output_files)
        serial_outputs[name] = read_file(name);

    for (uint32_t threads : {2u, THREADS_MAX}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        threads_set_count(threads);
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(log_written, serial_log);
        EXPECT_TRUE(same_events(recorder.events, serial_events)) << "the sink's calls differ";
        for (const char* name : output_files)
            EXPECT_TRUE(read_file(name) == serial_outputs[name]) << name << " differs";
    }
    threads_set_count(configured);
}

TEST_F(PatchJob, BrokenFoldersAreListedAndCounted) {
    const std::string heading_dat = "Error patching file(s) in orvex2.dat:\n";
    const uint32_t rows = archive_patch_count;
    ASSERT_GE(rows, 3u);
    const std::string first = archive_patches[0].name;
    const std::string middle = archive_patches[rows / 2].name;
    const std::string last = archive_patches[rows - 1].name;
    const std::vector<std::string> all_names = archive_names(original_dir() / "orvex2.dat");

    std::vector<BrokenFolder> cases = {
        {"tuner.exe missing, orvex2.exe not matching",
         [] {
             fs::remove("tuner.exe");
             flip_first_byte("orvex2.exe");
         },
         "Error patching the following file(s):\ntuner.exe (missing)\norvex2.exe\n",
         "",
         "",
         2,
         {"orvex2e.dat", "Varnisk.ttf"},
         [] {
             EXPECT_FALSE(fs::exists("tuner_e.exe"));
             // A source that does not match is written through unchanged.
             EXPECT_TRUE(read_file("orvex2e.exe") == read_file("orvex2.exe"));
         }},
        {"tuner.exe not matching, orvex2.exe missing",
         [] {
             flip_first_byte("tuner.exe");
             fs::remove("orvex2.exe");
         },
         "Error patching file(s):\ntuner.exe\norvex2.exe (missing)\n",
         "",
         "",
         2,
         {"orvex2e.dat", "Varnisk.ttf"},
         [] { EXPECT_FALSE(fs::exists("orvex2e.exe")); }},
        {"new executable cannot be created",
         [] { fs::create_directory("tuner_e.exe"); },
         "Error patching file(s):\ntuner.exe\n",
         "",
         "",
         1,
         {"orvex2e.exe", "orvex2e.dat", "Varnisk.ttf"},
         nullptr},
        {"orvex2.dat missing",
         [] { fs::remove("orvex2.dat"); },
         "",
         "Error opening source DAT file.\n",
         "",
         1,
         {"tuner_e.exe", "orvex2e.exe", "Varnisk.ttf"},
         [] { EXPECT_FALSE(fs::exists("orvex2e.dat")); }},
        {"orvex2.dat is no archive",
         [] { write_file("orvex2.dat", "This is not the archive you are looking for.\n"); },
         "",
         "Error reading source DAT file.\n",
         "",
         1,
         {"tuner_e.exe", "orvex2e.exe", "Varnisk.ttf"},
         [] { EXPECT_FALSE(fs::exists("orvex2e.dat")); }},
        // An empty file is no archive to read from, though it would open as a new one.
        {"orvex2.dat is empty",
         [] { write_file("orvex2.dat", ""); },
         "",
         "Error reading source DAT file.\n",
         "",
         1,
         {"tuner_e.exe", "orvex2e.exe", "Varnisk.ttf"},
         [] { EXPECT_FALSE(fs::exists("orvex2e.dat")); }},
        {"orvex2.dat of one byte",
         [] { write_file("orvex2.dat", "Q"); },
         "",
         "Error reading source DAT file.\n",
         "",
         1,
         {"tuner_e.exe", "orvex2e.exe", "Varnisk.ttf"},
         [] { EXPECT_FALSE(fs::exists("orvex2e.dat")); }},
        {"a patched member does not match",
         [&] {
             ASSERT_TRUE(rewrite_archive(original_dir() / "orvex2.dat", "orvex2.dat", middle, {}));
         },
         "",
         heading_dat + middle + "\n",
         "",
         1,
         {"tuner_e.exe", "orvex2e.exe", "Varnisk.ttf"},
         [&] {
             // The new archive holds the member unpatched, and every member in source order.
             std::string in_source, in_output;
             ASSERT_TRUE(read_member("orvex2.dat", middle, &in_source));
             ASSERT_TRUE(read_member("orvex2e.dat", middle, &in_output));
             EXPECT_TRUE(in_output == in_source);
             EXPECT_EQ(archive_names("orvex2e.dat"), all_names);
         }},
        {"table members absent, and one not matching",
         [&] {
             ASSERT_TRUE(rewrite_archive(original_dir() / "orvex2.dat", "orvex2.dat", middle,
                                         {last, first}));
         },
         // The walk's failures first, then the absent rows in table order.
         "",
         heading_dat + middle + "\n" + first + " (missing)\n" + last + " (missing)\n",
         "",
         3,
         {"tuner_e.exe", "orvex2e.exe", "Varnisk.ttf"},
         [&] {
             std::vector<std::string> expected;
             for (const std::string& name : all_names)
                 if (name != first && name != last) expected.push_back(name);
             EXPECT_EQ(archive_names("orvex2e.dat"), expected);
         }},
        // Only a regular file is opened: a folder at a game file's name is a missing file.
        {"tuner.exe a folder",
         [] {
             fs::remove("tuner.exe");
             fs::create_directory("tuner.exe");
         },
         "Error patching the following file(s):\ntuner.exe (missing)\n",
         "",
         "",
         1,
         {"orvex2e.exe", "orvex2e.dat", "Varnisk.ttf"},
         [] { EXPECT_FALSE(fs::exists("tuner_e.exe")); }},
        {"Varnisk.ttf cannot be created",
         [] { fs::create_directory("Varnisk.ttf"); },
         "",
         "",
         "Error extracting file(s):\nVarnisk.ttf\n",
         1,
         {"tuner_e.exe", "orvex2e.exe", "orvex2e.dat"},
         [] { EXPECT_TRUE(fs::is_directory("Varnisk.ttf")); }},
    };
    add_links_to_game_files(&cases);
    add_links_outside(&cases, folder.parent_path() / (folder.filename().string() + "_outside"));
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
    // A FIFO at a game file's name, whose opening would wait for a writer that never comes, is
    // a missing file too (natively: neither Windows nor WebAssembly's file systems have FIFOs).
    cases.push_back({"tuner.exe a FIFO",
                     [] {
                         fs::remove("tuner.exe");
                         ASSERT_EQ(mkfifo("tuner.exe", 0644), 0);
                     },
                     "Error patching the following file(s):\ntuner.exe (missing)\n",
                     "",
                     "",
                     1,
                     {"orvex2e.exe", "orvex2e.dat", "Varnisk.ttf"},
                     [] { EXPECT_FALSE(fs::exists("tuner_e.exe")); }});
    cases.push_back({"orvex2.dat a FIFO",
                     [] {
                         fs::remove("orvex2.dat");
                         ASSERT_EQ(mkfifo("orvex2.dat", 0644), 0);
                     },
                     "",
                     "Error opening source DAT file.\n",
                     "",
                     1,
                     {"tuner_e.exe", "orvex2e.exe", "Varnisk.ttf"},
                     [] { EXPECT_FALSE(fs::exists("orvex2e.dat")); }});
#endif
    // WebAssembly's file systems take no file-size limit (setrlimit is accepted and ignored).
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
    // A disk that fills up: every write to a file fails. Every rebuilt file and every member is
    // lost and listed once, whether it was rebuilt or copied, and so is the entry list.
    std::string every_member = heading_dat;
    for (const std::string& name : all_names)
        every_member += name + "\n";
    cases.push_back({"every output on a full disk",
                     [] {},
                     "Error patching file(s):\ntuner.exe\norvex2.exe\n",
                     every_member + "Error finalizing DAT file.\n",
                     "Error extracting file(s):\nVarnisk.ttf\n",
                     static_cast<int>(all_names.size()) + 4,
                     {},
                     nullptr,
                     true});
#endif

    for (const BrokenFolder& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        c.set_up();
        auto before = game_digests();

        int result = c.full_disk ? run_on_full_disk() : run();
        std::string summary = c.count == 0
                                  ? std::string("Patch successful!\n")
                                  : banner_shown + std::to_string(c.count) + " file(s) affected.\n";
        EXPECT_EQ(result, c.count == 0 ? 0 : 1);
        EXPECT_EQ(log_written, job_log(c.external, c.archive, c.extract) + summary);
        EXPECT_EQ(statuses(recorder).back(), "Done");
        for (const char* name : c.intact)
            expect_same_as_translated(name);
        if (c.check) c.check();
        EXPECT_EQ(game_digests(), before);
    }
}
} // namespace
