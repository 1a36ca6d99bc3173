// The payload builder: the rows it makes rebuild their targets and come in the installer's
// order; it refuses a translation that the installer could not carry out; and the source it
// writes compiles into the tables, empty tables included.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "coding/lzss.h"
#include "patch/patch_apply.h"
#include "stream/file_stream.h"
#include "stream/mem_stream.h"
#include "tools/payload/payload_build.h"
#include "tools/shared/whole_file.h"

namespace fs = std::filesystem;

namespace {

// One archive member in plain form. write_archive packs the content under the name, and the tests
// compare rebuilt bytes and manifest rows with it.
struct Member {
    std::string name;
    std::string content;
};

// A small game: two executables, an archive, and in the translation the new executables, the
// new archive and the font.
struct Game {
    // The two lists run in parallel: in base_game, index i names the same member in both. The
    // rebuild test pairs them by that index, and several refused cases break the pairing on
    // purpose by adding, erasing, renaming or swapping members.
    std::vector<Member> original;
    std::vector<Member> translated;
    bool font = true;
    // False leaves translated/tuner_e.exe out; unless tuner_both is set, the game then has no
    // translated tuner at all.
    bool tuner_e = true;
    bool tuner_both = false;                 // the translated tuner under both names
    // The too-large case sets (128 << 20) + 1 = 134,217,729, one byte above the limit that its
    // message names. The file is then a run of 'x', since its content does not matter.
    size_t tuner_e_size = 0;                 // 0: its usual size
    std::optional<std::string> source_bytes; // the original archive's bytes, not one packed
};

// Filler that depends on seed and size alone, so two calls give the same bytes. The line numbers
// start again after 36, so longer texts repeat themselves and give the encoders matches to find.
std::string text(const std::string& seed, size_t size) {
    std::string out;
    for (size_t i = 0; out.size() < size; i++)
        out += seed + " line " + std::to_string(i % 37) + "\r\n";
    // The loop stops at or past size. text("keep", 500) reaches 508 bytes after 37 lines and loses
    // the last 8 here.
    out.resize(size);
    return out;
}

Game base_game() {
    Game g;
    // The names differ in case or in a single character where sorting matters, and they are listed
    // out of byte order, so a builder that kept list order would fail the order check.
    g.original = {
        {"zeta_01.dat", text("zeta", 3000)},  {"keep_me.bin", text("keep", 500)},
        {"alpha_1.dat", text("alpha", 2000)}, {"ALPHA_1.DAT", text("ALPHA", 700)},
        {"alpha.1.dat", text("dot", 1500)},   {"alpha01.dat", text("digit", 900)},
    };
    g.translated = g.original;
    // Four of the six members change. The replacement has 33 characters for 40, so zeta_01.dat
    // goes from 3000 to 2993 bytes and a delta must cope with a new size. The texts must be longer
    // than 100 bytes, or replace would throw.
    for (Member& m : g.translated)
        if (m.name != "keep_me.bin" && m.name != "ALPHA_1.DAT")
            m.content.replace(100, 40, "translated text of another length");
    return g;
}

// Binary mode keeps the "\r\n" of the texts as it is on every platform, and an existing file is
// replaced, not appended to.
void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Packs the members in list order, which becomes the archive's order that the builder compares. A
// failure anywhere is carried in ok to the end, so that the streams are still closed.
bool write_archive(const fs::path& path, const std::vector<Member>& members) {
    Stream* file = file_stream_open(path.string().c_str(), "w+b");
    Directory* archive = archive_open(file, 1);
    bool ok = archive != nullptr;
    for (const Member& m : members) {
        Stream* s = dir_open(archive, m.name.c_str(), DIR_WRITE | DIR_CREATE | DIR_TRUNCATE);
        // Once ok is false no more content is written. A short write counts as a failure as well.
        ok = ok && s &&
             stream_write(m.content.data(), 1, static_cast<uint32_t>(m.content.size()), s) ==
                 m.content.size();
        // ok stands last here and in the two closes below: put first, an earlier failure would
        // skip the close.
        ok = s && stream_close(s) == 0 && ok;
    }
    // The archive was opened over the file stream, so it is closed first, while that stream can
    // still take its writes.
    ok = archive && dir_close(archive) == 0 && ok;
    return stream_close(file) == 0 && ok;
}

class PayloadBuild : public ::testing::Test {
  protected:
    // Holds the folders original and translated, and whatever output and cache folders a test
    // adds.
    fs::path root;

    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time in separate
        // processes out of each other's folders.
        root = fs::temp_directory_path() /
               ("qm_payload_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed may have left a folder under the same name, and stale files would
        // change what the builder finds.
        fs::remove_all(root);
    }
    void TearDown() override { fs::remove_all(root); }

