// The escaping of names in the tools' output.
#include "tools/shared/name_shown.h"

// Copies a name, expanding each control byte to four characters, a newline to \x0A for instance;
// reading bytes as unsigned keeps those from 0x80 up out of the escape.
size_t name_shown_into(const char* name, size_t length, char* out) {
    static const char digits[] = "0123456789ABCDEF";
    size_t at = 0;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F) {
            out[at++] = '\\';
            out[at++] = 'x';
            out[at++] = digits[c >> 4];
            out[at++] = digits[c & 15];
        } else {
            out[at++] = static_cast<char>(c);
        }
    }
    out[at] = '\0';
    return at;
}
