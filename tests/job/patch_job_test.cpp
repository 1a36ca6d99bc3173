// The whole job over the sample game: the clean run, and one table of broken folders with the
// exact log each one gives. Every run leaves the game's own files as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#endif

#include "coding/lzss.h"
#include "patch/patch_apply.h"
#include "patch/patch_job.h"
#include "patch/patch_lookup.h"
#include "patch/payload/payload.h"
#include "stream/file_system.h"
#include "stream/mem_stream.h"
#include "tests/job/job_damage.h"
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
// The LZSS stream of bytes, as the archive writer would store them before scrambling.
std::string lzss_of(const std::string& bytes) {
    Stream* in = mem_stream_open(bytes.data(), static_cast<uint32_t>(bytes.size()), MEM_READ);
    Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
    lzss_encode(in, out);
    uint32_t size = 0;
    const uint8_t* coded = mem_stream_buffer(out, &size);
    std::string result(reinterpret_cast<const char*>(coded), size);
    stream_close(out);
    stream_close(in);
    return result;
}

// What the applier makes of source with row, unchecked.
std::string rebuilt_from(const std::string& source, const PatchRecord& row) {
    ProgressSink quiet = progress_silent();
    Stream* in = mem_stream_open(source.data(), static_cast<uint32_t>(source.size()), MEM_READ);
    Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
    patch_apply(out, in, &row, &quiet);
    uint32_t size = 0;
    const uint8_t* made = mem_stream_buffer(out, &size);
    std::string result(made ? reinterpret_cast<const char*>(made) : "", made ? size : 0);
    stream_close(out);
    stream_close(in);
    return result;
}

// tuner.exe changed by +1, -2, +1 in three bytes in a row: the same size and the same 24-bit
// source checksum (its weights fall by one per byte, so the changes cancel), but another file,
// which the delta turns into other bytes than the translation's.
void collide_with_source_checksum() {
    std::string source = read_file("tuner.exe");
    std::string wanted = read_file(translated_dir() / "tuner_e.exe");
    for (size_t at = source.size() / 2; at + 2 < source.size(); at += 61) {
        auto* b = reinterpret_cast<uint8_t*>(source.data() + at);
        if (b[0] == 255 || b[1] < 2 || b[2] == 255) continue;
        std::string changed = source;
        auto* c = reinterpret_cast<uint8_t*>(changed.data() + at);
        c[0] += 1;
        c[1] -= 2;
        c[2] += 1;
        if (rebuilt_from(changed, external_patches[0]) == wanted) continue;
        ASSERT_EQ(patch_checksum(c - at, static_cast<uint32_t>(changed.size())),
                  external_patches[0].source_checksum);
        write_file("tuner.exe", changed);
        return;
    }
    FAIL() << "no place in tuner.exe that the delta reads";
}

// A member of the archive that the patch copies, from the middle of the list.
std::string copied_member(size_t skip) {
    for (uint32_t i = archive_member_count / 2; i < archive_member_count; i++) {
        const char* name = archive_members[i].name;
        if (patch_lookup(archive_patches, static_cast<int>(archive_patch_count), name) != nullptr)
            continue;
        if (skip-- == 0) return name;
    }
    return "";
}

// Every member of an archive, as names and contents in list order.
std::vector<std::pair<std::string, std::string>> contents(const fs::path& path) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& name : archive_names(path)) {
        std::string content;
        EXPECT_TRUE(read_member(path, name, &content)) << name;
        out.emplace_back(name, content);
    }
    return out;
}

