// The sample game generator: the folders it writes have the promised files, sizes and archive
// members, and the same content on every run (a digest compared with the recorded one).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "archive/archive.h"
#include "stream/file_stream.h"
#include "tests/support/archive_members.h"
#include "tools/sample/sample_game.h"
#include "tools/shared/whole_file.h"

namespace fs = std::filesystem;

namespace {

// Generates the sample game once for the whole suite, in a temporary folder shared by the tests,
// which only read it. Two tests check properties: the list and sizes of the files, and the number,
// names and sizes of the archive members that differ. The other two reduce both folders to a
// digest and compare it with a recorded one, once over the members' plain contents and once over
// the raw archive bytes.
Bytes read_file(const fs::path& path) {
    Bytes bytes;
    whole_file_read(path.string().c_str(), UINT32_MAX, &bytes);
    return bytes;
}

// A running hash: value carries over from call to call, so the order of the add calls matters as
// much as their data.
struct Digest {
    uint64_t value = 0xCBF29CE484222325ull; // 64-bit FNV-1a
    void add(const uint8_t* data, size_t size) {
        for (size_t i = 0; i < size; i++)
            value = (value ^ data[i]) * 0x100000001B3ull;
    }
    void add(const std::string& text) {
        // The closing zero byte is hashed too, so that "ab" followed by "c" differs from "a"
        // followed by "bc".
        add(reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1);
    }
    void add(const Bytes& bytes) {
        // The length goes in first as eight bytes, lowest first, whatever the width of size_t: 300
        // gives 0x2C, 0x01 and six zeros. This keeps the borders between neighbouring contents
        // visible to the digest.
        for (int i = 0; i < 8; i++) {
            uint8_t size_byte =
                static_cast<uint8_t>(static_cast<uint64_t>(bytes.size()) >> (8 * i));
            add(&size_byte, 1);
        }
        add(bytes.data(), bytes.size());
    }
};

class SampleGame : public ::testing::Test {
  protected:
    static fs::path root;

    static void SetUpTestSuite() {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        root = fs::temp_directory_path() / ("qm_sample_test_" + std::to_string(::getpid()));
        std::string error;
        ASSERT_TRUE(sample_game_write(root.string(), error)) << error;
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        // The error is swallowed so that a failed removal does not turn into a failed test.
        fs::remove_all(root, ignored);
    }
};

fs::path SampleGame::root;

TEST_F(SampleGame, FoldersHoldExactlyTheFilesOfTheGameAndItsTranslation) {
    struct Expected {
        const char* folder;
        const char* name;
        uintmax_t size; // 0: any
    };
    const Expected files[] = {
        {"original", "tuner.exe", 83968},      {"original", "orvex2.exe", 752640},
        {"original", "orvex2.dat", 0},         {"translated", "tuner_e.exe", 84480},
        {"translated", "orvex2e.exe", 752640}, {"translated", "orvex2e.dat", 0},
        {"translated", "Varnisk.ttf", 75020},
    };
    size_t listed = 0;
    for (const char* folder : {"original", "translated"})
        for (const fs::directory_entry& entry : fs::directory_iterator(root / folder)) {
            (void)entry;
            listed++;
        }
    // The equal count, together with the existence check on each distinct name below, proves that
    // there is no extra file.
    EXPECT_EQ(listed, std::size(files));
    for (const Expected& f : files) {
        fs::path path = root / f.folder / f.name;
        // This check ends the test on a missing file, before file_size could throw on it.
        ASSERT_TRUE(fs::exists(path)) << path;
        if (f.size) {
            EXPECT_EQ(fs::file_size(path), f.size) << path;
        }
    }
    // The translation really rewrites the executables.
    EXPECT_NE(read_file(root / "original/tuner.exe"), read_file(root / "translated/tuner_e.exe"));
    // Both files have 752640 bytes, so the sizes above cannot tell a translated program from a
    // plain copy; only the contents can.
    EXPECT_NE(read_file(root / "original/orvex2.exe"), read_file(root / "translated/orvex2e.exe"));
}

TEST_F(SampleGame, ArchivesDifferInEightyMembersOfTheInstallersShape) {
    std::vector<ArchiveMember> original, translated;
    ASSERT_TRUE(read_archive_members((root / "original/orvex2.dat").string(), 1, &original));
    ASSERT_TRUE(read_archive_members((root / "translated/orvex2e.dat").string(), 1, &translated));
    // The loop below indexes both lists with one counter, so a difference in length has to end the
    // test here.
    ASSERT_EQ(original.size(), translated.size());
    EXPECT_GE(original.size(), 200u);

    size_t changed = 0, largest_both = 0;
    size_t source_min = SIZE_MAX, source_max = 0, target_min = SIZE_MAX, target_max = 0;
    std::vector<std::string> changed_names, kept_names;
    for (size_t i = 0; i < original.size(); i++) {
        ASSERT_EQ(original[i].name, translated[i].name) << "member " << i;
        const std::string& name = original[i].name;
        // What counts as changed is decided by the bytes and not by the plan. A member planned as
        // changed but generated alike in both forms would land among the kept ones and make the
        // count of 80 fail.
        if (original[i].bytes == translated[i].bytes) {
            kept_names.push_back(name);
            continue;
        }
        changed++;
        changed_names.push_back(name);
        EXPECT_TRUE(name.size() >= 7 && name.size() <= 13) << name;
        EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
        })) << name;
        size_t s = original[i].bytes.size(), t = translated[i].bytes.size();
        source_min = std::min(source_min, s);
        source_max = std::max(source_max, s);
        target_min = std::min(target_min, t);
        target_max = std::max(target_max, t);
        // The two maxima could come from different members. This count shows that a single member
        // has the largest size in both forms.
        if (s == 15444688 && t == 15444688) largest_both++;
    }
    EXPECT_EQ(changed, 80u);
    EXPECT_EQ(source_min, 864u);
    EXPECT_EQ(source_max, 15444688u);
    EXPECT_EQ(target_min, 992u);
    EXPECT_EQ(target_max, 15444688u);
    EXPECT_EQ(largest_both, 1u);

    auto lower = [](std::string s) {
        // The cast is needed because tolower is undefined for negative values other than EOF,
        // which a plain char may hold.
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    bool case_variant = false;
    for (const std::string& kept : kept_names)
        for (const std::string& name : changed_names)
            case_variant |= kept != name && lower(kept) == name;
    EXPECT_TRUE(case_variant) << "no kept member differs from a rewritten one only in letter case";
}

