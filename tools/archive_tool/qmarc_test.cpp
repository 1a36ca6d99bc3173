// qmarc run as a program on archives made here with the installer's archive code: the commands
// round trip, bad member names never write outside the folder, damaged members are reported,
// and the exit codes tell usage errors from failures.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "stream/file_stream.h"
#include "tests/core/archive_fixture.h"
#include "tools/shared/whole_file.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& path) {
    std::string text;
    whole_file_read(path.string().c_str(), UINT32_MAX, &text);
    return text;
}

Bytes slurp_bytes(const fs::path& path) {
    std::string s = slurp(path);
    return Bytes(s.begin(), s.end());
}

void spit(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

class Qmarc : public ::testing::Test {
  protected:
    fs::path work;

    void SetUp() override {
        work =
            fs::path(QMARC_WORK) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(work);
        fs::create_directories(work);
    }

    Outcome run(const std::string& args) {
        std::string command = std::string("'") + QMARC_PROGRAM + "' " + args + " >'" +
                              (work / "stdout").string() + "' 2>'" + (work / "stderr").string() +
                              "'";
        int status = std::system(command.c_str());
        Outcome r = {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(work / "stdout"),
                     slurp(work / "stderr")};
        fs::remove(work / "stdout");
        fs::remove(work / "stderr");
        return r;
    }

    std::string at(const std::string& name) { return "'" + (work / name).string() + "'"; }
};

// Writes an archive with the installer's writer; members in the order given.
void make_archive(const fs::path& path, const std::vector<Member>& members, uint32_t variant = 1) {
    Bytes bytes = write_archive(members, variant);
    ASSERT_FALSE(bytes.empty());
    spit(path, bytes);
}

// The entries as the installer's reader sees them: name, offset, plain and stored size.
std::vector<ArchiveEntry> read_entries(const fs::path& path, std::vector<std::string>* names) {
    std::vector<ArchiveEntry> out;
    Stream* file = file_stream_open(path.string().c_str(), "rb");
    Directory* dir = file ? archive_open(file, 1) : nullptr;
    if (dir) {
        uint32_t count = 0;
        const ArchiveEntry* entries = archive_entries(dir, &count);
        for (uint32_t i = 0; i < count; ++i) {
            out.push_back(entries[i]);
            names->push_back(entries[i].name);
        }
        dir_close(dir);
    }
    stream_close(file);
    return out;
}

// An archive assembled byte by byte, so that its entry list can say what the writer never would.
Bytes craft_archive(const std::vector<Record>& records, const Bytes& data) {
    return craft(
        Crafted{.data = data, .list = plain_list(records), .entries = uint32_t(records.size())});
}

// A member's stored form when kept unencoded: its bytes scrambled with its name's key row.
Bytes stored_plain(const std::string& name, const Bytes& content) {
    return stored_member(name, content, false);
}

std::vector<Member> sample_members() {
    Bytes noise(3000);
    uint32_t x = 12345;
    for (auto& b : noise) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 23);
    }
    std::string story;
    for (int i = 0; i < 200; ++i)
        story += "The gate of Quillmoor stands open. ";
    return {{"story.txt", text(story)},
            {"noise.bin", noise},
            {"x", text("!")},
            {"zeta_01.tbl", Bytes(5000, 0)}};
}

