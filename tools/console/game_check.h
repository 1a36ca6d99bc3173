// The pre-flight check of a game folder: without writing anything, compares the game's files
// in the current directory with those the patch was made for (the external rows' sizes and
// checksums, the original archive's manifest), and the English files a run writes with the
// translation (their output CRC-32s), naming every output that a run could not write.
// The console prints its table; the web page shows the same rows in its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The states a row can be in. Rows are told apart by these addresses, the same in every file.
inline constexpr char CHECK_OK[] = "ok";
inline constexpr char CHECK_MISSING[] = "missing";
inline constexpr char CHECK_ANOTHER_VERSION[] = "another version"; // a game file only
inline constexpr char CHECK_DAMAGED[] = "damaged";
inline constexpr char CHECK_UNEXPECTED[] = "unexpected";
inline constexpr char CHECK_UNREADABLE[] = "cannot be read";
inline constexpr char CHECK_NOT_A_FILE[] = "not a file";           // a game file only
inline constexpr char CHECK_NOT_PATCHED[] = "not patched";         // an English file only
inline constexpr char CHECK_UNWRITABLE[] = "cannot be written";    // an English file only
inline constexpr char CHECK_FOLDER_CLOSED[] = "takes no new file"; // the game folder's row

// One file or archive member: its name as shown, the size expected and found, its state, and
// a note after the state (empty, or starting with a space): why an output cannot be written,
// or the checksums of a game file of the expected size that is another version.
struct CheckRow {
    char* name;        // as shown; owned
    char expected[24]; // size in bytes, or "-"
    char found[24];    // the same
    const char* state;
    char note[80];
};

// Rows in the order they are shown.
struct CheckTable {
    CheckRow* rows;
    uint32_t count, capacity;
};

// The game's files and the English files, each table owned; a failed allocation is remembered
// and reported once.
struct GameCheck {
    CheckTable game;    // the files a run reads and the members of the game's archive
    CheckTable english; // the files a run writes and the members of the new archive, then the
                        // game folder's own row when no new file can be created in it
    bool out_of_memory;
};

// How many of the game's rows are in each state that is not "ok".
struct CheckCounts {
    uint32_t missing, other, damaged, unexpected, unreadable, not_file;
};
// The same for the English rows; folder_closed when no new file can be created in the folder.
struct EnglishCounts {
    uint32_t ok, not_patched, damaged, missing, unexpected, unreadable, unwritable;
    bool folder_closed;
};

// Room for a verdict's sentence, with its list of counts and what to do.
inline constexpr size_t CHECK_VERDICT_SIZE = 640;

// Fills an empty check with the rows of the folder in the current directory.
void game_check_collect(GameCheck* check);
CheckCounts game_check_counts(const GameCheck* check);
EnglishCounts english_check_counts(const GameCheck* check);
// The verdicts' sentences, each saying what to do: 0 when the game's files match (or the
// English files are complete, or absent with nothing in the way of a run), 1 otherwise or
// when memory ran out.
int game_check_verdict(const GameCheck* check, char (&verdict)[CHECK_VERDICT_SIZE]);
int english_check_verdict(const GameCheck* check, char (&verdict)[CHECK_VERDICT_SIZE]);
// Frees the rows and empties the check.
void game_check_release(GameCheck* check);

// A new row of table named prefix followed by name as shown, with no note; null when memory
// runs out (check then says so).
CheckRow* check_add_row(GameCheck* check, CheckTable* table, const char* prefix, const char* name,
                        const char* state);
void check_size_text(char (&text)[24], uint64_t size);
// Appends ", COUNT WHAT" (no comma first) to a verdict's list when count is not 0.
void check_count_into(char (&list)[256], size_t count, const char* what);
// The English rows of the folder in the current directory (game_check_collect calls it).
void english_check_collect(GameCheck* check);

// Prints the table and both verdicts to out; 0 when both verdicts are 0, 1 otherwise.
int game_check(FILE* out);
