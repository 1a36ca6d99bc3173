// SHA-256 against the standard's examples and against coreutils' sha256sum at every length
// around the padding's block boundaries, fed whole and in uneven pieces.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "patch/payload/sha256.h"

namespace {

// Digests are turned into lowercase hex so that they compare as text with the listed examples and
// with sha256sum's output. Both tests drive the begin, feed and end calls through in_pieces, where
// the piece size decides how the input is split; the one-call sha256 is checked against the listed
// examples.
std::string hex(const uint8_t digest[SHA256_SIZE]) {
    std::string out;
    char pair[4];
    for (size_t i = 0; i < SHA256_SIZE; i++) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        out += pair;
    }
    return out;
}

// piece must be above zero, or the loop would not advance. The last feed takes what is left: 10
// bytes in pieces of 7 go in as 7 and 3. An empty message is never fed at all.
std::string in_pieces(const std::string& message, size_t piece) {
    Sha256 sha;
    sha256_begin(&sha);
    for (size_t at = 0; at < message.size(); at += piece)
        sha256_feed(&sha, message.data() + at, std::min(piece, message.size() - at));
    uint8_t digest[SHA256_SIZE];
    sha256_end(&sha, digest);
    return hex(digest);
}

TEST(Sha256, StandardExamples) {
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        uint8_t digest[SHA256_SIZE];
        sha256(c.message.data(), c.message.size(), digest);
        EXPECT_EQ(hex(digest), c.digest) << c.message.size() << " bytes";
        EXPECT_EQ(in_pieces(c.message, 7), c.digest) << c.message.size() << " bytes in pieces of 7";
    }
}

TEST(Sha256, AgreesWithSha256sumAtEveryLengthAroundTheBlocks) {
    std::string path = testing::TempDir() + "qm_sha256_" + std::to_string(::getpid());
    for (size_t length = 0; length <= 200; length++) {
        std::string message;
        for (size_t i = 0; i < length; i++)
            message += static_cast<char>((i * 131 + length) & 0xFF);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before sha256sum opens it.
        std::ofstream(path, std::ios::binary)
            .write(message.data(), static_cast<std::streamsize>(length));
        FILE* pipe = popen(("sha256sum " + path).c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        // sha256sum prints the 64 digits first and the file name after them; the zeroed 65th byte
        // ends the string.
        char expected[65] = {};
        ASSERT_EQ(std::fread(expected, 1, 64, pipe), 64u);
        pclose(pipe);
        // No message is longer than 200 bytes, so this feeds it whole.
        EXPECT_EQ(in_pieces(message, 200), expected) << length;
        // Piece sizes run from 1 to 63: length 62 gives 63, length 63 gives 1 again.
        EXPECT_EQ(in_pieces(message, 1 + length % 63), expected) << length;
    }
    std::remove(path.c_str());
}

} // namespace
