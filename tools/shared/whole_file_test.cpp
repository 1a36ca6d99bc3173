// Reading a file whole: what stands at the name decides before anything is opened (a pipe
// would block a reader for ever), the limit is inclusive, and a read hands back exactly the
// file, also when it is empty; a file mapped shows the same bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "stream/alloc.h"
#include "tools/shared/whole_file.h"

namespace fs = std::filesystem;

namespace {

TEST(WholeFile, WhatStandsAtTheNameAndTheLimit) {
    fs::path dir = fs::temp_directory_path() / ("whole-file-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "folder");
    std::ofstream(dir / "five", std::ios::binary).write("a\nb\0c", 5);
    std::ofstream{dir / "empty", std::ios::binary}.close();
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_symlink("loop", dir / "loop");
    struct Case {
        const char* name;
        uint64_t limit;
        WholeFileResult result;
        const char* bytes;
        uint32_t size;
    } cases[] = {
        {"five", 5, WHOLE_FILE_OK, "a\nb\0c", 5},
        {"five", 4, WHOLE_FILE_TOO_LARGE, "", 0},
        {"five", uint64_t{1} << 40, WHOLE_FILE_OK, "a\nb\0c", 5},
        {"empty", 0, WHOLE_FILE_OK, "", 0},
        {"absent", 100, WHOLE_FILE_MISSING, "", 0},
        {"absent/below", 100, WHOLE_FILE_MISSING, "", 0},
        {"folder", 100, WHOLE_FILE_FOLDER, "", 0},
        {"pipe", 100, WHOLE_FILE_NOT_A_FILE, "", 0},
        {"loop", 100, WHOLE_FILE_UNREADABLE, "", 0},
    };
    for (const Case& c : cases) {
        std::string path = (dir / c.name).string();
        WholeFile file;
        EXPECT_EQ(whole_file_read(path.c_str(), c.limit, &file), c.result) << c.name;
        EXPECT_EQ(file.size, c.size) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(file.data), file.size),
                  std::string(c.bytes, c.size))
            << c.name;
        alloc_free(file.data);
        Bytes bytes = {1, 2, 3};
        EXPECT_EQ(whole_file_read(path.c_str(), c.limit, &bytes), c.result) << c.name;
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string(c.bytes, c.size)) << c.name;
        EXPECT_EQ(whole_file_problem(c.result) == nullptr, c.result == WHOLE_FILE_OK) << c.name;
        MappedFile mapped = {reinterpret_cast<const uint8_t*>("x"), 1};
        EXPECT_EQ(whole_file_map(path.c_str(), c.limit, &mapped), c.result) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped.data), mapped.size),
                  std::string(c.bytes, c.size))
            << c.name;
        whole_file_unmap(&mapped);
        EXPECT_EQ(mapped.data, nullptr) << c.name;
    }
    fs::remove_all(dir);
}

// A file that grew or shrank after its size was learned is not taken for the size given.
TEST(WholeFile, AFileOfAnotherSizeThanGivenIsUnreadable) {
    std::string path =
        (fs::temp_directory_path() / ("whole-file-size-" + std::to_string(getpid()))).string();
    std::ofstream(path, std::ios::binary) << "four";
    uint8_t buffer[8];
    EXPECT_EQ(whole_file_read_into(path.c_str(), buffer, 4), WHOLE_FILE_OK);
    EXPECT_EQ(whole_file_read_into(path.c_str(), buffer, 3), WHOLE_FILE_UNREADABLE);
    EXPECT_EQ(whole_file_read_into(path.c_str(), buffer, 5), WHOLE_FILE_UNREADABLE);
    std::remove(path.c_str());
}

} // namespace
