// The rules for an archive member's name, one set for every tool. Any name the rules let
// through can be carried in the installer's tables as a C string and shown on a line of its
// own; a name that qmarc turns into a file, or makes from one, must besides name exactly one
// file directly inside the folder it is extracted to or created from.
#pragma once
#include <cstddef>
#include <string>

// Why name's length bytes cannot be a member's name (it is empty, or contains a control
// character: a byte below 0x20, NUL included, or 0x7F); null when they can.
const char* member_name_problem(const char* name, size_t length);

// The same, and besides why they cannot be a file directly inside a folder ("." or "..", a
// path separator, a colon, which names a drive or another file's stream on Windows).
const char* member_file_name_problem(const char* name, size_t length);

inline const char* member_name_problem(const std::string& name) {
    return member_name_problem(name.data(), name.size());
}
inline const char* member_file_name_problem(const std::string& name) {
    return member_file_name_problem(name.data(), name.size());
}