// A digest of both folders: every file by name and content. With archives_by_members, the
// archives count by their members' names and plain contents, so that the digest speaks of the
// generator alone; without it they count by their raw bytes, which also pins down what the
// archive writer and the LZSS encoder (whose output is fixed byte for byte) made of them.
static uint64_t folders_digest(const fs::path& root, bool archives_by_members) {
    Digest digest;
    for (const char* folder : {"original", "translated"}) {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(root / folder))
            names.push_back(entry.path().filename().string());
        // A directory is listed in no specified order, so without sorting the digest could vary
        // between machines.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            digest.add(name);
            fs::path path = root / folder / name;
            if (!archives_by_members || path.extension() != ".dat") {
                digest.add(read_file(path));
                continue;
            }
            std::vector<ArchiveMember> members;
            EXPECT_TRUE(read_archive_members(path.string(), 1, &members)) << path;
            // Members are hashed in archive order, so moving one changes the digest even when no
            // content changes.
            for (const ArchiveMember& m : members) {
                digest.add(m.name);
                digest.add(m.bytes);
            }
        }
    }
    return digest.value;
}

static void expect_recorded(uint64_t value, const char* recorded_path) {
    // Sixteen hexadecimal digits and the closing zero. The format keeps leading zeros and small
    // letters, and the recorded text must be written the same way.
    char actual[17];
    std::snprintf(actual, sizeof actual, "%016llx", static_cast<unsigned long long>(value));
    std::ifstream recorded_file(recorded_path);
    std::string recorded;
    // Reads a single word, so a line end after the digest does no harm. A file that cannot be
    // opened leaves the text empty, which fails the comparison.
    recorded_file >> recorded;
    EXPECT_EQ(recorded, actual) << "the generated bytes changed; if that was meant, write "
                                << actual << " into " << recorded_path;
}

TEST_F(SampleGame, ContentMatchesTheRecordedDigest) {
    expect_recorded(folders_digest(root, true), QM_SAMPLE_DIGEST_FILE);
}

// When this test fails and the one above passes, the generated contents are unchanged and the
// difference lies in how the archives store them.
TEST_F(SampleGame, BytesMatchTheRecordedDigest) {
    expect_recorded(folders_digest(root, false), QM_SAMPLE_RAW_DIGEST_FILE);
}

} // namespace
