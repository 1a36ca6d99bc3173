// The game's layout, declared once for every program and script that works on a game folder:
// the files a run reads, the new files it writes beside them and how each pair is made, and
// the limits the payload's tables are built within. Only patch/ and what lies above it read
// this; the layers below know no file of the game.
#pragma once
#include <cstdint>

// How a new file comes from the game's own.
enum GameFileKind : uint8_t {
    GAME_FILE_REBUILT, // an executable rebuilt whole by its delta (external_patches)
    GAME_FILE_ARCHIVE, // the archive, written anew member by member (archive_patches)
    GAME_FILE_CARRIED, // carried inside the installer (embedded_files); it has no source
};

struct GameFile {
    const char* source; // in the game folder, only ever read; null for a carried file
    const char* output; // the new file a run writes (and replaces) beside it
    GameFileKind kind;
};

// The archive pass's files.
inline constexpr const char* PATCH_ARCHIVE_SOURCE = "orvex2.dat";
inline constexpr const char* PATCH_ARCHIVE_DESTINATION = "orvex2e.dat";

// Every file of a run, in the order the job writes them. A rebuilt file's output is the name
// that patch_output_name derives from its source at run time; a test holds the two together.
inline constexpr GameFile GAME_FILES[] = {
    {"tuner.exe", "tuner_e.exe", GAME_FILE_REBUILT},
    {"orvex2.exe", "orvex2e.exe", GAME_FILE_REBUILT},
    {PATCH_ARCHIVE_SOURCE, PATCH_ARCHIVE_DESTINATION, GAME_FILE_ARCHIVE},
    {nullptr, "Varnisk.ttf", GAME_FILE_CARRIED},
};
inline constexpr uint32_t GAME_FILE_COUNT = sizeof GAME_FILES / sizeof GAME_FILES[0];

// The key table of both archives, the game's and the new one: with the same table on both
// sides a member's stored bytes copy over unchanged.
inline constexpr uint32_t GAME_ARCHIVE_VARIANT = 1;

// The most rows archive_patches may hold: the archive pass keeps one seen flag per row in a
// fixed table of this size.
inline constexpr uint32_t GAME_MAX_ARCHIVE_ROWS = 256;

// The largest file or member the installer rebuilds, before and after translation. The
// installer is a 32-bit program and holds such a file several times over in memory (the
// decoded source, the applier's two buffers, the new member and its compressed form, each in a
// buffer that grows by doubling); this keeps the sum well inside its address space.
inline constexpr uint64_t GAME_MAX_REBUILT_SIZE = uint64_t{128} << 20;
