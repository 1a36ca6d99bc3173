// Member names as file names: a name is only ever used as one file directly inside the folder
// it is extracted to or created from, so anything that could name another place is refused.
#include "tools/archive_tool/qmarc.h"

const char* member_name_problem(const std::string& name) {
    if (name.empty()) return "empty name";
    if (name == "." || name == "..") return "names a folder, not a file";
    for (unsigned char c : name) {
        if (c == '/' || c == '\\') return "contains a path separator";
        // A drive letter ("C:") on Windows, or a stream of another file ("a:b").
        if (c == ':') return "contains a colon (drive letter)";
        if (c < 0x20 || c == 0x7F) return "contains a control character";
    }
    return nullptr;
}