// Shared out over threads, the job does to the byte and to the call what it does on one: the same
// files, the same log and the same sink calls in the same order, on the job's thread; on the
// sample as it is, and with rebuilt members whose sources fail in each way (members rebuilt
// ahead meet those failures off the job's thread, and must list them in the walk's order).
TEST_F(PatchJob, ThreadsChangeNothingTheJobShows) {
    const uint32_t configured = threads_count();
    const uint32_t last = archive_patch_count - 1;
    const std::string mismatched = archive_patches[1].name, undecodable = archive_patches[3].name,
                      final_member = archive_patches[last].name;
    const struct {
        const char* why;
        std::function<void()> damage;
        int result;
    } cases[] = {
        {"the sample", [] {}, 0},
        {"sources damaged: another byte, a stream cut short, the last member's",
         [&] {
             auto flip = [](std::string* s) { (*s)[s->size() / 2] ^= 0x21; };
             ASSERT_TRUE(change_stored("orvex2.dat", mismatched, flip));
             std::string content;
             ASSERT_TRUE(read_member("orvex2.dat", undecodable, &content));
             std::string half = lzss_of(content.substr(0, content.size() / 2));
             ASSERT_TRUE(change_stored("orvex2.dat", undecodable, [&](std::string* s) {
                 ASSERT_LT(half.size(), s->size()) << "stored plain";
                 s->replace(0, half.size(), half);
             }));
             ASSERT_TRUE(change_stored("orvex2.dat", final_member, flip));
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        c.damage();
        threads_set_count(1);
        EXPECT_EQ(run(), c.result) << log_written;
        const std::string serial_log = log_written;
        const std::vector<Event> serial_events = recorder.events;
        std::map<std::string, std::string> serial_outputs;
        for (const char* name : output_files)
            serial_outputs[name] = read_file(name);

        for (uint32_t threads : {2u, THREADS_MAX}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            threads_set_count(threads);
            EXPECT_EQ(run(), c.result);
            EXPECT_EQ(log_written, serial_log);
            EXPECT_TRUE(same_events(recorder.events, serial_events)) << "the sink's calls differ";
            for (const char* name : output_files)
                EXPECT_TRUE(read_file(name) == serial_outputs[name]) << name << " differs";
        }
    }
    threads_set_count(configured);
}

// Faults that only the output checks see: a copied member damaged or repacked, a rebuilt file
// or member that the payload makes wrong, a source that passes its 24-bit checksum but is
// another file, the font decoded wrong. Each row is listed once, under its pass's heading, and
// no run that leaves a wrong output says "Patch successful!".
TEST_F(PatchJob, OutputsThatFailTheirChecksAreListed) {
    const std::string heading_dat = "Error patching file(s) in orvex2.dat:\n";
    const std::string damaged = copied_member(0), cut = copied_member(1),
                      repacked = copied_member(2);
    const uint32_t row = archive_patch_count / 2;
    const std::string rebuilt = archive_patches[row].name;
    ASSERT_FALSE(damaged.empty() || cut.empty() || repacked.empty());
    const auto all = contents(translated_dir() / "orvex2e.dat");

    const std::vector<BrokenFolder> cases = {
        {"a copied member with one stored byte changed",
         [&] {
             ASSERT_TRUE(change_stored("orvex2.dat", damaged,
                                       [](std::string* s) { (*s)[s->size() / 2] ^= 0x21; }));
         },
         "",
         heading_dat + damaged + "\n",
         "",
         1,
         {"tuner_e.exe", "orvex2e.exe", "Varnisk.ttf"},
         [&] {
             // Still copied, so that the new archive is complete.
             EXPECT_EQ(archive_names("orvex2e.dat"), archive_names("orvex2.dat"));
         }},
        {"a copied member cut short",
         [&] {
             std::string content;
             ASSERT_TRUE(read_member("orvex2.dat", cut, &content));
             std::string half = lzss_of(content.substr(0, content.size() / 2));
             ASSERT_TRUE(change_stored("orvex2.dat", cut, [&](std::string* s) {
                 ASSERT_LT(half.size(), s->size()) << "stored plain";
                 s->replace(0, half.size(), half);
             }));
             ASSERT_FALSE(read_member("orvex2.dat", cut, &content));
         },
         "",
         heading_dat + cut + "\n",
         "",
         1,
         {"tuner_e.exe", "orvex2e.exe", "Varnisk.ttf"},
         [&] { EXPECT_EQ(archive_names("orvex2e.dat"), archive_names("orvex2.dat")); }},
        // The decoder stops once it has the member's size, so the bytes of the end marker can
        // be anything: other stored bytes, the same content, as after a repack by another tool.
        {"a copied member whose stored bytes differ but whose content is right",
         [&] {
             ASSERT_TRUE(
                 change_stored("orvex2.dat", repacked, [](std::string* s) { s->back() ^= 0x7f; }));
             std::string content, original;
             ASSERT_TRUE(read_member("orvex2.dat", repacked, &content));
             ASSERT_TRUE(read_member(original_dir() / "orvex2.dat", repacked, &original));
             ASSERT_TRUE(content == original);
         },
         "",
         "",
         "",
         0,
         {"tuner_e.exe", "orvex2e.exe", "Varnisk.ttf"},
         [&] { EXPECT_TRUE(contents("orvex2e.dat") == all); }},
        {"a rebuilt member that the payload makes wrong",
         [&] {
             uint32_t wrong = archive_output_crcs[row] ^ 1;
             ASSERT_TRUE(payload_poke(&archive_output_crcs[row], &wrong, sizeof wrong));
             ASSERT_TRUE(payload_reseal());
         },
         "",
         heading_dat + rebuilt + "\n",
         "",
         1,
         {"tuner_e.exe", "orvex2e.exe", "Varnisk.ttf"},
         [&] {
             // The member as it was, not wrong bytes; every member in its place.
             std::string in_source, in_output;
             ASSERT_TRUE(read_member("orvex2.dat", rebuilt, &in_source));
             ASSERT_TRUE(read_member("orvex2e.dat", rebuilt, &in_output));
             EXPECT_TRUE(in_output == in_source);
             EXPECT_EQ(archive_names("orvex2e.dat"), archive_names("orvex2.dat"));
         }},
        {"a rebuilt executable that the payload makes wrong",
         [] {
             uint32_t wrong = external_output_crcs[1] ^ 0x80000000u;
             ASSERT_TRUE(payload_poke(&external_output_crcs[1], &wrong, sizeof wrong));
             ASSERT_TRUE(payload_reseal());
         },
         "Error patching file(s):\norvex2.exe\n",
         "",
         "",
         1,
         {"tuner_e.exe", "orvex2e.dat", "Varnisk.ttf"},
         [] { EXPECT_TRUE(read_file("orvex2e.exe") == read_file("orvex2.exe")); }},
        {"tuner.exe another file with the same size and source checksum",
         collide_with_source_checksum,
         "Error patching file(s):\ntuner.exe\n",
         "",
         "",
         1,
         {"orvex2e.exe", "orvex2e.dat", "Varnisk.ttf"},
         [] { EXPECT_TRUE(read_file("tuner_e.exe") == read_file("tuner.exe")); }},
        {"the font decoded wrong",
         [] {
             const uint8_t* at = embedded_files[0].data + embedded_files[0].stored_size / 2;
             uint8_t wrong = *at ^ 0x04;
             ASSERT_TRUE(payload_poke(at, &wrong, 1));
             ASSERT_TRUE(payload_reseal());
         },
         "",
         "",
         "Error extracting file(s):\nVarnisk.ttf\n",
         1,
         {"tuner_e.exe", "orvex2e.exe", "orvex2e.dat"},
         // Listed and left as written.
         [] { EXPECT_TRUE(fs::is_regular_file("Varnisk.ttf")); }},
    };
    for (const BrokenFolder& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        c.set_up();
        if (::testing::Test::HasFatalFailure()) return;
        auto before = game_digests();

        int result = run();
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

// stored, an LZSS stream of content, with every match that has an older candidate of the same
// bytes within the window pointed at the oldest such: the same content and the same length,
// but not the encoder's own stream. The number of matches moved in *moved.
std::string older_matches(const std::string& stored, const std::string& content, int* moved) {
    constexpr uint32_t reach = LZSS_WINDOW - 18;
    std::string out = stored;
    auto* bits = reinterpret_cast<uint8_t*>(out.data());
    uint64_t bit = 0;
    auto take = [&](int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; i++, bit++)
            v = v << 1 | (bits[bit >> 3] >> (7 - (bit & 7)) & 1);
        return v;
    };
    auto put = [&](uint64_t at, int n, uint32_t v) {
        for (int i = n - 1; i >= 0; i--, at++) {
            const auto mask = static_cast<uint8_t>(0x80u >> (at & 7));
            bits[at >> 3] =
                static_cast<uint8_t>((v >> i & 1) ? bits[at >> 3] | mask : bits[at >> 3] & ~mask);
        }
    };
    *moved = 0;
    for (uint32_t p = 0; p < content.size();) {
        if (take(1) == 1) {
            take(8);
            p++;
            continue;
        }
        const uint64_t at = bit;
        const uint32_t position = take(13), length = take(4) + 3;
        const uint32_t distance = (p + 1 - position) & (LZSS_WINDOW - 1);
        for (uint32_t d = std::min(p, reach); d > distance; d--) {
            if (((p + 1 - d) & (LZSS_WINDOW - 1)) == 0) continue;
            if (content.compare(p - d, length, content, p, length) != 0) continue;
            put(at, 13, (p + 1 - d) & (LZSS_WINDOW - 1));
            ++*moved;
            break;
        }
        p += length;
    }
    return out;
}

// A rebuilt member whose source was stored by another encoder (the same content, other
// tokens): the payload proved the reuse of the tokens it was built with, not of these, so the
// job encodes the member as it does without them and writes the translation's bytes.
TEST_F(PatchJob, SourceStoredByAnotherEncoderGivesTheSameArchive) {
    uint32_t row = 0;
    while (row < archive_patch_count &&
           (archive_token_reuse[row] == 0 || archive_patches[row].target_size > (1u << 20)))
        row++;
    ASSERT_LT(row, archive_patch_count) << "no small member takes its source's tokens";
    const std::string name = archive_patches[row].name;
    std::string content;
    ASSERT_TRUE(read_member("orvex2.dat", name, &content));
    int moved = 0;
    ASSERT_TRUE(change_stored("orvex2.dat", name,
                              [&](std::string* s) { *s = older_matches(*s, content, &moved); }));
    ASSERT_GT(moved, 100) << name;
    std::string changed;
    ASSERT_TRUE(read_member("orvex2.dat", name, &changed));
    ASSERT_TRUE(changed == content);

    EXPECT_EQ(run(), 0);
    EXPECT_EQ(log_written, job_log("", "", "") + "Patch successful!\n");
    for (const char* output : {"tuner_e.exe", "orvex2e.exe", "orvex2e.dat", "Varnisk.ttf"})
        expect_same_as_translated(output);
}

// One byte of the built-in payload changed in the program, as a bad download or a bad sector
// would change it, at places of every kind: the job refuses before it writes anything.
TEST_F(PatchJob, DamagedPayloadWritesNothing) {
    const PatchRecord& member = archive_patches[archive_patch_count / 2];
    struct Place {
        const char* what;
        const void* at;
        uint8_t flip;
    };
    const Place places[] = {
        {"a byte of a member's delta", member.delta + member.delta_size / 2, 0x01},
        {"a byte of an executable's delta", external_patches[1].delta + 7, 0x80},
        {"a byte of the font's stream", embedded_files[0].data + 1000, 0x10},
        {"a member's target size", &member.target_size, 0x01},
        {"a source checksum", &external_patches[0].source_checksum, 0x02},
        {"a rebuilt member's name", member.name, 0x20},
        {"an output CRC-32", &archive_output_crcs[3], 0x40},
        {"a copied member's stored CRC-32", &archive_members[archive_member_count - 1].stored_crc,
         0x08},
        {"the count word of the archive table", &archive_patch_count, 0x01},
        {"the seal itself", &payload_seal.checksum, 0x01},
    };
    const std::string expected_log = std::string(PATCH_DAMAGED_TEXT) + banner_shown +
                                     std::to_string(PATCH_OUTPUT_FILES) + " file(s) affected.\n";
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        TearDown();
        SetUp();
        uint8_t changed = *static_cast<const uint8_t*>(place.at) ^ place.flip;
        ASSERT_TRUE(payload_poke(place.at, &changed, 1));
        auto before = game_digests();

        EXPECT_EQ(run(), 1);
        EXPECT_EQ(log_written, expected_log);
        ASSERT_EQ(recorder.events.size(), 1u);
        EXPECT_EQ(statuses(recorder), std::vector<std::string>{"Done"});
        for (const char* name : output_files)
            EXPECT_FALSE(fs::exists(name)) << name;
        EXPECT_EQ(game_digests(), before);
    }
}

} // namespace
