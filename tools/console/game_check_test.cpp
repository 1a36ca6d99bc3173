// qmpatch --check on altered copies of the sample game: for each folder the exact table and
// verdict, the exit code, and the folder exactly as it was before.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_format.h"
#include "coding/scramble.h"
#include "patch/patch_apply.h"
#include "patch/payload/sha256.h"
#include "stream/file_stream.h"
#include "tools/shared/whole_file.h"

namespace fs = std::filesystem;

namespace {

// The untouched sample game, under a folder given by a build-time macro. The tests copy from it
// and read expected sizes from it; the alterations go to copies in the temporary folder.
const fs::path original = fs::path(QM_SAMPLE_DIR) / "original";
const fs::path translated = fs::path(QM_SAMPLE_DIR) / "translated";
// In the order in which the check lists its output rows. Code below counts on the positions: index
// 2 is the archive and index 3 the font, in absent_rows and in the cases that name rows by number.
const char* const ENGLISH_FILES[] = {"tuner_e.exe", "orvex2e.exe", "orvex2e.dat", "Varnisk.ttf"};

// Members of the sample game: one that the patch rebuilds, one that it copies.
const char* const REBUILT = "help.scn";
// Must be a member that is stored compressed, since damage_member asserts that, and one that is
// not empty, since a case below changes its middle byte.
const char* const COPIED = "macro_00.scn";

// One printed line in text form. The state also carries the note that the check prints straight
// after it, so a case with a reason or checksums writes both into state.
struct Row {
    std::string name, expected, found, state;
};

std::string read_text(const fs::path& path) {
    std::string text;
    whole_file_read(path.string().c_str(), UINT32_MAX, &text);
    return text;
}

// What the folder holds: every name with its kind and bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    // A map sorts by name, so two snapshots compare equal whatever order the folder is listed in.
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        std::string name = e.path().filename().string();
        // Links are tested first because the other tests follow them: a link to the archive would
        // pass for a regular file, and a link to itself cannot be followed at all.
        if (e.is_symlink())
            files[name] = "link to " + fs::read_symlink(e.path()).string();
        else if (e.is_directory())
            files[name] = "folder";
        else if (!e.is_regular_file())
            files[name] = "special file"; // a FIFO: reading it would wait for a writer
        else
            files[name] = read_text(e.path());
    }
    return files;
}

// The table as the check prints it for these rows, then the two verdicts.
std::string table(const std::vector<Row>& rows, const std::vector<Row>& english,
                  const std::string& verdict, const std::string& english_verdict) {
    // The length of the heading "file or member", which is also the width the check starts from.
    size_t width = 14;
    // Both tables share one width, so a long member name in either part widens the lines of the
    // other too.
    for (const std::vector<Row>* part : {&rows, &english})
        for (const Row& r : *part)
            width = std::max(width, r.name.size());
    std::string out;
    // A line longer than this would be cut by snprintf and then differ from the check's output, so
    // a case with a much longer name or note needs more room here.
    char line[512];
    std::snprintf(line, sizeof line, "%-*s %12s %12s  %s\n", int(width), "file or member",
                  "expected", "found", "state");
    out += line;
    for (const std::vector<Row>* part : {&rows, &english}) {
        for (const Row& r : *part) {
            std::snprintf(line, sizeof line, "%-*s %12s %12s  %s\n", int(width), r.name.c_str(),
                          r.expected.c_str(), r.found.c_str(), r.state.c_str());
            out += line;
        }
    }
    return out + "verdict: " + verdict + "\n" + "verdict: " + english_verdict + "\n";
}

// The rows of an archive's members as the check shows them when each is as expected.
void member_rows(const fs::path& path, const std::string& prefix, std::vector<Row>& rows) {
    // The size is used both as expected and as found, which fits a member that matches. The check
    // lists members in its manifest's order and this loop in the archive's, so the tables agree
    // only while those two orders are the same.
    Stream* file = file_stream_open(path.string().c_str(), "rb");
    Directory* archive = archive_open(file, 1);
    uint32_t count = 0;
    const ArchiveEntry* entries = archive_entries(archive, &count);
    for (uint32_t i = 0; i < count; i++) {
        std::string size = std::to_string(entries[i].plain_size);
        rows.push_back({prefix + entries[i].name, size, size, "ok"});
    }
    dir_close(archive);
    stream_close(file);
}

