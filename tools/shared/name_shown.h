// Names as the tools' tables and messages show them: a member or file name may hold any byte,
// so its control characters are written as \xNN and a newline in a name cannot forge a line.
#pragma once
#include <cstddef>
#include <string>

// name's length bytes into out, which has room for 4 * length + 1: every byte below 0x20 and
// 0x7F written as \xNN, all others as they are, then a NUL. Returns the length written before
// the NUL. Plain buffers, so that a program without the standard library's strings (the
// console's check) shows names as the tools do.
size_t name_shown_into(const char* name, size_t length, char* out);

// The same as a string.
inline std::string name_shown(const std::string& name) {
    std::string out(4 * name.size() + 1, '\0');
    out.resize(name_shown_into(name.data(), name.size(), out.data()));
    return out;
}
