// The about text written into the log when the dialog opens.
#include "installer/installer_texts.h"

// A namespace-scope const is private to its file unless declared extern first, so the include
// above must stay for installer_write_about to link to this array. The literals join into one
// string, whose last newline leaves a blank line before the run's output.
const char about_text[] = "Quillmoor English Patch v1.1a for v1.00a\n"
                          "\n"
                          "Translation: The Quillmoor translation team\n"
                          "Editing: The Quillmoor editing team\n"
                          "Programming: The patch programming team\n"
                          "Fonts: The typesetting team\n"
                          "Graphics: The graphics team\n"
                          "Testing: The Quillmoor test team\n"
                          "Installer: The installer team\n"
                          "Thanks: Everyone who sent in a bug report\n"
                          "\n";
