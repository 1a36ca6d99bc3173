// The whole job with one write of one output failing in the C library while the file's close
// still succeeds: the first, a middle and the last write call of each output, once and from
// then on. Every such run lists the output under its pass's heading and ends with the banner,
// never with "Patch successful!", and the other outputs are written whole all the same.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "patch/patch_job.h"
#include "tests/job/job_fixture.h"
#include "tests/job/write_fault.h"

namespace {
using namespace jobtest;

const char test_banner[] = "Oops: %s\n";
const std::string heading_dat = "Error patching file(s) in orvex2.dat:\n";

std::string job_log(const std::string& external, const std::string& archive,
                    const std::string& extract) {
    return "Patching external files...\n" + external + "Patching DAT file...\n" + archive +
           "Extracting files...\n" + extract;
}

// What the job lists when write calls of an output fail: the call numbered failing, or every
// call from it on. The count of files affected is stored in count.
struct Output {
    const char* name;
    std::string (*listed)(uint32_t failing, bool from_then_on, uint32_t calls,
                          const std::vector<std::string>& members, int* count);
};

std::string one_file(const std::string& external, const std::string& extract, int* count) {
    *count = 1;
    return job_log(external, "", extract);
}

// The new archive gets one write per member, in list order (its file is unbuffered, and each
// commit or copy is one write), then one for the entry list and one for the header. A member
// whose write fails is listed by name; the list or the header fails the finalizing.
std::string archive_listed(uint32_t failing, bool from_then_on, uint32_t calls,
                           const std::vector<std::string>& members, int* count) {
    auto fails = [&](uint32_t call) { return call == failing || (from_then_on && call > failing); };
    std::string lines;
    *count = 0;
    for (uint32_t i = 0; i < members.size(); ++i) {
        if (!fails(i + 1)) continue;
        lines += members[i] + "\n";
        ++*count;
    }
    std::string archive = lines.empty() ? "" : heading_dat + lines;
    if (fails(calls - 1) || fails(calls)) {
        archive += "Error finalizing DAT file.\n";
        ++*count;
    }
    return job_log("", archive, "");
}

const Output outputs[] = {
    {"tuner_e.exe",
     [](uint32_t, bool, uint32_t, const std::vector<std::string>&, int* count) {
         return one_file("Error patching file(s):\ntuner.exe\n", "", count);
     }},
    {"orvex2e.exe",
     [](uint32_t, bool, uint32_t, const std::vector<std::string>&, int* count) {
         return one_file("Error patching file(s):\norvex2.exe\n", "", count);
     }},
    {"orvex2e.dat", archive_listed},
    {"Varnisk.ttf",
     [](uint32_t, bool, uint32_t, const std::vector<std::string>&, int* count) {
         return one_file("", "Error extracting file(s):\nVarnisk.ttf\n", count);
     }},
};

class WriteFaults : public ScratchGame {
  protected:
    // Runs the job with the writes to name failing as fault says; the log it wrote.
    int run(const char* name, uint32_t failing, bool from_then_on, std::string* text) {
        RecordingSink recorder;
        recording_sink_init(&recorder);
        Stream* log = log_open();
        EXPECT_NE(log, nullptr);
        write_fault = {.name = name, .failing = failing, .from_then_on = from_then_on};
        int result = run_patch_job(log, test_banner, &recorder.sink);
        calls = write_fault.calls;
        write_fault = {};
        *text = log_text(log);
        stream_close(log);
        return result;
    }
    uint32_t calls = 0;
};

TEST_F(WriteFaults, EveryOutputThatLostAWriteIsListed) {
    const std::vector<std::string> members = archive_names("orvex2.dat");
    ASSERT_FALSE(members.empty());
    for (const Output& output : outputs) {
        SCOPED_TRACE(output.name);
        std::string log;
        ASSERT_EQ(run(output.name, 0, false, &log), 0) << log;
        ASSERT_EQ(log, job_log("", "", "") + "Patch successful!\n");
        const uint32_t clean_calls = calls;
        ASSERT_GT(clean_calls, 0u) << "no write was counted";
        if (output.listed == archive_listed) {
            ASSERT_EQ(clean_calls, members.size() + 2) << "one write per member, list, header";
        }
        for (uint32_t failing : std::set<uint32_t>{1, (clean_calls + 1) / 2, clean_calls}) {
            for (bool from_then_on : {false, true}) {
                SCOPED_TRACE(std::string(from_then_on ? "from write " : "write ") +
                             std::to_string(failing) + " of " + std::to_string(clean_calls) +
                             " on failing");
                TearDown();
                SetUp();
                int count = 0;
                std::string expected =
                    output.listed(failing, from_then_on, clean_calls, members, &count);
                EXPECT_EQ(run(output.name, failing, from_then_on, &log), 1);
                EXPECT_GE(calls, failing) << "the failing write was never made";
                EXPECT_EQ(log, expected + "Oops: Error patching/extracting file(s).\n" +
                                   std::to_string(count) + " file(s) affected.\n");
                for (const char* other : output_files) {
                    if (std::string(other) == output.name) continue;
                    EXPECT_TRUE(read_file(other) == read_file(translated_dir() / other))
                        << other << " differs from the translated game's";
                }
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}
} // namespace