    std::string dir(const char* which) const { return (root / which).string(); }

    // Lays the game out on disk as payload_build expects it. The original executables are always
    // written; the flags of Game decide over the translated tuner and the font.
    void write_game(const Game& g) {
        fs::create_directories(root / "original");
        fs::create_directories(root / "translated");
        write_bytes(root / "original/tuner.exe", text("MZ tuner", 4000));
        write_bytes(root / "original/orvex2.exe", text("MZ game", 9000));
        if (g.tuner_e)
            write_bytes(root / "translated/tuner_e.exe", g.tuner_e_size
                                                             ? std::string(g.tuner_e_size, 'x')
                                                             : text("MZ tuner", 4000) + "more");
        if (g.tuner_both)
            write_bytes(root / "translated/tuner.exe", text("MZ tuner", 4000) + "more");
        // Both texts are cut to 9000 bytes, but the seed here is one character longer, so the
        // lines shift against the original's: same size, different content.
        write_bytes(root / "translated/orvex2e.exe", text("MZ game!", 9000));
        if (g.font) write_bytes(root / "translated/Varnisk.ttf", text("glyf", 5000));
        // This tests whether a value is present, not whether it is non-empty: "" writes an archive
        // file of 0 bytes, while an unset value packs the members.
        if (g.source_bytes) {
            write_bytes(root / "original/orvex2.dat", *g.source_bytes);
        } else {
            ASSERT_TRUE(write_archive(root / "original/orvex2.dat", g.original));
        }
        ASSERT_TRUE(write_archive(root / "translated/orvex2e.dat", g.translated));
    }
};

std::string read_text(const fs::path& path) {
    std::string text;
    whole_file_read(path.string().c_str(), UINT32_MAX, &text);
    return text;
}

// Carries a row out as the installer does, with patch_apply over memory streams, and returns the
// bytes made. A failure gives "(failed)", which matches no expected content and shows up plainly
// in the test's message.
std::string rebuild(const PayloadRow& row, const std::string& source) {
    ProgressSink sink = progress_silent();
    // The record borrows the row's name and data, so the row must outlive the call.
    PatchRecord record = {row.name.c_str(), row.data.data(), static_cast<uint32_t>(row.data.size()),
                          row.source_size,  row.target_size, row.source_checksum};
    Stream* in = mem_stream_open(source.data(), static_cast<uint32_t>(source.size()), MEM_READ);
    Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
    int result = patch_apply(out, in, &record, &sink);
    uint32_t size = 0;
    // The buffer belongs to the stream, so its bytes are copied into a string before the stream is
    // closed.
    const uint8_t* made = mem_stream_buffer(out, &size);
    std::string rebuilt = result == PATCH_OK && made
                              ? std::string(reinterpret_cast<const char*>(made), size)
                              : "(failed)";
    stream_close(out);
    stream_close(in);
    return rebuilt;
}

TEST_F(PayloadBuild, RowsRebuildTheTranslationInTheInstallersOrder) {
    Game g = base_game();
    write_game(g);
    Payload payload;
    std::string error;
    ASSERT_TRUE(payload_build(dir("original"), dir("translated"), payload, error)) << error;

    // The rows carry the game's own names, although the translated files read here are tuner_e.exe
    // and orvex2e.exe.
    ASSERT_EQ(payload.external.size(), 2u);
    EXPECT_EQ(payload.external[0].name, "tuner.exe");
    EXPECT_EQ(payload.external[1].name, "orvex2.exe");
    EXPECT_EQ(rebuild(payload.external[0], read_text(root / "original/tuner.exe")),
              read_text(root / "translated/tuner_e.exe"));
    EXPECT_EQ(rebuild(payload.external[1], read_text(root / "original/orvex2.exe")),
              read_text(root / "translated/orvex2e.exe"));

    // Changed members only, in byte order: "." < digits < "_" < letters; the upper-case
    // twin of a changed member is left alone.
    std::vector<std::string> names;
    for (const PayloadRow& row : payload.archive)
        names.push_back(row.name);
    EXPECT_EQ(names, (std::vector<std::string>{"alpha.1.dat", "alpha01.dat", "alpha_1.dat",
                                               "zeta_01.dat"}));
    // The source fields of a row describe the member's plain content, not its packed form, so they
    // can be checked against the game in memory.
    for (const PayloadRow& row : payload.archive) {
        const Member* from = nullptr;
        const Member* to = nullptr;
        // The match is exact, case included, so alpha_1.dat does not find ALPHA_1.DAT. The index
        // then gives the translated twin.
        for (size_t i = 0; i < g.original.size(); i++)
            if (g.original[i].name == row.name) from = &g.original[i], to = &g.translated[i];
        ASSERT_TRUE(from && to) << row.name;
        EXPECT_EQ(row.source_size, from->content.size());
        EXPECT_EQ(row.source_checksum,
                  patch_checksum(reinterpret_cast<const uint8_t*>(from->content.data()),
                                 row.source_size));
        EXPECT_EQ(row.data.back(), 0) << "trailing zero byte of " << row.name;
        EXPECT_EQ(rebuild(row, from->content), to->content) << row.name;
    }

    // A carried file has no source to patch. Its row holds an LZSS stream, so it is checked with
    // lzss_decode and not with rebuild.
    ASSERT_EQ(payload.embedded.size(), 1u);
    const PayloadRow& font = payload.embedded[0];
    EXPECT_EQ(font.name, "Varnisk.ttf");
    std::string plain = read_text(root / "translated/Varnisk.ttf");
    EXPECT_EQ(font.target_size, plain.size());
    Stream* in =
        mem_stream_open(font.data.data(), static_cast<uint32_t>(font.data.size()), MEM_READ);
    Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
    // The decoder is told the plain size and must report that it produced exactly as much; the
    // bytes are compared afterwards.
    EXPECT_EQ(lzss_decode(in, out, font.target_size), plain.size());
    uint32_t size = 0;
    const uint8_t* decoded = mem_stream_buffer(out, &size);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded), size), plain);
    stream_close(out);
    stream_close(in);
}