// The clean table, from the sample's own files: sizes from the folder, members from its archive.
std::vector<Row> clean_rows() {
    // The two programs come first and the members after them. Cases below rely on that:
    // rows.size() - 2 is the number of members, and resize(2) drops all of them.
    std::vector<Row> rows;
    for (const char* name : {"tuner.exe", "orvex2.exe"}) {
        std::string size = std::to_string(fs::file_size(original / name));
        rows.push_back({name, size, size, "ok"});
    }
    member_rows(original / "orvex2.dat", "orvex2.dat:", rows);
    return rows;
}

// The English rows of a folder that a run has not reached yet.
std::vector<Row> absent_rows() {
    std::vector<Row> rows;
    for (const char* name : ENGLISH_FILES)
        rows.push_back({name, std::to_string(fs::file_size(translated / name)), "-", "missing"});
    std::vector<Row> members;
    member_rows(original / "orvex2.dat", "", members);
    // An archive that is not there has one row with a member count instead of a size. The count is
    // taken from the original archive, so this expects the new archive to hold as many members as
    // the original.
    rows[2].expected = std::to_string(members.size()) + " members";
    return rows;
}

// The English rows of a folder that a run has patched.
std::vector<Row> patched_rows() {
    // The member rows take the place of the archive's own row, so they start at index 2, and the
    // font's row comes after the last of them.
    std::vector<Row> rows;
    for (const char* name : ENGLISH_FILES) {
        if (std::string(name) == "orvex2e.dat") {
            member_rows(translated / name, "orvex2e.dat:", rows);
            continue;
        }
        std::string size = std::to_string(fs::file_size(translated / name));
        rows.push_back({name, size, size, "ok"});
    }
    return rows;
}

// The first eight hex digits of a SHA-256, as the check shortens one.
std::string short_sha256(const std::string& bytes) {
    // Eight digits, three dots and the NUL take 12 bytes. The shortening is written out again
    // here, so a change to the check's own format shows up as a failed comparison.
    uint8_t digest[SHA256_SIZE];
    sha256(bytes.data(), bytes.size(), digest);
    char text[16];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x...", digest[0], digest[1], digest[2],
                  digest[3]);
    return text;
}

// Padded with zeros to six digits as the check prints it: a checksum of 0x1a2b becomes "001a2b".
std::string source_checksum_hex(const fs::path& path) {
    std::string bytes = read_text(path);
    char text[16];
    std::snprintf(text, sizeof text, "%06x",
                  patch_checksum(reinterpret_cast<const uint8_t*>(bytes.data()),
                                 static_cast<uint32_t>(bytes.size())));
    return text;
}

// The reference is into the vector, so it must not be used after a push_back, which may move the
// rows. An unknown name is recorded as a failure and the first row stands in, so rows must not be
// empty.
Row& row_of(std::vector<Row>& rows, const std::string& name) {
    for (Row& r : rows)
        if (r.name == name) return r;
    ADD_FAILURE() << "no row " << name;
    return rows[0];
}

// A copy of the sample's archive (or of source_path) with some members replaced and one more at
// its end.
void rewrite_archive(const fs::path& path, const std::map<std::string, std::string>& replaced,
                     const std::string& extra_name = "", const std::string& extra = "",
                     const fs::path& source_path = original / "orvex2.dat") {
    Stream* from_file = file_stream_open(source_path.string().c_str(), "rb");
    Directory* from = archive_open(from_file, 1);
    fs::remove(path);
    // Opened empty for both reading and writing; archive_open then starts a new archive in it.
    Stream* to_file = file_stream_open(path.string().c_str(), "w+b");
    Directory* to = archive_open(to_file, 1);
    ASSERT_TRUE(from && to);
    // A failed ASSERT returns from the function it stands in, here just the lambda. The loop below
    // then goes on to the next member, with the failure already recorded.
    auto put = [&](const char* name, const std::string& content) {
        Stream* member = dir_open(to, name, DIR_WRITE | DIR_CREATE | DIR_TRUNCATE);
        ASSERT_TRUE(member);
        ASSERT_EQ(stream_write(content.data(), 1, uint32_t(content.size()), member),
                  content.size());
        ASSERT_EQ(stream_close(member), 0);
    };
    // Members are written in the order they are read, so each keeps its place and the rows a case
    // expects can still be found by index. Those not replaced go through dir_copy, the others are
    // written anew from plain content.
    while (const char* name = dir_read(from)) {
        auto change = replaced.find(name);
        if (change == replaced.end()) {
            ASSERT_EQ(dir_copy(from, to, name, name), 0) << name;
        } else {
            put(name, change->second);
        }
    }
    if (!extra_name.empty()) put(extra_name.c_str(), extra);
    // The directory is closed before the stream it writes through. Both results are checked
    // because an archive that was not completed would make the case test something other than what
    // it says.
    ASSERT_EQ(dir_close(to), 0);
    ASSERT_EQ(stream_close(to_file), 0);
    dir_close(from);
    stream_close(from_file);
}

