// Each pass with its Nth allocation failing, for every N: nothing leaks, and a pass that
// reports no failure has really written its files whole.
#include <gtest/gtest.h>

#include <algorithm>

#include "patch/patch_job.h"
#include "patch/patch_lookup.h"
#include "patch/payload/payload.h"
#include "tests/job/job_fixture.h"
#include "tests/support/tracking_alloc.h"

namespace {
using namespace jobtest;

class PassAllocation : public ScratchGame {};

// Runs check with the allocator neither failing nor counting, so that what a test reads back
// does not take the injected failure meant for the pass.
template <typename Check> void unobserved(Check check) {
    long calls = tracking.calls;
    long fail_at = tracking.fail_at;
    tracking.fail_at = 0;
    check();
    tracking.calls = calls;
    tracking.fail_at = fail_at;
}

TEST_F(PassAllocation, ExternalFiles) {
    long used = alloc_sweep([] {
        RecordingSink recorder;
        recording_sink_init(&recorder);
        Stream* log = log_open();
        if (log == nullptr) return false;
        int failures = patch_external_files(log, &recorder.sink);
        std::string text = log_text(log);
        stream_close(log);
        if (failures == 0) {
            for (const char* name : {"tuner_e.exe", "orvex2e.exe"}) {
                EXPECT_TRUE(read_file(name) == read_file(translated_dir() / name))
                    << name << " is not whole, yet no failure was reported";
            }
        }
        return failures == 0 && text.empty();
    });
    EXPECT_GT(used, 0);
}

TEST_F(PassAllocation, EmbeddedFiles) {
    // The decoder's own window is one of the allocations: without it nothing is decoded, and
    // the empty file must not pass for a written one.
    long used = alloc_sweep([] {
        RecordingSink recorder;
        recording_sink_init(&recorder);
        Stream* log = log_open();
        if (log == nullptr) return false;
        int failures = extract_embedded_files(log, &recorder.sink);
        std::string text = log_text(log);
        stream_close(log);
        if (failures == 0) {
            EXPECT_TRUE(read_file("Varnisk.ttf") == read_file(translated_dir() / "Varnisk.ttf"))
                << "Varnisk.ttf is not whole, yet no failure was reported";
        }
        return failures == 0 && text == "Extracting files...\n";
    });
    EXPECT_GT(used, 0);
}

TEST_F(PassAllocation, Archive) {
    // A small archive keeps the sweep quick: one member copied and the smallest table member
    // rebuilt; every other table row is reported missing.
    const std::vector<std::string> names = archive_names("orvex2.dat");
    const int rows = static_cast<int>(archive_patch_count);
    std::string copied, patched;
    uint32_t smallest = UINT32_MAX;
    for (const std::string& name : names) {
        const PatchRecord* record = patch_lookup(archive_patches, rows, name.c_str());
        if (record == nullptr && copied.empty()) copied = name;
        if (record != nullptr && record->source_size + record->target_size < smallest) {
            smallest = record->source_size + record->target_size;
            patched = name;
        }
    }
    ASSERT_FALSE(copied.empty());
    ASSERT_FALSE(patched.empty());
    std::vector<std::string> dropped, kept;
    for (const std::string& name : names)
        (name == copied || name == patched ? kept : dropped).push_back(name);
    ASSERT_TRUE(rewrite_archive(original_dir() / "orvex2.dat", "orvex2.dat", "", dropped));

    std::string expected_log = "Patching DAT file...\nError patching file(s) in orvex2.dat:\n";
    for (int row = 0; row < rows; ++row)
        if (archive_patches[row].name != patched)
            expected_log += std::string(archive_patches[row].name) + " (missing)\n";
    std::string patched_target;
    ASSERT_TRUE(read_member(translated_dir() / "orvex2e.dat", patched, &patched_target));

    long used = alloc_sweep([&] {
        RecordingSink recorder;
        recording_sink_init(&recorder);
        Stream* log = log_open();
        if (log == nullptr) return false;
        int failures = patch_archive(log, &recorder.sink);
        std::string text = log_text(log);
        stream_close(log);
        bool clean = failures == rows - 1 && text == expected_log;
        if (clean) {
            unobserved([&] {
                std::string content;
                EXPECT_EQ(archive_names("orvex2e.dat"), kept);
                EXPECT_TRUE(read_member("orvex2e.dat", patched, &content) &&
                            content == patched_target)
                    << patched << " is not rebuilt, yet no failure was reported";
            });
        }
        return clean;
    });
    EXPECT_GT(used, 0);
}
} // namespace
