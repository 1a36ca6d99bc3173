// Output sent to the null device or to a file is no terminal, so the console program draws no
// bar there. (Under Wine the runtime takes the null device for a terminal.)
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tools/console/console_terminal.h"

namespace {

TEST(ConsoleTerminal, NeitherTheNullDeviceNorAFileIsOne) {
#if defined(_WIN32)
    const char* null_device = "NUL";
#else
    const char* null_device = "/dev/null";
#endif
    std::string file = testing::TempDir() + "console_terminal_test.txt";
    for (const char* name : {null_device, file.c_str()}) {
        SCOPED_TRACE(name);
        FILE* stream = fopen(name, "w");
        ASSERT_NE(stream, nullptr);
        EXPECT_FALSE(console_is_terminal(stream));
        fclose(stream);
    }
    remove(file.c_str());
}

} // namespace
