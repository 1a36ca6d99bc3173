// The pre-flight check of a game folder: without writing anything, compares the game's files
// in the current directory with those the patch was made for (the external rows' sizes and
// checksums, the original archive's manifest) and names every output that a run would refuse.
#pragma once
#include <cstdio>

// Prints the table and the verdict to out; 0 when everything matches, 1 otherwise.
int game_check(FILE* out);
