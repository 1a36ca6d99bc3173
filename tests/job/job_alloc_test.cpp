// The whole job on the full sample with its Nth allocation failing, once or from then on: the
// job reports the loss (result 1, the banner and the count line at the end of the log), leaks
// nothing and leaves the game's files as they were. The log is a stream that takes nothing
// from the allocation layer, so that it is no victim of the failures itself.
//
// N steps through the job's allocations with a stride that keeps the test quick
// (a twenty-fifth of them; QM_ALLOC_STRIDE=K sets it). The full sweep, every N in both modes, is
//   QM_ALLOC_STRIDE=1 build/native/tests/job_tests --gtest_filter='JobAllocation.*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "patch/patch_job.h"
#include "tests/job/job_fixture.h"
#include "tests/support/tracking_alloc.h"

namespace {
using namespace jobtest;

const char test_banner[] = "Oops: %s\n";
const char banner_shown[] = "Oops: Error patching/extracting file(s).\n";

uint32_t append_to_text(const void* buffer, uint32_t size, uint32_t count, void* impl) {
    static_cast<std::string*>(impl)->append(static_cast<const char*>(buffer),
                                            static_cast<size_t>(size) * count);
    return count;
}

const StreamOps text_log_ops = {.write = append_to_text};

class JobAllocation : public ScratchGame {
  protected:
    // One run of the job with allocation n failing (0: none); the log it wrote.
    int run(long n, bool sticky, std::string* log_text) {
        log_text->clear();
        Stream log = {&text_log_ops, log_text};
        RecordingSink recorder;
        recording_sink_init(&recorder);
        tracking_reset();
        tracking_fail_at(n, sticky);
        int result = run_patch_job(&log, test_banner, &recorder.sink);
        calls = tracking.calls;
        EXPECT_EQ(tracking.live, 0) << "blocks left live";
        EXPECT_EQ(tracking.bad_frees, 0);
        tracking_reset();
        return result;
    }

    std::map<std::string, std::string> game_bytes() {
        std::map<std::string, std::string> bytes;
        for (const char* name : game_files)
            bytes[name] = read_file(name);
        return bytes;
    }

    long calls = 0;
};

long stride_for(long used) {
    if (const char* text = std::getenv("QM_ALLOC_STRIDE")) {
        long stride = std::atol(text);
        if (stride > 0) return stride;
    }
    return used / 25 > 1 ? used / 25 : 1;
}

// "... Oops: <message>\n<count> file(s) affected.\n" with a count of at least one.
bool ends_with_summary(const std::string& log) {
    size_t banner = log.rfind(banner_shown);
    if (banner == std::string::npos) return false;
    std::string tail = log.substr(banner + sizeof banner_shown - 1);
    const std::string suffix = " file(s) affected.\n";
    if (tail.size() <= suffix.size() ||
        tail.compare(tail.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    std::string count = tail.substr(0, tail.size() - suffix.size());
    return count.find_first_not_of("0123456789") == std::string::npos &&
           std::atol(count.c_str()) > 0;
}

TEST_F(JobAllocation, EveryFailureIsReportedWithItsSummary) {
    const auto before = game_bytes();
    std::string log;
    ASSERT_EQ(run(0, false, &log), 0) << log;
    const long used = calls;
    ASSERT_GT(used, 0);
    const long stride = stride_for(used);
    std::printf("the job makes %ld allocations; failing every %ld%s\n", used, stride,
                stride == 1 ? " (the full sweep)" : "");

    // The last allocation always takes its turn: a failure there is the easiest to lose.
    std::vector<long> points;
    for (long n = 1; n < used; n += stride)
        points.push_back(n);
    points.push_back(used);
    for (bool sticky : {false, true}) {
        for (long n : points) {
            SCOPED_TRACE(std::string(sticky ? "from allocation " : "allocation ") +
                         std::to_string(n) + " on failing");
            EXPECT_EQ(run(n, sticky, &log), 1) << log;
            EXPECT_GE(calls, n) << "the failure was never met";
            EXPECT_TRUE(ends_with_summary(log)) << log;
            EXPECT_EQ(log.find("Patch successful!"), std::string::npos) << log;
            if (::testing::Test::HasFailure()) return;
        }
    }
    EXPECT_TRUE(game_bytes() == before) << "a game file changed";
}
} // namespace