// Overwrites a compressed member's stored bytes so that they unscramble to zeros: an end
// marker at once, so the member decodes to nothing instead of its stated size.
void damage_member(const fs::path& path, const char* name) {
    Stream* file = file_stream_open(path.string().c_str(), "rb");
    Directory* archive = archive_open(file, 1);
    ASSERT_TRUE(archive);
    const ArchiveEntry* entry = archive_lookup(archive_of(archive), name);
    ASSERT_TRUE(entry);
    // With a member stored as it is, the zeros would simply be its content, of the right size, and
    // the check would call it another version instead of damaged.
    ASSERT_NE(entry->stored_size, entry->plain_size) << name << " is stored unencoded";
    // Copied out while the archive is open; entry is not used after dir_close.
    uint32_t offset = entry->offset, size = entry->stored_size;
    dir_close(archive);
    stream_close(file);
    std::vector<uint8_t> zeros(size), stored(size);
    // The key depends on the member's name and on the archive variant, so index 1 has to go with
    // the variant 1 that archive_open was given above.
    scramble(zeros.data(), stored.data(), size, archive_member_key(archive_member_keys[1], name));
    // Opening for reading as well as writing keeps the file's content; for writing alone it would
    // be emptied. Exactly stored_size bytes are replaced at the member's offset, so the other
    // members stay as they were.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(offset);
    out.write(reinterpret_cast<const char*>(stored.data()), size);
}

