// The member-name rules: those of every member, then those of a member that is a file.
#include "tools/shared/member_name.h"

// Checks a name byte by byte and returns the first problem as a phrase that can follow the name,
// or null. The file check runs the general one first, so an empty name is already refused there.
const char* member_name_problem(const char* name, size_t length) {
    if (length == 0) return "is empty";
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F) return "contains a control character";
    }
    return nullptr;
}

const char* member_file_name_problem(const char* name, size_t length) {
    if (const char* problem = member_name_problem(name, length)) return problem;
    // Only these two exact names are refused; ".cfg" passes.
    if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.'))
        return "names a folder, not a file";
    for (size_t i = 0; i < length; i++) {
        if (name[i] == '/' || name[i] == '\\') return "contains a path separator";
        if (name[i] == ':') return "contains a colon (drive letter)";
    }
    return nullptr;
}