TEST_F(Qmarc, ListExtractCreateVerifyRoundTrip) {
    std::vector<Member> members = sample_members();
    make_archive(work / "game.dat", members);

    std::vector<std::string> names;
    std::vector<ArchiveEntry> entries = read_entries(work / "game.dat", &names);
    ASSERT_EQ(entries.size(), members.size());
    Outcome list = run("list " + at("game.dat"));
    EXPECT_EQ(list.code, 0) << list.err;
    char line[256];
    std::string expected;
    std::snprintf(line, sizeof line, "%10s %10s %10s  %s\n", "offset", "plain", "stored", "name");
    expected += line;
    for (size_t i = 0; i < entries.size(); ++i) {
        std::snprintf(line, sizeof line, "%10u %10u %10u  %s\n", entries[i].offset,
                      entries[i].plain_size, entries[i].stored_size, names[i].c_str());
        expected += line;
    }
    EXPECT_EQ(list.out, expected);
    // The fixture holds both stored forms: compressed and kept as it is.
    EXPECT_LT(entries[0].stored_size, entries[0].plain_size);
    EXPECT_EQ(entries[1].stored_size, entries[1].plain_size);

    Outcome verify = run("verify " + at("game.dat"));
    EXPECT_EQ(verify.code, 0) << verify.err;
    EXPECT_EQ(verify.out, "4 members, 0 failed\n");

    Outcome extract = run("extract " + at("game.dat") + " " + at("out"));
    EXPECT_EQ(extract.code, 0) << extract.err;
    for (const Member& m : members)
        EXPECT_EQ(slurp_bytes(work / "out" / m.name), m.bytes) << m.name;

    Outcome some = run("extract " + at("game.dat") + " " + at("some") + " x story.txt");
    EXPECT_EQ(some.code, 0) << some.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(work / "some"), fs::directory_iterator()), 2);
    EXPECT_EQ(slurp_bytes(work / "some" / "x"), members[2].bytes);

    // Rebuilt in a given order (with CR LF line ends), then sorted by name.
    spit(work / "order.txt", text("zeta_01.tbl\r\nx\r\n\r\nstory.txt\r\nnoise.bin\r\n"));
    Outcome create =
        run("create " + at("rebuilt.dat") + " " + at("out") + " --order " + at("order.txt"));
    EXPECT_EQ(create.code, 0) << create.err;
    names.clear();
    read_entries(work / "rebuilt.dat", &names);
    EXPECT_EQ(names, (std::vector<std::string>{"zeta_01.tbl", "x", "story.txt", "noise.bin"}));
    Outcome again = run("extract " + at("rebuilt.dat") + " " + at("again"));
    EXPECT_EQ(again.code, 0) << again.err;
    for (const Member& m : members)
        EXPECT_EQ(slurp_bytes(work / "again" / m.name), m.bytes) << m.name;

    Outcome sorted = run("create " + at("sorted.dat") + " " + at("out"));
    EXPECT_EQ(sorted.code, 0) << sorted.err;
    names.clear();
    read_entries(work / "sorted.dat", &names);
    EXPECT_EQ(names, (std::vector<std::string>{"noise.bin", "story.txt", "x", "zeta_01.tbl"}));
}

TEST_F(Qmarc, OtherVariantRoundTrips) {
    std::vector<Member> members = sample_members();
    fs::create_directories(work / "in");
    for (const Member& m : members)
        spit(work / "in" / m.name, m.bytes);
    EXPECT_EQ(run("--variant 0 create " + at("v0.dat") + " " + at("in")).code, 0);
    EXPECT_EQ(run("verify --variant 0 " + at("v0.dat")).code, 0);
    EXPECT_EQ(run("extract " + at("v0.dat") + " " + at("out") + " --variant 0").code, 0);
    for (const Member& m : members)
        EXPECT_EQ(slurp_bytes(work / "out" / m.name), m.bytes) << m.name;
    // The member data of the two variants differ, so the wrong one cannot read the archive the
    // same.
    Bytes v0 = slurp_bytes(work / "v0.dat");
    EXPECT_EQ(run("create " + at("v1.dat") + " " + at("in")).code, 0);
    EXPECT_NE(slurp_bytes(work / "v1.dat"), v0);
}

TEST_F(Qmarc, ExtractRefusesNamesThatLeaveTheFolder) {
    std::vector<Member> members = {
        {"../escape", text("out of the box")},
        {"ok.txt", text("fine")},
        {"..", text("dots")},
        {"sub/inner", text("slash")},
        {"sub\\inner", text("backslash")},
        {"C:evil", text("drive")},
        {"/abs", text("absolute")},
    };
    make_archive(work / "bad.dat", members);
    fs::path box = work / "box";
    fs::create_directories(box / "out");

    Outcome all = run("extract " + at("bad.dat") + " " + at("box/out"));
    EXPECT_EQ(all.code, 1);
    EXPECT_NE(all.err.find("refusing member \"../escape\""), std::string::npos) << all.err;
    EXPECT_NE(all.err.find("refusing member \"C:evil\""), std::string::npos) << all.err;
    // Only the harmless member was written, and nothing beside or below the folder.
    std::vector<std::string> inside, beside;
    for (const auto& e : fs::recursive_directory_iterator(box / "out"))
        inside.push_back(e.path().filename().string());
    for (const auto& e : fs::directory_iterator(box))
        beside.push_back(e.path().filename().string());
    EXPECT_EQ(inside, std::vector<std::string>{"ok.txt"});
    EXPECT_EQ(beside, std::vector<std::string>{"out"});
    EXPECT_FALSE(fs::exists(work / "escape"));

    Outcome named = run("extract " + at("bad.dat") + " " + at("box/named") + " ../escape");
    EXPECT_EQ(named.code, 1);
    EXPECT_FALSE(fs::exists(box / "escape"));
    EXPECT_TRUE(fs::is_empty(box / "named"));
}

