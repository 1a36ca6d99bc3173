// The pre-flight check of a game folder: without writing anything, compares the game's files
// in the current directory with those the patch was made for (the external rows' sizes and
// checksums, the original archive's manifest) and names every output that a run would refuse.
// The console prints its table; the web page shows the same rows in its own.
#pragma once
#include <cstdint>
#include <cstdio>

// One file or archive member: its name as shown, the size expected and found, and its state
// ("ok", "missing", "another version", "damaged", "unexpected", "cannot be read").
struct CheckRow {
    char* name;        // as shown; owned
    char expected[24]; // size in bytes, or "-"
    char found[24];    // the same
    const char* state;
};

// The table's rows and the refused outputs' lines, each owned; a failed allocation is
// remembered and reported once.
struct GameCheck {
    CheckRow* rows;
    uint32_t count, capacity;
    char** refused;
    uint32_t refused_count;
    bool out_of_memory;
};

// How many rows are in each state that is not "ok", and how many outputs are refused.
struct CheckCounts {
    uint32_t missing, other, damaged, unexpected, unreadable, not_file, refused;
};

// Fills an empty check with the rows of the folder in the current directory.
void game_check_collect(GameCheck* check);
CheckCounts game_check_counts(const GameCheck* check);
// The verdict's sentence; 0 when everything matches, 1 otherwise (or when memory ran out).
int game_check_verdict(const GameCheck* check, char (&verdict)[320]);
// Frees the rows and lines and empties the check.
void game_check_release(GameCheck* check);

// Prints the table and the verdict to out; 0 when everything matches, 1 otherwise.
int game_check(FILE* out);