// Members m_00000.dat, m_00001.dat and so on, each of 64 bytes. The callers append "!" to the
// translated copies, which makes every one of them a changed member.
std::vector<Member> many_changed(size_t count) {
    std::vector<Member> members;
    for (size_t i = 0; i < count; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "m_%05zu.dat", i);
        members.push_back({name, text(name, 64)});
    }
    return members;
}

// Each case alters a fresh base game and names a part of the message it must cause. Accepted cases
// stand beside refused ones to pin down where the rule begins: 256 changed members pass and 257 do
// not.
TEST_F(PayloadBuild, RefusesWhatTheInstallerCannotCarryOut) {
    struct Case {
        const char* what;
        std::function<void(Game&)> change;
        const char* message; // part of the error; null when the build must succeed
    };
    // Positions in the messages count from 1: swapping indexes 0 and 1 moves zeta_01.dat from
    // member 1 to member 2, and renaming index 1 reports member 2.
    const Case cases[] = {
        {"a member added",
         [](Game& g) {
             g.translated.push_back({"extra_1.dat", "new"});
         },
         "adds member extra_1.dat, which the original has not"},
        {"a member removed", [](Game& g) { g.translated.erase(g.translated.begin() + 1); },
         "lacks member keep_me.bin of the original"},
        {"a member renamed", [](Game& g) { g.translated[1].name = "KEEP_ME.BIN"; },
         "renames member keep_me.bin to KEEP_ME.BIN (member 2)"},
        {"members reordered", [](Game& g) { std::swap(g.translated[0], g.translated[1]); },
         "moves member zeta_01.dat (member 1 of the original, member 2"},
        {"any printable name for a rebuilt member",
         [](Game& g) {
             // Mixed case, a name of two characters, and one of 40 bytes with spaces, a colon and
             // both slashes: none of these is a reason to refuse.
             for (const char* name :
                  {"Alpha_2.DAT", "ab", "a name with spaces and : / \\ of 40 bytes"}) {
                 // The member goes into both lists with different content. It is then a changed
                 // member that needs a row, not an added one.
                 g.original.push_back({name, "one"});
                 g.translated.push_back({name, "two"});
             }
         },
         nullptr},
        {"a control character in a rebuilt name",
         [](Game& g) {
             // The name holds a real tab, byte 0x09, which the message must show as \x09 and not
             // print raw.
             g.original.push_back({"tab\there.dat", "one"});
             g.translated.push_back({"tab\there.dat", "two"});
         },
         "rebuilt member tab\\x09here.dat has a name that the installer cannot carry: it contains "
         "a control character"},
        {"an empty rebuilt name",
         [](Game& g) {
             g.original.push_back({"", "one"});
             g.translated.push_back({"", "two"});
         },
         "rebuilt member  has a name that the installer cannot carry: it is empty"},
        {"an unchanged member may have any name",
         [](Game& g) {
             // With the same content on both sides the member needs no row, so the rules for
             // rebuilt names do not apply to it.
             g.original.push_back({"X.DAT", "same"});
             g.translated.push_back({"X.DAT", "same"});
         },
         nullptr},
        {"256 changed members",
         [](Game& g) {
             // The whole archive is replaced, so the number of changed members is exactly 256; the
             // four of base_game would otherwise count too.
             g.original = many_changed(256);
             g.translated = g.original;
             for (Member& m : g.translated)
                 m.content += "!";
         },
         nullptr},
        {"257 changed members",
         [](Game& g) {
             g.original = many_changed(257);
             g.translated = g.original;
             for (Member& m : g.translated)
                 m.content += "!";
         },
         "at most 256"},
        {"a translated executable missing", [](Game& g) { g.tuner_e = false; },
         "has neither tuner_e.exe nor tuner.exe: the translated tuner.exe is missing"},
        {"a translated executable under both names", [](Game& g) { g.tuner_both = true; },
         "holds both tuner.exe and tuner_e.exe"},
        {"a translated executable too large to rebuild",
         [](Game& g) { g.tuner_e_size = (128u << 20) + 1; },
         "tuner.exe is too large to rebuild: 134,217,729 bytes (translated); the installer, a "
         "32-bit program, holds a "
         "rebuilt file several times over in memory, so one may have at most 134,217,728 bytes "
         "(128 MiB)"},
        {"the font missing", [](Game& g) { g.font = false; }, "Varnisk.ttf"},
        {"the source is no archive", [](Game& g) { g.source_bytes = text("no archive", 300); },
         "orvex2.dat does not open as an archive of the game"},
        {"the source is empty", [](Game& g) { g.source_bytes = ""; },
         "orvex2.dat is empty, not an archive of the game"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Files of the case before must go. The case with both names leaves translated/tuner.exe
        // behind, for example, and the next one would then be refused for the wrong reason.
        fs::remove_all(root);
        Game g = base_game();
        c.change(g);
        write_game(g);
        Payload payload;
        std::string error;
        bool ok = payload_build(dir("original"), dir("translated"), payload, error);
        if (!c.message) {
            EXPECT_TRUE(ok) << error;
        } else {
            EXPECT_FALSE(ok);
            // A part of the text is enough, since error may hold several lines, one for each
            // problem found.
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
        }
    }
}

// A translator who edits a copy of the game keeps its own names; the payload is the same.
TEST_F(PayloadBuild, TranslatedFilesUnderTheGamesOwnNamesGiveTheSamePayload) {
    // The first build reads the files before they are renamed, so both payloads come from the same
    // bytes and may differ in nothing but the paths read.
    write_game(base_game());
    Payload written, own;
    std::string error;
    ASSERT_TRUE(payload_build(dir("original"), dir("translated"), written, error)) << error;
    fs::rename(root / "translated/tuner_e.exe", root / "translated/tuner.exe");
    fs::rename(root / "translated/orvex2e.exe", root / "translated/orvex2.exe");
    fs::rename(root / "translated/orvex2e.dat", root / "translated/orvex2.dat");
    ASSERT_TRUE(payload_build(dir("original"), dir("translated"), own, error)) << error;
    ASSERT_TRUE(payload_write(written, dir("written"), error)) << error;
    ASSERT_TRUE(payload_write(own, dir("own"), error)) << error;
    // payload_blob.S is left out because it holds the absolute path of its own folder's
    // payload.bin, which differs between the two.
    for (const char* file : {"payload.bin", "payload.cpp", "manifest.cpp"})
        EXPECT_EQ(read_text(root / "written" / file), read_text(root / "own" / file)) << file;
    // The paths are listed as they were found, under the game's own names here, with the tuner
    // first and the font last.
    EXPECT_EQ(own.translated_files.back(), dir("translated") + "/Varnisk.ttf");
    EXPECT_EQ(own.translated_files[0], dir("translated") + "/tuner.exe");
}

// A payload made over the delta cache is the one made without it, whatever the cache holds: a
// damaged entry, or a sound delta kept under another pair's name, is encoded again and put
// right. A refused translation adds nothing to the cache.
TEST_F(PayloadBuild, DeltaCacheGivesThePayloadMadeWithoutIt) {
    // The payload built without a cache is the yardstick. The same translation is then built over
    // an empty, a filled and a spoiled cache.
    write_game(base_game());
    Payload plain, cached;
    std::string error, cache = dir("cache");
    ASSERT_TRUE(payload_build(dir("original"), dir("translated"), plain, error)) << error;
    ASSERT_TRUE(payload_write(plain, dir("plain"), error)) << error;
    // Builds over the cache and compares the written files with those in "plain". The argument is
    // both the output folder's name and the label in messages.
    auto same_as_plain = [&](const char* what) {
        ASSERT_TRUE(payload_build(dir("original"), dir("translated"), cached, error, cache))
            << what << ": " << error;
        ASSERT_TRUE(payload_write(cached, dir(what), error)) << error;
        for (const char* file : {"payload.bin", "payload.cpp", "manifest.cpp"})
            EXPECT_EQ(read_text(root / what / file), read_text(root / "plain" / file))
                << what << ": " << file;
    };
    same_as_plain("filled");
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(cache))
        entries.push_back(entry.path());
    // A directory is listed in no fixed order. Sorting makes the messages and the spoiling below
    // the same from run to run.
    std::sort(entries.begin(), entries.end());
    // One entry for each delta: 2 executables and 4 members make 6. The font is no delta and has
    // none.
    ASSERT_EQ(entries.size(), plain.external.size() + plain.archive.size());
    same_as_plain("found");

    // Every entry spoiled: the first cut short, the others each holding the next one's delta.
    std::vector<std::string> deltas;
    deltas.reserve(entries.size());
    for (const fs::path& entry : entries)
        deltas.push_back(read_text(entry));
    // Half a delta stands for a damaged entry.
    write_bytes(entries[0], deltas[0].substr(0, deltas[0].size() / 2));
    // These are sound deltas for the wrong pair. Of 6 entries, entry 1 gets delta 2 and entry 5
    // gets delta 0, so a check of the delta's form alone would not catch them.
    for (size_t i = 1; i < entries.size(); i++)
        write_bytes(entries[i], deltas[(i + 1) % deltas.size()]);
    same_as_plain("spoiled");
    // A correct payload is not enough: the entries themselves must hold their first bytes again,
    // or the next build would have to encode them anew.
    for (size_t i = 0; i < entries.size(); i++)
        EXPECT_EQ(read_text(entries[i]), deltas[i]) << entries[i] << " not put right";

    // The cache starts out absent and the missing font has the build refused, although the other
    // files still give good deltas. That the folder does not even exist afterwards shows that
    // nothing was stored.
    fs::remove_all(cache);
    fs::remove(root / "translated/Varnisk.ttf");
    EXPECT_FALSE(payload_build(dir("original"), dir("translated"), cached, error, cache));
    EXPECT_FALSE(fs::exists(cache));
}