// The check's output in folder; a nonempty shell prefix (a ulimit, say) runs before it.
std::string run_check(const fs::path& folder, int& status, const std::string& prefix = "") {
    // The prefix is joined directly to the program's path, so it must end in a space or in "; ".
    // The quotes keep a folder name with spaces in one piece. Just the standard output is captured
    // and compared.
    std::string command = prefix + std::string(QMPATCH) + " --check '" + folder.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char chunk[4096];
    // Reads to the end of the output before pclose, so the program can write all of it and finish
    // by itself.
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        out.append(chunk, n);
    // pclose gives a wait status, not an exit code. When the command did not exit normally the
    // result is -1, which matches neither of the expected codes, 0 and 1.
    int raw = pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// The name of a game archive member's row, such as "orvex2.dat:help.scn".
std::string member(const char* name) { return std::string("orvex2.dat:") + name; }

// The name and content of the member at index of the archive at path.
std::string archive_member_name(const fs::path& path, uint32_t index) {
    // The index counts in the archive's own order; one past the end gives an empty name. The name
    // is copied into a string before the archive that supplied it is closed.
    Stream* file = file_stream_open(path.string().c_str(), "rb");
    Directory* archive = archive_open(file, 1);
    uint32_t count = 0;
    const ArchiveEntry* entries = archive_entries(archive, &count);
    std::string name = index < count ? entries[index].name : "";
    dir_close(archive);
    stream_close(file);
    return name;
}
std::string read_member_of(const fs::path& path, uint32_t index) {
    Stream* file = file_stream_open(path.string().c_str(), "rb");
    Directory* archive = archive_open(file, 1);
    Stream* m = archive_open_entry(archive_of(archive), index);
    std::string content;
    char chunk[4096];
    // A member that cannot be opened reads as empty content.
    for (uint32_t n; m && (n = stream_read(chunk, 1, sizeof chunk, m)) > 0;)
        content.append(chunk, n);
    stream_close(m);
    dir_close(archive);
    stream_close(file);
    return content;
}

// Must match the check's sentence word for word. The test below also compares with it to decide
// which exit code a case expects.
const std::string SAME =
    "the game's files are exactly those this patch was made for: the installer can translate them";
// The English verdict of a folder before its first run. It counts as success: with the game's
// files in order, the exit code is 0.
const std::string ABSENT = "the English files are not there yet: run the installer";
// The list names the states in the order game_check_verdict adds them: missing, another version,
// damaged, unexpected, cannot be read, not a file. Two problems read "1 another version, 1
// unexpected".
std::string differ(const std::string& list) {
    return "the game's files are not those this patch was made for (" + list +
           "): check that this is the game's folder, and restore the game as it was installed "
           "(install it again, or undo another patch) before running the installer";
}

// The copy of the game each case alters.
fs::path work_game() {
    // The process id keeps test programs that run side by side apart. The game lies one level
    // down, so the folder above it can be created first and "game" itself left for fs::copy to
    // create.
    return fs::temp_directory_path() / ("qm_game_check_" + std::to_string(::getpid())) / "game";
}

// Each case alters a fresh copy of the game and then edits the clean tables in the same way.
// Comparing the whole output also proves that the rows a case does not mention stay as they were.
TEST(GameCheck, TablesAndVerdictsOfAlteredGameFolders) {
    // Filled by one case's alter and read by its expect, both of which capture them by reference.
    // This works because the loop calls alter first.
    std::string want_sha, got_sha;
    std::string rebuilt_changed = "a changed help text\r\n";
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> alter;
        std::function<void(std::vector<Row>&, std::vector<Row>&)> expect;
        std::string verdict;
        // The alterations to game files leave the English half as it is, so just the last case,
        // which blocks output names, gives a sentence of its own.
        std::string english_verdict = ABSENT;
    };
    const Case cases[] = {
        {"the game as shipped", [](const fs::path&) {}, [](std::vector<Row>&, std::vector<Row>&) {},
         SAME},
        {"tuner.exe missing", [](const fs::path& g) { fs::remove(g / "tuner.exe"); },
         [](std::vector<Row>& rows, std::vector<Row>&) {
             // The expected size stays, because the check fills it in before it looks for the
             // file.
             row_of(rows, "tuner.exe").found = "-", row_of(rows, "tuner.exe").state = "missing";
         },
         differ("1 missing")},
        {"orvex2.exe missing", [](const fs::path& g) { fs::remove(g / "orvex2.exe"); },
         [](std::vector<Row>& rows, std::vector<Row>&) {
             row_of(rows, "orvex2.exe").found = "-", row_of(rows, "orvex2.exe").state = "missing";
         },
         differ("1 missing")},
        {"orvex2.dat missing", [](const fs::path& g) { fs::remove(g / "orvex2.dat"); },
         [](std::vector<Row>& rows, std::vector<Row>&) {
             // Without an archive to list, the member rows give way to a single row for the
             // archive. The members are counted before resize drops them.
             size_t members = rows.size() - 2;
             rows.resize(2);
             rows.push_back({"orvex2.dat", std::to_string(members) + " members", "-", "missing"});
         },
         differ("1 missing")},
        {"tuner.exe of another size",
         [](const fs::path& g) {
             // One byte more makes it another version by size alone, so the check reads nothing
             // and the row has no checksum note.
             std::ofstream(g / "tuner.exe", std::ios::binary | std::ios::app) << "x";
         },
         [](std::vector<Row>& rows, std::vector<Row>&) {
             Row& r = row_of(rows, "tuner.exe");
             r.found = std::to_string(std::stoul(r.found) + 1), r.state = "another version";
         },
         differ("1 another version")},
        {"orvex2.exe of the same size with one byte changed",
         [](const fs::path& g) {
             // Opened without emptying the file, so the size stays right and the check has to go
             // on to the checksum.
             std::fstream f(g / "orvex2.exe", std::ios::binary | std::ios::in | std::ios::out);
             f.seekp(1000);
             f.put(static_cast<char>('\x5a' ^ f.peek()));
         },
         [](std::vector<Row>& rows, std::vector<Row>&) {
             // The found checksum is computed from the altered copy, so expect must run after
             // alter and before the copy is removed.
             row_of(rows, "orvex2.exe").state =
                 "another version (source checksum: expected " +
                 source_checksum_hex(original / "orvex2.exe") + ", found " +
                 source_checksum_hex(work_game() / "orvex2.exe") + ")";
         },
         differ("1 another version")},
        {"orvex2.dat no archive",
         [](const fs::path& g) {
             // Replaces the whole archive with these 14 bytes, the size found in the row below.
             // The file itself opens, so its size is known although no archive can be read from
             // it.
             std::ofstream(g / "orvex2.dat", std::ios::binary) << "not an archive";
         },
         [](std::vector<Row>& rows, std::vector<Row>&) {
             size_t members = rows.size() - 2;
             rows.resize(2);
             rows.push_back({"orvex2.dat", std::to_string(members) + " members", "14", "damaged"});
         },
         differ("1 damaged")},
        {"a rebuilt member changed, and a member the patch does not know",
         [&](const fs::path& g) {
             rewrite_archive(g / "orvex2.dat", {{REBUILT, rebuilt_changed}}, "extra.txt", "more");
         },
         [&](std::vector<Row>& rows, std::vector<Row>&) {
             // The new text is 21 bytes long. Its size differs from the manifest's, so the state
             // has no digests after it; a text of the original's size would add them. The
             // reference is used up before push_back can move the rows.
             Row& r = row_of(rows, member(REBUILT));
             r.found = std::to_string(rebuilt_changed.size()), r.state = "another version";
             rows.push_back({member("extra.txt"), "-", "4", "unexpected"});
         },
         differ("1 another version, 1 unexpected")},
        {"a copied member damaged so that it no longer decodes",
         [](const fs::path& g) { damage_member(g / "orvex2.dat", COPIED); },
         [](std::vector<Row>& rows, std::vector<Row>&) {
             // Found still equals expected, because the check shows the size the archive's
             // directory states and not the number of bytes that were decoded.
             row_of(rows, member(COPIED)).state = "damaged";
         },
         differ("1 damaged")},
        {"a copied member changed so that it still decodes, to the same size",
         [&](const fs::path& g) {
             std::string content;
             Stream* file = file_stream_open((original / "orvex2.dat").string().c_str(), "rb");
             Directory* archive = archive_open(file, 1);
             Stream* m = dir_open(archive, COPIED, DIR_READ);
             char chunk[4096];
             for (uint32_t n; (n = stream_read(chunk, 1, sizeof chunk, m)) > 0;)
                 content.append(chunk, n);
             stream_close(m);
             dir_close(archive);
             stream_close(file);
             // Digests are taken before and after the change. Flipping one bit keeps the length,
             // so size cannot tell the two apart and the check must name both digests in its note.
             want_sha = short_sha256(content);
             content[content.size() / 2] ^= 1;
             got_sha = short_sha256(content);
             rewrite_archive(g / "orvex2.dat", {{COPIED, content}});
         },
         [&](std::vector<Row>& rows, std::vector<Row>&) {
             row_of(rows, member(COPIED)).state = "another version (manifest SHA-256: expected " +
                                                  want_sha + ", found " + got_sha + ")";
         },
         differ("1 another version")},
        {"tuner.exe and orvex2.dat links to themselves, which cannot be resolved",
         [](const fs::path& g) {
             for (const char* name : {"tuner.exe", "orvex2.dat"}) {
                 fs::remove(g / name);
                 // The target is relative, so the link leads back to itself. Something stands at
                 // the name, which is why the state is not "missing", but its size cannot be
                 // learned.
                 fs::create_symlink(name, g / name);
             }
         },
         [](std::vector<Row>& rows, std::vector<Row>&) {
             size_t members = rows.size() - 2;
             rows.resize(2);
             row_of(rows, "tuner.exe").found = "-",
                          row_of(rows, "tuner.exe").state = "cannot be read";
             rows.push_back(
                 {"orvex2.dat", std::to_string(members) + " members", "-", "cannot be read"});
         },
         differ("2 cannot be read")},
        {"tuner.exe a FIFO, orvex2.dat a folder",
         [](const fs::path& g) {
             fs::remove(g / "tuner.exe");
             // Nobody writes to this FIFO, so a check that opened it for reading would wait and
             // the test would hang.
             ASSERT_EQ(mkfifo((g / "tuner.exe").c_str(), 0644), 0);
             fs::remove(g / "orvex2.dat");
             fs::create_directory(g / "orvex2.dat");
         },
         [](std::vector<Row>& rows, std::vector<Row>&) {
             size_t members = rows.size() - 2;
             rows.resize(2);
             row_of(rows, "tuner.exe").found = "-", row_of(rows, "tuner.exe").state = "not a file";
             rows.push_back(
                 {"orvex2.dat", std::to_string(members) + " members", "-", "not a file"});
         },
         differ("2 not a file")},
        // The game's files are fine: only the English verdict names what is in the way.
        {"an output name taken by a folder, another by a link to the archive",
         [](const fs::path& g) {
             fs::create_directory(g / "Varnisk.ttf");
             // An output written through this link would land in the game's own archive, which the
             // run reads. The check has to see where the link leads, not just that the name is
             // taken.
             fs::create_symlink("orvex2.dat", g / "orvex2e.dat");
         },
         [](std::vector<Row>&, std::vector<Row>& english) {
             english[2].state = "cannot be written (it is the game's orvex2.dat)";
             english[3].state = "cannot be written (a folder stands at its name)";
         },
         SAME,
         "a run cannot write the English files here (2 cannot be written): move aside what "
         "stands at those names, then run the installer"},
    };
    // Built once from the sample; each case edits its own copies.
    const std::vector<Row> clean = clean_rows(), absent = absent_rows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what an earlier case or a broken-off run left, since fs::copy fails on files that
        // already exist.
        fs::remove_all(work_game().parent_path());
        fs::create_directories(work_game().parent_path());
        fs::copy(original, work_game());
        c.alter(work_game());
        std::vector<Row> rows = clean, english = absent;
        c.expect(rows, english);
        // Taken after the alteration, so that a difference can come only from the check.
        auto before = snapshot(work_game());
        int status = -1;
        EXPECT_EQ(run_check(work_game(), status),
                  table(rows, english, c.verdict, c.english_verdict));
        // The check combines both verdicts, so 0 needs the game's files to match and the English
        // files to be absent with nothing in their way.
        EXPECT_EQ(status, c.verdict == SAME && c.english_verdict == ABSENT ? 0 : 1);
        EXPECT_TRUE(snapshot(work_game()) == before) << "the folder changed";
    }
    fs::remove_all(work_game().parent_path());
}