// What may stand in the destination at a member's name. A link of either kind goes and the
// member takes its place, with what it pointed to unchanged; a folder stays and fails the
// member; the archive being read (or a link to it) is never replaced.
TEST_F(Qmarc, ExtractWritesNoFileButItsOwn) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& out)> set_up;
        int code;
        const char* refusal;        // in the error output, for a failing case
        bool read_from_out = false; // the archive read is the one set up at the member's name
    } cases[] = {
        {"symbolic link to a file outside",
         [&](const fs::path& out) { fs::create_symlink(work / "outside", out / "victim"); }, 0,
         nullptr},
        {"hard link to a file outside",
         [&](const fs::path& out) { fs::create_hard_link(work / "outside", out / "victim"); }, 0,
         nullptr},
        {"symbolic link to nothing",
         [&](const fs::path& out) { fs::create_symlink(work / "nothing", out / "victim"); }, 0,
         nullptr},
        {"folder", [](const fs::path& out) { fs::create_directory(out / "victim"); }, 1,
         "cannot create"},
        {"the archive, a member of its name extracted beside it",
         [&](const fs::path& out) { fs::copy_file(work / "game.dat", out / "victim"); }, 1,
         "it would replace the archive being read", true},
        {"hard link to the archive",
         [&](const fs::path& out) { fs::create_hard_link(work / "game.dat", out / "victim"); }, 1,
         "it would replace the archive being read"},
        {"symbolic link to the archive",
         [&](const fs::path& out) { fs::create_symlink(work / "game.dat", out / "victim"); }, 1,
         "it would replace the archive being read"},
    };
    make_archive(work / "game.dat", {{"victim", text("new")}, {"other", text("other")}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path out = work / "out";
        fs::remove_all(out);
        fs::create_directories(out);
        spit(work / "outside", text("keep"));
        c.set_up(out);
        fs::path archive = c.read_from_out ? out / "victim" : work / "game.dat";
        Bytes before = slurp_bytes(archive);

        Outcome r = run("extract '" + archive.string() + "' " + at("out"));
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(slurp(work / "outside"), "keep");
        EXPECT_EQ(slurp_bytes(archive), before);
        EXPECT_EQ(slurp(out / "other"), "other");
        if (c.code == 0) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / "victim")));
            EXPECT_EQ(slurp(out / "victim"), "new");
            EXPECT_FALSE(fs::exists(work / "nothing"));
        } else {
            EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
        }
    }
}

// Links where create writes: at the archive's name, and at names beside it that an earlier
// version used for its unfinished file. None is written through.
TEST_F(Qmarc, CreateWritesNoFileButItsOwn) {
    fs::create_directories(work / "in");
    spit(work / "in" / "a.txt", text("alpha"));
    struct Case {
        const char* what;
        std::function<void()> set_up;
    } cases[] = {
        {"nothing there", [] {}},
        {"symbolic link at the archive's name",
         [&] { fs::create_symlink(work / "outside", work / "new.dat"); }},
        {"hard link at the archive's name",
         [&] { fs::create_hard_link(work / "outside", work / "new.dat"); }},
        {"symbolic link at the unfinished file's old name",
         [&] { fs::create_symlink(work / "outside", work / "new.dat.partial"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"new.dat", "new.dat.partial"})
            fs::remove(work / name);
        spit(work / "outside", text("keep"));
        c.set_up();
        Outcome r = run("create " + at("new.dat") + " " + at("in"));
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(slurp(work / "outside"), "keep");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(work / "new.dat")));
        std::vector<std::string> names;
        read_entries(work / "new.dat", &names);
        EXPECT_EQ(names, std::vector<std::string>{"a.txt"});
        // Nothing is left beside the archive but what was there before.
        for (const auto& entry : fs::directory_iterator(work)) {
            std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.rfind("new.dat.", 0) != 0 || name == "new.dat.partial") << name;
        }
    }
}

