// A translated archive written by another tool may hold a member without bytes, which this
// project's archive writer never makes. The payload builder refuses one that the installer would
// have to rebuild, in words that name the member, and takes one that is copied as it is.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/core/archive_fixture.h"
#include "tools/payload/payload_build.h"

namespace fs = std::filesystem;

namespace {

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// An archive put together by hand: each member LZSS-coded (the empty one as the coder's three
// bytes for no input), listed in order.
Bytes archive_of(const std::vector<Member>& members) {
    Crafted c;
    std::vector<Record> records;
    for (const Member& m : members) {
        records.push_back(
            {m.name, uint32_t(ARCHIVE_HEADER_SIZE + c.data.size()), uint32_t(m.bytes.size())});
        Bytes stored = stored_member(m.name, m.bytes, true);
        c.data.insert(c.data.end(), stored.begin(), stored.end());
    }
    c.list = plain_list(records);
    c.entries = uint32_t(members.size());
    return craft(c);
}

TEST(PayloadEmptyMember, RefusedWhenRebuiltTakenWhenCopied) {
    const fs::path root =
        fs::temp_directory_path() / ("qm_payload_empty_" + std::to_string(::getpid()));
    struct Case {
        const char* what;
        std::vector<Member> original, translated;
        const char* message; // part of the refusal; null when the build must succeed
    };
    const Case cases[] = {
        {"a rebuilt member left empty",
         {{"intro.txt", text("the ferry leaves at dawn")}, {"menu.txt", text("menu entry")}},
         {{"intro.txt", {}}, {"menu.txt", text("voce del menu")}},
         "the translation leaves member intro.txt empty; the archive cannot hold an empty member "
         "that the "
         "installer rebuilds"},
        {"an empty member copied as it is",
         {{"blank.txt", {}}, {"menu.txt", text("menu entry")}},
         {{"blank.txt", {}}, {"menu.txt", text("voce del menu")}},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        fs::create_directories(root / "original");
        fs::create_directories(root / "translated");
        write_file(root / "original/tuner.exe", text("MZ tuner"));
        write_file(root / "original/orvex2.exe", text("MZ game"));
        write_file(root / "original/orvex2.dat", archive_of(c.original));
        write_file(root / "translated/tuner_e.exe", text("MZ tuner, translated"));
        write_file(root / "translated/orvex2e.exe", text("MZ game, translated"));
        write_file(root / "translated/orvex2e.dat", archive_of(c.translated));
        write_file(root / "translated/Varnisk.ttf", text("glyf"));
        Payload payload;
        std::string error;
        bool ok = payload_build((root / "original").string(), (root / "translated").string(),
                                payload, error);
        if (!c.message) {
            EXPECT_TRUE(ok) << error;
        } else {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
        }
    }
    fs::remove_all(root);
}

} // namespace