void copy_over(const fs::path& from, const fs::path& to) {
    // Without this option copy_file fails when the target exists, as it does when an English file
    // in a patched folder is replaced.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// One byte of the file at path changed in place.
void flip_byte(const fs::path& path, std::streamoff at) {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekg(at);
    char c = static_cast<char>(f.peek());
    // The position is set again because a file stream must be repositioned between reading and
    // writing. The exclusive or with a nonzero value changes whatever byte is there: 0x41 becomes
    // 0x65.
    f.seekp(at);
    f.put(static_cast<char>(c ^ 0x24));
}

// The English half on a folder that a run has patched, then with each English file missing,
// changed, or holding the original's bytes (as a run that could not patch it leaves it), and on
// folders a run cannot write: each row, the verdict and the exit code, the folder unchanged.
TEST(GameCheck, TheEnglishFilesAgainstTheTranslation) {
    const std::string complete = "the English files are complete: nothing to do";
    auto incomplete = [](const std::string& list) {
        return "the English files are incomplete or damaged (" + list +
               "): run the installer again";
    };
    const std::string tuner = "tuner_e.exe", game = "orvex2e.exe", dat = "orvex2e.dat",
                      font = "Varnisk.ttf";
    struct Case {
        std::string what;
        std::function<void(const fs::path&)> alter;
        std::function<void(std::vector<Row>&)> expect;
        std::string verdict;
        // When false, the folder holds just the original game, and the expected rows start from
        // absent_rows instead of patched_rows.
        bool patched = true; // the case starts from a patched folder
    };
    std::vector<Case> cases = {
        {"a patched folder", [](const fs::path&) {}, [](std::vector<Row>&) {}, complete},
        {"the new archive holds the original's members",
         [](const fs::path& g) { copy_over(g / "orvex2.dat", g / "orvex2e.dat"); },
         [](std::vector<Row>& rows) {
             // Works out which members the patch really changes. One with the same size and bytes
             // in both archives is already right and stays "ok"; the others show the original's
             // size and "not patched". Adding 2 skips the rows of the two programs, and index i
             // must mean the same member in both archives.
             std::vector<Row> source;
             member_rows(original / "orvex2.dat", "orvex2e.dat:", source);
             for (size_t i = 0; i < source.size(); i++) {
                 if (rows[2 + i].expected == source[i].expected &&
                     read_member_of(original / "orvex2.dat", uint32_t(i)) ==
                         read_member_of(translated / "orvex2e.dat", uint32_t(i)))
                     continue;
                 rows[2 + i].found = source[i].found;
                 rows[2 + i].state = "not patched";
             }
         },
         ""},
        {"a member of the new archive changed",
         [](const fs::path& g) {
             // The first member, whose row is at index 2. The archive is rebuilt from the
             // translated one, not from the default source, so the remaining members still match
             // the translation.
             std::string content = read_member_of(g / "orvex2e.dat", 0);
             content[content.size() / 2] ^= 1;
             rewrite_archive(g / "orvex2e.dat",
                             {{archive_member_name(translated / "orvex2e.dat", 0), content}}, "",
                             "", translated / "orvex2e.dat");
         },
         [](std::vector<Row>& rows) { rows[2].state = "damaged"; }, incomplete("1 damaged")},
        {"an output name that is a folder",
         [](const fs::path& g) { fs::create_directory(g / "orvex2e.dat"); },
         [](std::vector<Row>& rows) {
             rows = absent_rows();
             rows[2].state = "cannot be written (a folder stands at its name)";
         },
         "a run cannot write the English files here (1 cannot be written): move aside what "
         "stands at those names, then run the installer",
         false},
    };
    for (const std::string& name : {tuner, game, dat, font}) {
        // The name is captured by value because the lambdas run later, in the loop further down,
        // when this loop's variable is gone.
        cases.push_back({name + " missing", [name](const fs::path& g) { fs::remove(g / name); },
                         [name](std::vector<Row>& rows) {
                             // All rows of the archive's members go, and the single row with the
                             // member count takes their place at index 2, between the programs and
                             // the font.
                             if (name == "orvex2e.dat") {
                                 std::vector<Row> kept;
                                 for (const Row& r : rows)
                                     if (r.name.rfind("orvex2e.dat:", 0) != 0) kept.push_back(r);
                                 rows = kept;
                                 rows.insert(rows.begin() + 2, absent_rows()[2]);
                                 return;
                             }
                             row_of(rows, name).found = "-";
                             row_of(rows, name).state = "missing";
                         },
                         incomplete("1 missing")});
        // The archive has its own case with a changed member above. Which member a byte at a fixed
        // offset of the file belongs to depends on the archive's layout, so no row could be named
        // for it here.
        if (name == dat) continue;
        cases.push_back({name + " changed in one byte",
                         [name](const fs::path& g) { flip_byte(g / name, 700); },
                         [name](std::vector<Row>& rows) { row_of(rows, name).state = "damaged"; },
                         incomplete("1 damaged")});
    }
    for (const char* name : {"tuner.exe", "orvex2.exe"}) {
        std::string output = name == std::string("tuner.exe") ? tuner : game;
        cases.push_back({output + " holding the original's bytes",
                         [name, output](const fs::path& g) { copy_over(g / name, g / output); },
                         [name, output](std::vector<Row>& rows) {
                             // Expected stays the translation's size while found is the
                             // original's. The check recognises the source's bytes, so the state
                             // is "not patched" and not "damaged".
                             row_of(rows, output).found =
                                 std::to_string(fs::file_size(original / name));
                             row_of(rows, output).state = "not patched";
                         },
                         incomplete("1 not patched")});
    }

    const fs::path folder =
        fs::temp_directory_path() / ("qm_english_" + std::to_string(::getpid()));
    const fs::path g = folder / "game";
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::copy(original, g);
        // The translated files are added to a complete original game, so the game's half of the
        // table stays clean in all these cases.
        if (c.patched)
            for (const char* name : ENGLISH_FILES)
                copy_over(translated / name, g / name);
        c.alter(g);
        std::vector<Row> english = c.patched ? patched_rows() : absent_rows();
        c.expect(english);
        // An empty verdict stands for one whose count is known only after expect has marked the
        // rows: three rows "not patched" give the list "3 not patched".
        if (c.verdict.empty()) {
            size_t n = 0;
            for (const Row& r : english)
                n += r.state == "not patched";
            c.verdict = incomplete(std::to_string(n) + " not patched");
        }
        auto before = snapshot(g);
        int status = -1;
        EXPECT_EQ(run_check(g, status), table(clean_rows(), english, SAME, c.verdict));
        // "Complete" is the one verdict in this test that goes with exit code 0.
        EXPECT_EQ(status, c.verdict == complete ? 0 : 1);
        EXPECT_TRUE(snapshot(g) == before) << "the folder changed";
    }
    fs::remove_all(folder);
}

