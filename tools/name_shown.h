// Names as the tools' tables and messages show them: a member or file name may hold any byte,
// so its control characters are written as \xNN and a newline in a name cannot forge a line.
#pragma once
#include <string>

// name with every byte below 0x20 and 0x7F written as \xNN; all other bytes as they are.
std::string name_shown(const std::string& name);
