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
#include "stream/file_stream.h"
#include "tools/shared/whole_file.h"

namespace fs = std::filesystem;

namespace {

const fs::path original = fs::path(QM_SAMPLE_DIR) / "original";

// Members of the sample game: one that the patch rebuilds, one that it copies.
const char* const REBUILT = "help.scn";
const char* const COPIED = "macro_00.scn";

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
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        std::string name = e.path().filename().string();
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

// The table as the check prints it for these rows, then the verdict.
std::string table(const std::vector<Row>& rows, const std::vector<std::string>& refused,
                  const std::string& verdict) {
    size_t width = 14;
    for (const Row& r : rows)
        width = std::max(width, r.name.size());
    std::string out;
    char line[512];
    std::snprintf(line, sizeof line, "%-*s %12s %12s  %s\n", int(width), "file or member",
                  "expected", "found", "state");
    out += line;
    for (const Row& r : rows) {
        std::snprintf(line, sizeof line, "%-*s %12s %12s  %s\n", int(width), r.name.c_str(),
                      r.expected.c_str(), r.found.c_str(), r.state.c_str());
        out += line;
    }
    for (const std::string& r : refused)
        out += r + "\n";
    return out + "verdict: " + verdict + "\n";
}

// The clean table, from the sample's own files: sizes from the folder, members from its archive.
std::vector<Row> clean_rows() {
    std::vector<Row> rows;
    for (const char* name : {"tuner.exe", "orvex2.exe"}) {
        std::string size = std::to_string(fs::file_size(original / name));
        rows.push_back({name, size, size, "ok"});
    }
    Stream* file = file_stream_open((original / "orvex2.dat").string().c_str(), "rb");
    Directory* archive = archive_open(file, 1);
    uint32_t count = 0;
    const ArchiveEntry* entries = archive_entries(archive, &count);
    for (uint32_t i = 0; i < count; i++) {
        std::string size = std::to_string(entries[i].plain_size);
        rows.push_back({std::string("orvex2.dat:") + entries[i].name, size, size, "ok"});
    }
    dir_close(archive);
    stream_close(file);
    return rows;
}

Row& row_of(std::vector<Row>& rows, const std::string& name) {
    for (Row& r : rows)
        if (r.name == name) return r;
    ADD_FAILURE() << "no row " << name;
    return rows[0];
}

// A copy of the sample's archive with some members replaced and one more at its end.
void rewrite_archive(const fs::path& path, const std::map<std::string, std::string>& replaced,
                     const std::string& extra_name = "", const std::string& extra = "") {
    fs::path source_path = original / "orvex2.dat";
    Stream* from_file = file_stream_open(source_path.string().c_str(), "rb");
    Directory* from = archive_open(from_file, 1);
    fs::remove(path);
    Stream* to_file = file_stream_open(path.string().c_str(), "w+b");
    Directory* to = archive_open(to_file, 1);
    ASSERT_TRUE(from && to);
    auto put = [&](const char* name, const std::string& content) {
        Stream* member = dir_open(to, name, DIR_WRITE | DIR_CREATE | DIR_TRUNCATE);
        ASSERT_TRUE(member);
        ASSERT_EQ(stream_write(content.data(), 1, uint32_t(content.size()), member),
                  content.size());
        ASSERT_EQ(stream_close(member), 0);
    };
    while (const char* name = dir_read(from)) {
        auto change = replaced.find(name);
        if (change == replaced.end()) {
            ASSERT_EQ(dir_copy(from, to, name, name), 0) << name;
        } else {
            put(name, change->second);
        }
    }
    if (!extra_name.empty()) put(extra_name.c_str(), extra);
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
    ASSERT_NE(entry->stored_size, entry->plain_size) << name << " is stored unencoded";
    uint32_t offset = entry->offset, size = entry->stored_size;
    dir_close(archive);
    stream_close(file);
    std::vector<uint8_t> zeros(size), stored(size);
    scramble(zeros.data(), stored.data(), size, archive_member_key(archive_member_keys[1], name));
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(offset);
    out.write(reinterpret_cast<const char*>(stored.data()), size);
}

// The check's output in folder; a nonempty shell prefix (a ulimit, say) runs before it.
std::string run_check(const fs::path& folder, int& status, const std::string& prefix = "") {
    std::string command = prefix + std::string(QMPATCH) + " --check '" + folder.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        out.append(chunk, n);
    int raw = pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

std::string member(const char* name) { return std::string("orvex2.dat:") + name; }

TEST(GameCheck, TablesAndVerdictsOfAlteredGameFolders) {
    const std::string same = "the game's files are exactly those this patch was made for";
    const std::string differ = "the game's files are not those this patch was made for (";
    std::string rebuilt_changed = "a changed help text\r\n";
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> alter;
        std::function<void(std::vector<Row>&, std::vector<std::string>&)> expect;
        std::string verdict;
    };
    const Case cases[] = {
        {"the game as shipped", [](const fs::path&) {},
         [](std::vector<Row>&, std::vector<std::string>&) {}, same},
        {"tuner.exe missing", [](const fs::path& g) { fs::remove(g / "tuner.exe"); },
         [](std::vector<Row>& rows, std::vector<std::string>&) {
             row_of(rows, "tuner.exe").found = "-", row_of(rows, "tuner.exe").state = "missing";
         },
         differ + "1 missing)"},
        {"orvex2.exe missing", [](const fs::path& g) { fs::remove(g / "orvex2.exe"); },
         [](std::vector<Row>& rows, std::vector<std::string>&) {
             row_of(rows, "orvex2.exe").found = "-", row_of(rows, "orvex2.exe").state = "missing";
         },
         differ + "1 missing)"},
        {"orvex2.dat missing", [](const fs::path& g) { fs::remove(g / "orvex2.dat"); },
         [](std::vector<Row>& rows, std::vector<std::string>&) {
             size_t members = rows.size() - 2;
             rows.resize(2);
             rows.push_back({"orvex2.dat", std::to_string(members) + " members", "-", "missing"});
         },
         differ + "1 missing)"},
        {"tuner.exe of another size",
         [](const fs::path& g) {
             std::ofstream(g / "tuner.exe", std::ios::binary | std::ios::app) << "x";
         },
         [](std::vector<Row>& rows, std::vector<std::string>&) {
             Row& r = row_of(rows, "tuner.exe");
             r.found = std::to_string(std::stoul(r.found) + 1), r.state = "another version";
         },
         differ + "1 another version)"},
        {"orvex2.exe of the same size with one byte changed",
         [](const fs::path& g) {
             std::fstream f(g / "orvex2.exe", std::ios::binary | std::ios::in | std::ios::out);
             f.seekp(1000);
             f.put(static_cast<char>('\x5a' ^ f.peek()));
         },
         [](std::vector<Row>& rows, std::vector<std::string>&) {
             row_of(rows, "orvex2.exe").state = "another version";
         },
         differ + "1 another version)"},
        {"orvex2.dat no archive",
         [](const fs::path& g) {
             std::ofstream(g / "orvex2.dat", std::ios::binary) << "not an archive";
         },
         [](std::vector<Row>& rows, std::vector<std::string>&) {
             size_t members = rows.size() - 2;
             rows.resize(2);
             rows.push_back({"orvex2.dat", std::to_string(members) + " members", "14", "damaged"});
         },
         differ + "1 damaged)"},
        {"a rebuilt member changed, and a member the patch does not know",
         [&](const fs::path& g) {
             rewrite_archive(g / "orvex2.dat", {{REBUILT, rebuilt_changed}}, "extra.txt", "more");
         },
         [&](std::vector<Row>& rows, std::vector<std::string>&) {
             Row& r = row_of(rows, member(REBUILT));
             r.found = std::to_string(rebuilt_changed.size()), r.state = "another version";
             rows.push_back({member("extra.txt"), "-", "4", "unexpected"});
         },
         differ + "1 another version, 1 unexpected)"},
        {"a copied member damaged so that it no longer decodes",
         [](const fs::path& g) { damage_member(g / "orvex2.dat", COPIED); },
         [](std::vector<Row>& rows, std::vector<std::string>&) {
             row_of(rows, member(COPIED)).state = "damaged";
         },
         differ + "1 damaged)"},
        {"a copied member changed so that it still decodes, to the same size",
         [](const fs::path& g) {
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
             content[content.size() / 2] ^= 1;
             rewrite_archive(g / "orvex2.dat", {{COPIED, content}});
         },
         [](std::vector<Row>& rows, std::vector<std::string>&) {
             row_of(rows, member(COPIED)).state = "another version";
         },
         differ + "1 another version)"},
        {"tuner.exe and orvex2.dat links to themselves, which cannot be resolved",
         [](const fs::path& g) {
             for (const char* name : {"tuner.exe", "orvex2.dat"}) {
                 fs::remove(g / name);
                 fs::create_symlink(name, g / name);
             }
         },
         [](std::vector<Row>& rows, std::vector<std::string>&) {
             size_t members = rows.size() - 2;
             rows.resize(2);
             row_of(rows, "tuner.exe").found = "-",
                          row_of(rows, "tuner.exe").state = "cannot be read";
             rows.push_back(
                 {"orvex2.dat", std::to_string(members) + " members", "-", "cannot be read"});
         },
         differ + "2 cannot be read)"},
        {"tuner.exe a FIFO, orvex2.dat a folder",
         [](const fs::path& g) {
             fs::remove(g / "tuner.exe");
             ASSERT_EQ(mkfifo((g / "tuner.exe").c_str(), 0644), 0);
             fs::remove(g / "orvex2.dat");
             fs::create_directory(g / "orvex2.dat");
         },
         [](std::vector<Row>& rows, std::vector<std::string>&) {
             size_t members = rows.size() - 2;
             rows.resize(2);
             row_of(rows, "tuner.exe").found = "-", row_of(rows, "tuner.exe").state = "not a file";
             rows.push_back(
                 {"orvex2.dat", std::to_string(members) + " members", "-", "not a file"});
         },
         differ + "2 not a file)"},
        {"an output name taken by a folder, another by a link to the archive",
         [](const fs::path& g) {
             fs::create_directory(g / "Varnisk.ttf");
             fs::create_symlink("orvex2.dat", g / "orvex2e.dat");
         },
         [](std::vector<Row>&, std::vector<std::string>& refused) {
             refused = {"orvex2e.dat is the same file as orvex2.dat: a run would refuse to write "
                        "over the game's own file",
                        "Varnisk.ttf is a folder: a run cannot write that file"};
         },
         differ + "2 outputs refused)"},
    };
    const std::vector<Row> clean = clean_rows();
    fs::path work = fs::temp_directory_path() / ("qm_game_check_" + std::to_string(::getpid()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(work);
        fs::create_directories(work);
        fs::copy(original, work / "game");
        c.alter(work / "game");
        std::vector<Row> rows = clean;
        std::vector<std::string> refused;
        c.expect(rows, refused);
        auto before = snapshot(work / "game");
        int status = -1;
        EXPECT_EQ(run_check(work / "game", status), table(rows, refused, c.verdict));
        EXPECT_EQ(status, c.verdict == same ? 0 : 1);
        EXPECT_TRUE(snapshot(work / "game") == before) << "the folder changed";
    }
    fs::remove_all(work);
}

// A game file of another size is not read: its row says so at once, however large the file.
// The check runs with less memory than the file holds (natively; the sanitizers reserve more
// address space than any such limit leaves), a sparse file that takes no room on the disk.
TEST(GameCheck, AFileOfAnotherSizeIsNotRead) {
    fs::path game = fs::temp_directory_path() / ("qm_game_check_big_" + std::to_string(::getpid()));
    fs::remove_all(game);
    fs::copy(original, game);
    const uintmax_t big = uintmax_t{3} << 30;
    fs::resize_file(game / "orvex2.exe", big);
    std::vector<Row> rows = clean_rows();
    row_of(rows, "orvex2.exe").found = std::to_string(big);
    row_of(rows, "orvex2.exe").state = "another version";
#if defined(__SANITIZE_ADDRESS__)
    const std::string limit;
#else
    const std::string limit = "ulimit -v 524288; "; // 512 MiB
#endif
    int status = -1;
    EXPECT_EQ(run_check(game, status, limit),
              table(rows, {},
                    "the game's files are not those this patch was made for (1 another "
                    "version)"));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(fs::file_size(game / "orvex2.exe"), big);
    fs::remove_all(game);
}

} // namespace