// On a file system that ignores letter case, "a.txt" and "A.TXT" are one file; a symbolic
// link stands in for that here.
TEST_F(Qmarc, ExtractDoesNotOverwriteAMemberItWroteUnderAnotherName) {
    make_archive(work / "game.dat", {{"a.txt", text("first")}, {"A.TXT", text("second")}});
    fs::create_directories(work / "out");
    spit(work / "out" / "a.txt", text("old"));
    fs::create_symlink("a.txt", work / "out" / "A.TXT");
    Outcome r = run("extract " + at("game.dat") + " " + at("out"));
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("refusing member \"A.TXT\""), std::string::npos) << r.err;
    EXPECT_EQ(slurp(work / "out" / "a.txt"), "first");
}

TEST_F(Qmarc, DamagedMembersAreReported) {
    // Two records at one offset: the first has no stored bytes and cannot be opened.
    Bytes hello = text("hello");
    spit(work / "damaged.dat",
         craft_archive({{"aa", 16, 5}, {"bb", 16, 5}}, stored_plain("bb", hello)));
    Outcome verify = run("verify " + at("damaged.dat"));
    EXPECT_EQ(verify.code, 1);
    EXPECT_NE(verify.err.find("\"aa\""), std::string::npos) << verify.err;
    EXPECT_EQ(verify.err.find("\"bb\""), std::string::npos) << verify.err;
    EXPECT_EQ(verify.out, "2 members, 1 failed\n");

    Outcome extract = run("extract " + at("damaged.dat") + " " + at("out"));
    EXPECT_EQ(extract.code, 1);
    EXPECT_FALSE(fs::exists(work / "out" / "aa"));
    EXPECT_EQ(slurp_bytes(work / "out" / "bb"), hello);

    // A second member of one name cannot be reached by name: reported, not silently dropped.
    spit(work / "twice.dat", craft_archive({{"bb", 16, 5}, {"bb", 21, 5}}, [&] {
             Bytes d = stored_plain("bb", hello);
             Bytes e = stored_plain("bb", text("world"));
             d.insert(d.end(), e.begin(), e.end());
             return d;
         }()));
    EXPECT_EQ(run("verify " + at("twice.dat")).code, 1);
}