// A game folder in which no new file can be created: the check says so in a row of its own and
// in the English verdict, and leaves nothing behind. A folder without write permission stops a
// normal user; root writes there all the same, so as root the check runs as the user nobody.
TEST(GameCheck, AFolderThatTakesNoNewFile) {
    std::string prefix;
    if (::geteuid() == 0) {
        // The shell finds no setpriv, so the check cannot be run as another user and the test is
        // skipped instead of failing.
        if (std::system("command -v setpriv >/dev/null") != 0)
            GTEST_SKIP() << "root writes into a read-only folder, and setpriv is not here to "
                            "run the check as another user";
        // Clearing the groups matters too: the supplementary groups of root would otherwise stay
        // with the process and could still grant it access.
        prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    const fs::path folder = fs::temp_directory_path() / ("qm_closed_" + std::to_string(::getpid()));
    const fs::path g = folder / "game";
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy(original, g);
    // Set explicitly so that another user can reach the game below it even when the umask would
    // have closed the folder.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    // Reading and entering stay allowed, so the game's files can still be checked; writing is
    // taken from the owner as well, which stops a normal user running the test.
    fs::permissions(g, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    std::vector<Row> english = absent_rows();
    // The folder's own row comes after the rows of the outputs and has no sizes. The outputs
    // themselves still count as missing.
    english.push_back({"(game folder)", "-", "-", "takes no new file"});
    auto before = snapshot(g);
    int status = -1;
    std::string out = run_check(g, status, prefix);
    EXPECT_EQ(out, table(clean_rows(), english, SAME,
                         "a run cannot write the English files here (the folder takes no new "
                         "file): let this user create files in the game's folder (or copy the "
                         "game into a folder of your own), then run the installer"));
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(snapshot(g) == before) << "the folder changed";
    // Deleting the files needs write permission on the folder that holds them, so it is given back
    // before the cleanup.
    fs::permissions(g, fs::perms::owner_all);
    fs::remove_all(folder);
}

// A game file of another size is not read: its row says so at once, however large the file.
// The check runs with less memory than the file holds (natively; the sanitizers reserve more
// address space than any such limit leaves), a sparse file that takes no room on the disk.
TEST(GameCheck, AFileOfAnotherSizeIsNotRead) {
    fs::path game = fs::temp_directory_path() / ("qm_game_check_big_" + std::to_string(::getpid()));
    fs::remove_all(game);
    fs::copy(original, game);
    // 3 GiB, six times the memory limit below, so loading the whole file could not succeed under
    // it. The shift is done in uintmax_t because the result does not fit a 32-bit int.
    const uintmax_t big = uintmax_t{3} << 30;
    fs::resize_file(game / "orvex2.exe", big);
    std::vector<Row> rows = clean_rows();
    row_of(rows, "orvex2.exe").found = std::to_string(big);
    row_of(rows, "orvex2.exe").state = "another version";
#if defined(__SANITIZE_ADDRESS__)
    // Without a limit the test still compares the row and the verdict, but not how much memory the
    // check uses.
    const std::string limit;
#else
    // The unit is KiB: 524288 of them are 512 MiB. The limit is set in the shell that then starts
    // the check, which inherits it.
    const std::string limit = "ulimit -v 524288; "; // 512 MiB
#endif
    int status = -1;
    EXPECT_EQ(run_check(game, status, limit),
              table(rows, absent_rows(), differ("1 another version"), ABSENT));
    EXPECT_EQ(status, 1);
    // The size is compared instead of a snapshot, which would load all 3 GiB into the test's own
    // memory.
    EXPECT_EQ(fs::file_size(game / "orvex2.exe"), big);
    fs::remove_all(game);
}

} // namespace
