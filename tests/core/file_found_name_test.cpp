// Names found whatever their letter case (file_names_any_case), as the console program finds a
// game copied from Windows: the POSIX lookup, and the callers that read or compare through it.
// Windows finds names in any case by itself, so there is nothing of ours to test there.
#if !defined(_WIN32)
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "stream/file_stream.h"
#include "stream/file_system.h"

namespace {
namespace fs = std::filesystem;

// A scratch folder as the current directory, with names in several cases; the switch is turned
// off again whatever the test did.
class FileFoundName : public ::testing::Test {
  protected:
    void SetUp() override {
        saved = fs::current_path();
        folder = fs::temp_directory_path() /
                 ("qm-found-name-" + std::to_string(static_cast<long>(getpid())));
        fs::remove_all(folder);
        fs::create_directories(folder / "Sub");
        fs::current_path(folder);
        for (const char* name : {"TUNER.EXE", "Orvex2.Dat", "same.txt", "X.BIN", "x.Bin",
                                 "Sub/ORVEX2.EXE", "\xC3\x89T\xC3\x89.TXT"})
            std::ofstream(name) << name;
    }
    void TearDown() override {
        file_names_any_case(false);
        fs::current_path(saved);
        fs::remove_all(folder);
    }
    std::string found(const char* path) {
        char buffer[FILE_NAME_ROOM];
        return file_found_name(path, buffer, sizeof buffer);
    }
    fs::path saved, folder;
};

TEST_F(FileFoundName, FindsTheLastPartInAnyAsciiCase) {
    struct Case {
        const char* path;
        const char* expected;
        const char* why;
    } cases[] = {
        {"tuner.exe", "TUNER.EXE", "upper-case name from a CD"},
        {"orvex2.dat", "Orvex2.Dat", "mixed case"},
        {"same.txt", "same.txt", "an exact name is taken as it is"},
        {"x.bin", "X.BIN", "several matches: the least in byte order"},
        {"Sub/orvex2.exe", "Sub/ORVEX2.EXE", "the folders on the way are taken as named"},
        {"sub/orvex2.exe", "sub/orvex2.exe", "a folder in another case is not looked for"},
        {"\xC3\xA9t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.txt", "only ASCII letters are folded"},
        {"tuner.ex", "tuner.ex", "no match: the name is left"},
        {"tuner.exe.bak", "tuner.exe.bak", "a longer name is no match"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(found(c.path), c.path) << "switched off: " << c.why;
    file_names_any_case(true);
    for (const Case& c : cases)
        EXPECT_EQ(found(c.path), c.expected) << c.why;

    // A result that would not fit leaves the name.
    char small[6];
    EXPECT_STREQ(file_found_name("tuner.exe", small, sizeof small), "tuner.exe");
}

TEST_F(FileFoundName, ReadingAndComparingFindTheFileNewFilesKeepTheirName) {
    EXPECT_EQ(file_stream_open("tuner.exe", "rb"), nullptr);
    EXPECT_FALSE(file_same("tuner.exe", "TUNER.EXE"));

    file_names_any_case(true);
    Stream* read = file_stream_open("tuner.exe", "rb");
    ASSERT_NE(read, nullptr);
    char text[16] = {};
    EXPECT_EQ(stream_read(text, 1, sizeof text - 1, read), 9u);
    EXPECT_STREQ(text, "TUNER.EXE");
    stream_close(read);
    EXPECT_TRUE(file_same("tuner.exe", "TUNER.EXE"));
    EXPECT_FALSE(file_same("tuner.exe", "orvex2.dat"));

    // Writing creates the name given, beside the file of another case.
    Stream* written = file_stream_open("tuner.exe", "wb");
    ASSERT_NE(written, nullptr);
    stream_close(written);
    EXPECT_TRUE(fs::exists("tuner.exe"));
    EXPECT_EQ(fs::file_size("TUNER.EXE"), 9u);
}
} // namespace
#endif