// The manifest lists every member of the original archive in its order, with its plain size
// and SHA-256, rebuilt or copied alike.
TEST_F(PayloadBuild, ManifestListsTheOriginalArchive) {
    Game g = base_game();
    write_game(g);
    Payload payload;
    std::string error;
    ASSERT_TRUE(payload_build(dir("original"), dir("translated"), payload, error)) << error;
    ASSERT_EQ(payload.manifest.size(), g.original.size());
    // Comparing by index checks the order as well as the content. keep_me.bin and ALPHA_1.DAT,
    // which have no archive row, must be listed too.
    for (size_t i = 0; i < g.original.size(); i++) {
        EXPECT_EQ(payload.manifest[i].name, g.original[i].name);
        EXPECT_EQ(payload.manifest[i].plain_size, g.original[i].content.size());
        uint8_t digest[SHA256_SIZE];
        // The digest is taken over the plain content in memory, so a manifest made from the packed
        // bytes would not match.
        sha256(g.original[i].content.data(), g.original[i].content.size(), digest);
        EXPECT_EQ(std::memcmp(digest, payload.manifest[i].sha256, SHA256_SIZE), 0)
            << g.original[i].name;
    }
}

// The written source, compiled and linked with the written blob into a program that prints
// its tables, shows the rows as they were given: counts, names (escaped where needed), sizes,
// checksums and bytes. An empty table must compile too.
TEST_F(PayloadBuild, WrittenSourceCompilesIntoTheTables) {
    // The payload is filled by hand, not built, so that it can hold odd names and an empty archive
    // table. The deltas are not real ones; payload_write stores their bytes without applying them.
    Payload payload;
    // The fields left out, output_crc and token_reuse, become 0 and false. The second name has a
    // quote, a backslash and a question mark, which must all survive the C++ literal.
    payload.external = {{"tuner.exe", {1, 2, 3, 0}, 10, 20, 0xABCDEF},
                        {"we\"ird\\name?.exe", {4, 0}, 1, 2, 3}};
    payload.embedded = {{"Varnisk.ttf", {9, 8, 7}, 0, 75, 0}};
    payload.manifest = {{"ev_0000.scn", 57127, {0x72, 0xa4}}, {"odd\tname", 0, {}}};
    // The digest is otherwise zero after its first bytes; a mark in the last of its 32 bytes shows
    // that the row was written to its end.
    payload.manifest[1].sha256[31] = 0xff;
    std::string error;
    ASSERT_TRUE(payload_write(payload, (root / "out").string(), error)) << error;
    // 4 + 2 + 3 bytes of rows. There are no member names to follow, since members is empty, and
    // the closing zero byte is added by the assembler, not stored in this file.
    EXPECT_EQ(fs::file_size(root / "out/payload.bin"), 9u);

    // The program goes through the real headers and reads the tables by their declared names, so a
    // field written in the wrong place shows in its output.
    write_bytes(root / "out/print.cpp", R"(#include <cstdio>
#include "patch/payload/payload.h"
#include "patch/payload/manifest.h"
static void row(const PatchRecord& r) {
    std::printf("%s %u %u %u %06X:", r.name, r.delta_size, r.source_size, r.target_size, r.source_checksum);
    for (uint32_t i = 0; i < r.delta_size; i++) std::printf(" %u", r.delta[i]);
    std::printf("\n");
}
int main() {
    std::printf("%u %u %u\n", external_patch_count, archive_patch_count, embedded_file_count);
    for (uint32_t i = 0; i < external_patch_count; i++) row(external_patches[i]);
    for (uint32_t i = 0; i < archive_patch_count; i++) row(archive_patches[i]);
    for (uint32_t i = 0; i < embedded_file_count; i++) {
        const EmbeddedFile& f = embedded_files[i];
        std::printf("%s %u %u:", f.name, f.plain_size, f.stored_size);
        for (uint32_t k = 0; k < f.stored_size; k++) std::printf(" %u", f.data[k]);
        std::printf("\n");
    }
    for (uint32_t i = 0; i < archive_manifest_count; i++) {
        const ManifestEntry& m = archive_manifest[i];
        std::printf("[%s] %u %02x %02x %02x\n", m.name, m.plain_size, m.sha256[0], m.sha256[1], m.sha256[31]);
    }
}
)");
    std::string out = (root / "out").string();
    // The include path lets the generated sources find the headers under patch/. The program runs
    // only if compiling and linking succeed.
    std::string command = std::string(QM_CXX_COMPILER) + " -std=c++20 -I" + QM_SOURCE_DIR + " " +
                          out + "/print.cpp " + out + "/payload.cpp " + out + "/manifest.cpp " +
                          out + "/payload_blob.S -o " + out + "/print && " + out + "/print > " +
                          out + "/printed.txt";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // The bytes after each colon prove the offsets: the rows start at 0, 4 and 6 in the blob, and
    // a wrong offset would print a neighbour's bytes. Checksum 3 prints as 000003 because it is
    // padded to six digits.
    EXPECT_EQ(read_text(root / "out/printed.txt"), "2 0 1\n"
                                                   "tuner.exe 4 10 20 ABCDEF: 1 2 3 0\n"
                                                   "we\"ird\\name?.exe 2 1 2 000003: 4 0\n"
                                                   "Varnisk.ttf 75 3: 9 8 7\n"
                                                   "[ev_0000.scn] 57127 72 a4 00\n"
                                                   "[odd\tname] 0 00 00 ff\n");
}

} // namespace
