// The failure banner, printed by the patch job as its summary after a run with failures.
// It is a format: the two percent signs of the art are stored doubled so that they print as
// they are drawn, and the closing "%s" receives the job's message.
#include "installer/installer_texts.h"

const char failure_banner[] = "            ___________________________________\n"
                              "           |  _______________________________  |\n"
                              "           | |                               | |\n"
                              "           | |       \\ /            \\ /      | |\n"
                              "           | |        X              X       | |\n"
                              "           | |       / \\            / \\      | |\n"
                              "           | |                               | |     %%;\n"
                              "           | |          .-----------.        | |\n"
                              "           | |         /             \\       | |   %%'\n"
                              "           | |_______________________________| |\n"
                              "           |___________________________________|\n"
                              "                      ____|       |____\n"
                              "                     |_________________|\n"
                              "             the patch tripped over something...\n"
                              "Oops: %s\n";
