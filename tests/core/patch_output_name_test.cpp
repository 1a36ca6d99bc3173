// patch_output_name: where the new file's "_e" or "e" goes, and which one it is.
#include <gtest/gtest.h>

#include <string>

#include "patch/game_layout.h"
#include "patch/patch_job.h"
#include "stream/alloc.h"
#include "tests/support/tracking_alloc.h"

namespace {
TEST(PatchOutputName, InsertsBeforeTheFirstDot) {
    const struct {
        const char* name;
        const char* expected;
        const char* why;
    } cases[] = {
        {"tuner.exe", "tuner_e.exe", "r lies in b..y"},
        {"orvex2.exe", "orvex2e.exe", "a digit gets the plain e"},
        {"readme", "readme_e", "no dot: insertion at the end"},
        {"docs.tar.gz", "docs_e.tar.gz", "only the first dot counts"},
        {"data.tar.gz", "datae.tar.gz", "a before the first dot: the plain e"},
        {"quiz.exe", "quize.exe", "z lies outside the range"},
        {"setupa.exe", "setupae.exe", "so does a"},
        {"setupb.exe", "setupb_e.exe", "b is the range's first letter"},
        {"setupy.exe", "setupy_e.exe", "y is its last"},
        {"SETUP.EXE", "SETUPe.EXE", "upper case gets the plain e"},
        {"caf\xe9.exe",
         "caf\xe9"
         "e.exe",
         "a byte above 0x7f gets the plain e"},
        {"x", "x_e", "a single letter"},
        {".hidden", "e.hidden", "nothing before the dot"},
        {"", "e", "the empty name"},
    };
    for (const auto& c : cases) {
        char* result = patch_output_name(c.name);
        ASSERT_NE(result, nullptr) << c.name;
        EXPECT_EQ(std::string(result), c.expected) << c.name << ": " << c.why;
        alloc_free(result);
    }
}

// The layout names each new file for the tools and the kit; the job derives a rebuilt file's
// name at run time. A layout that disagreed would send the kit to compare the wrong file.
TEST(PatchOutputName, AgreesWithTheGameLayout) {
    for (const GameFile& file : GAME_FILES) {
        if (file.kind != GAME_FILE_REBUILT) continue;
        char* result = patch_output_name(file.source);
        ASSERT_NE(result, nullptr) << file.source;
        EXPECT_STREQ(result, file.output) << file.source;
        alloc_free(result);
    }
}

TEST(PatchOutputName, NullWhenMemoryRunsOut) {
    tracking_fail_at(1);
    EXPECT_EQ(patch_output_name("tuner.exe"), nullptr);
}
} // namespace
