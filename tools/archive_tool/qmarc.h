// qmarc, the archive tool for translators: lists, extracts, creates and verifies the game's
// archives with the installer's own archive code. Every command returns the process's exit
// code: 0 done, 1 failure (reported on stderr); usage errors (2) are caught before any runs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "tools/shared/bytes.h"

enum : int {
    QMARC_OK = 0,
    QMARC_FAILED = 1,
    QMARC_USAGE = 2,
};

struct QmarcOptions {
    uint32_t variant;  // key table of the archive, 0 or 1
    std::string order; // create: file naming the members in order; empty for sorted
};

int qmarc_list(const char* archive, const QmarcOptions& options);
int qmarc_extract(const char* archive, const char* folder, const std::vector<std::string>& names,
                  const QmarcOptions& options);
int qmarc_create(const char* archive, const char* folder, const QmarcOptions& options);
int qmarc_verify(const char* archive, const QmarcOptions& options);
// 0 when both archives hold the same names in the same order with the same plain contents;
// 1, with every difference printed, otherwise.
int qmarc_compare(const char* first, const char* second, const QmarcOptions& options);

// An archive open for reading: the file and the directory over it.
struct OpenArchive {
    Stream* file;
    Directory* dir;
};

// Opens path as an archive for reading; false, with the reason on stderr, when it is none.
bool qmarc_open(const char* path, uint32_t variant, OpenArchive* out);
void qmarc_close(OpenArchive* archive);
// Reads the member at index in the entry list whole; false when it cannot be opened. Its
// length may fall short of the entry's plain size when its stored data is damaged.
bool qmarc_read_member(const OpenArchive& archive, uint32_t index, Bytes* content);