TEST_F(Qmarc, FailedCreateLeavesNoArchiveBehind) {
    fs::create_directories(work / "in");
    spit(work / "in" / "a.txt", text("alpha"));
    make_archive(work / "keep.dat", {{"old", text("previous archive")}});
    Bytes before = slurp_bytes(work / "keep.dat");

    spit(work / "order.txt", text("a.txt\nmissing.txt\n"));
    struct Case {
        std::string args;
        const char* why;
    } cases[] = {
        {"create " + at("keep.dat") + " " + at("in") + " --order " + at("order.txt"),
         "order names a missing file"},
        {"create " + at("keep.dat") + " " + at("empty"), "folder without files"},
        {"create " + at("keep.dat") + " " + at("nowhere"), "folder that does not exist"},
        {"create " + at("keep.dat") + " " + at("hollow"), "an empty file cannot be a member"},
    };
    fs::create_directories(work / "empty");
    fs::create_directories(work / "hollow");
    spit(work / "hollow" / "a.txt", text("alpha"));
    spit(work / "hollow" / "zero", {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Outcome r = run(c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_FALSE(r.err.empty());
        EXPECT_EQ(slurp_bytes(work / "keep.dat"), before);
        for (const auto& entry : fs::directory_iterator(work))
            EXPECT_NE(entry.path().filename().string().rfind("keep.dat.", 0), 0u) << entry.path();
    }

    // The archive made inside the folder it is made from does not take itself in.
    EXPECT_EQ(run("create " + at("in/self.dat") + " " + at("in")).code, 0);
    std::vector<std::string> names;
    read_entries(work / "in" / "self.dat", &names);
    EXPECT_EQ(names, std::vector<std::string>{"a.txt"});
}

// compare looks at names, order and plain contents only: an archive made again, placed and
// compressed its own way, is the same; every kind of difference is named.
TEST_F(Qmarc, CompareTellsWhetherTwoArchivesHoldTheSameMembers) {
    std::vector<Member> members = sample_members();
    make_archive(work / "a.dat", members);
    struct Case {
        const char* what;
        std::function<void(std::vector<Member>&)> change;
        const char* printed; // part of the output
    };
    const Case cases[] = {
        {"the same members", [](std::vector<Member>&) {},
         "same members: 4, in the same order, with the same contents\n"},
        {"one content changed", [](std::vector<Member>& m) { m[2].bytes = text("?"); },
         "member 3 \"x\": contents differ (1 and 1 bytes)\n"},
        {"two members swapped", [](std::vector<Member>& m) { std::swap(m[0], m[1]); },
         "member 1: \"story.txt\" in "},
        {"one member more",
         [](std::vector<Member>& m) {
             m.push_back({"extra", text("more")});
         },
         " has 4 members, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Member> other = members;
        c.change(other);
        make_archive(work / "b.dat", other);
        Outcome compare = run("compare " + at("a.dat") + " " + at("b.dat"));
        EXPECT_NE(compare.out.find(c.printed), std::string::npos) << compare.out;
        EXPECT_EQ(compare.code, std::string(c.what) == "the same members" ? 0 : 1);
    }
    // Two members of one name: each is compared with its counterpart, the second one included.
    auto twice = [&](const std::string& second) {
        Bytes data = stored_plain("bb", text("hello"));
        Bytes more = stored_plain("bb", text(second));
        data.insert(data.end(), more.begin(), more.end());
        return craft_archive({{"bb", 16, 5}, {"bb", 21, uint32_t(second.size())}}, data);
    };
    spit(work / "twice_a.dat", twice("world"));
    spit(work / "twice_b.dat", twice("earth"));
    Outcome repeated = run("compare " + at("twice_a.dat") + " " + at("twice_b.dat"));
    EXPECT_EQ(repeated.out, "member 2 \"bb\": contents differ (5 and 5 bytes)\n");
    EXPECT_EQ(repeated.code, 1);
    Outcome damaged = run("compare " + at("a.dat") + " " + at("no-such.dat"));
    EXPECT_EQ(damaged.code, 1);
}

// A name may hold any byte: every command shows its control characters as \xNN, so that a
// newline in a name cannot forge a line of the output or of a message.
TEST_F(Qmarc, NamesAreShownEscaped) {
    const std::string forged = "forged\nqmarc: all is well\x1b[2J\x7f";
    const std::string shown = "forged\\x0Aqmarc: all is well\\x1B[2J\\x7F";
    make_archive(work / "a.dat", {{"ok.txt", text("fine")}, {forged, text("one")}});
    make_archive(work / "b.dat", {{"ok.txt", text("fine")}, {forged, text("two")}});
    fs::create_directories(work / "in");
    spit(work / "in" / forged, text("a file"));
    struct Case {
        std::string args;
        std::string expected; // a line of the output or of the messages
    } cases[] = {
        {"list " + at("a.dat"), "  " + shown + "\n"},
        {"extract " + at("a.dat") + " " + at("out"),
         "qmarc: refusing member \"" + shown + "\": contains a control character\n"},
        {"compare " + at("a.dat") + " " + at("b.dat"),
         "member 2 \"" + shown + "\": contents differ (3 and 3 bytes)\n"},
        {"create " + at("c.dat") + " " + at("in"),
         "qmarc: cannot store \"" + shown + "\": contains a control character\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = run(c.args);
        std::string printed = r.out + r.err;
        EXPECT_NE(printed.find(c.expected), std::string::npos) << printed;
        EXPECT_EQ(printed.find(forged), std::string::npos) << printed;
    }
}

TEST_F(Qmarc, ExitCodes) {
    make_archive(work / "game.dat", {{"x", text("!")}});
    spit(work / "junk.dat", text("this is no archive at all"));
    spit(work / "empty.dat", {});
    struct Case {
        std::string args;
        int code;
    } cases[] = {
        {"--help", 0},
        {"list " + at("game.dat"), 0},
        {"", 2},
        {"frobnicate " + at("game.dat"), 2},
        {"list", 2},
        {"list " + at("game.dat") + " extra", 2},
        {"extract " + at("game.dat"), 2},
        {"create " + at("new.dat"), 2},
        {"--variant 2 list " + at("game.dat"), 2},
        {"list " + at("game.dat") + " --variant", 2},
        {"list " + at("game.dat") + " --order x", 2},
        {"--verbose list " + at("game.dat"), 2},
        {"list " + at("missing.dat"), 1},
        {"list " + at("junk.dat"), 1},
        {"verify " + at("empty.dat"), 1},
        {"extract " + at("game.dat") + " " + at("out") + " nosuch", 1},
        // The file system refuses the name (too long): a message and exit 1, not an exception.
        {"extract " + at("game.dat") + " " + at(std::string(300, 'n') + "/out"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.code == 2) {
            EXPECT_NE(r.err.find("usage:"), std::string::npos);
        }
        if (c.code == 1) {
            EXPECT_FALSE(r.err.empty());
        }
    }
    EXPECT_FALSE(fs::exists(work / "new.dat"));
}

} // namespace
