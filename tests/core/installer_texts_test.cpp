// The installer's fixed texts: the failure banner's form as a format, and the about text's.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/installer_texts.h"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the text must end with a line feed";
    return lines;
}

} // namespace

TEST(FailureBanner, FormatsToTheArtAndTheMessage) {
    const char* message = "Error patching/extracting file(s).";
    char out[4096];
    int length = snprintf(out, sizeof out, failure_banner, message);
    ASSERT_GT(length, 0);
    ASSERT_LT(length, static_cast<int>(sizeof out));
    std::vector<std::string> lines = lines_of(out);
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[14], std::string("Oops: ") + message);
    for (size_t i = 0; i < 14; i++) {
        SCOPED_TRACE(i + 1);
        EXPECT_LE(lines[i].size(), 98u);
        EXPECT_EQ(lines[i].find("%%"), std::string::npos);
    }
    // The two percent signs of the art come out single, with what follows them unchanged.
    EXPECT_NE(lines[6].find("%;"), std::string::npos);
    EXPECT_NE(lines[8].find("%'"), std::string::npos);
    size_t percents = 0;
    for (char c : std::string(out))
        percents += c == '%';
    EXPECT_EQ(percents, 2u);

    // Everything but the doubled signs and the "%s" prints exactly as stored.
    std::string stored = failure_banner, expected;
    for (size_t i = 0; i < stored.size(); i++) {
        if (stored.compare(i, 2, "%%") == 0) {
            expected += '%';
            i++;
        } else if (stored.compare(i, 2, "%s") == 0) {
            expected += message;
            i++;
        } else {
            ASSERT_NE(stored[i], '%') << "a lone percent sign at " << i;
            expected += stored[i];
        }
    }
    EXPECT_EQ(std::string(out), expected);
}

TEST(AboutText, TitleCreditsAndBlankLines) {
    std::vector<std::string> lines = lines_of(about_text);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "Quillmoor English Patch v1.1a for v1.00a");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[10], "");
    for (size_t i = 2; i < 10; i++) {
        SCOPED_TRACE(lines[i]);
        size_t colon = lines[i].find(": ");
        ASSERT_NE(colon, std::string::npos);
        EXPECT_GT(colon, 0u);                  // a role
        EXPECT_GT(lines[i].size(), colon + 2); // and names
    }
}
