// qmarc's command line: options may stand anywhere; "--" ends them.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "patch/game_layout.h"
#include "tools/archive_tool/qmarc.h"

namespace {

// Turns the command line into one call of a command function and passes that function's result on
// as the exit code. A single pass over the arguments sorts them into options and plain words; the
// first word is then the command and the rest are its operands. No command starts before the whole
// line has been read, so options after the command count too. A mistake in the line goes through
// usage_error, which prints the reason and this text on stderr, while --help prints the same text
// on stdout.
const char usage_text[] =
    "usage: qmarc [--variant 0|1] list ARCHIVE\n"
    "       qmarc [--variant 0|1] extract ARCHIVE FOLDER [NAME...]\n"
    "       qmarc [--variant 0|1] create ARCHIVE FOLDER [--order FILE]\n"
    "       qmarc [--variant 0|1] verify ARCHIVE\n"
    "       qmarc [--variant 0|1] compare ARCHIVE1 ARCHIVE2\n"
    "\n"
    "list     prints each member's offset, plain size, stored size and name, in archive order.\n"
    "extract  writes all members, or the NAMEs given, as files directly inside FOLDER (made when\n"
    "         missing). A member whose name is empty, \".\" or \"..\", or holds \"/\", \"\\\", "
    "\":\" or a\n"
    "         control character is refused and nothing is written for it; the others are still\n"
    "         extracted and the exit code is 1. Existing files are replaced, but links are not\n"
    "         followed, and no member replaces one extracted before under another name (on "
    "Windows,\n"
    "         names that differ only in letter case).\n"
    "create   builds ARCHIVE from the files directly inside FOLDER, sorted by name, or in the "
    "order\n"
    "         of FILE (one name per line; files it leaves out follow the listed ones). Members "
    "may\n"
    "         not be empty. ARCHIVE is replaced only when the new one is complete.\n"
    "verify   opens and decodes every member and reports each one that fails.\n"
    "compare  tells whether both archives hold the same members: the same names in the same\n"
    "         order with the same plain contents, however they were compressed. Prints each\n"
    "         difference; exit code 1 when there is one.\n"
    "\n"
    "--variant  the archive's key table; the game's archives use 1 (the default).\n"
    "Exit codes: 0 done, 1 failure (reported on stderr), 2 usage error.\n";

int usage_error(const char* message) {
    std::fprintf(stderr, "qmarc: %s\n%s", message, usage_text);
    return QMARC_USAGE;
}

} // namespace

int main(int argc, char** argv) {
    QmarcOptions options = {.variant = GAME_ARCHIVE_VARIANT, .order = {}};
    bool has_order = false;
    std::vector<std::string> words;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An empty argument and a lone "-" count as words. After "--" everything does, so "extract
        // a.dat out -- -x" asks for the member "-x".
        if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
            words.push_back(arg);
        } else if (arg == "--") {
            options_end = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(usage_text, stdout);
            return QMARC_OK;
        } else if (arg == "--variant") {
            // The increment steps onto the value, so the loop does not take it for a word, and the
            // range test must come before argv[i] is read. Whole strings are compared: "10" is
            // refused, and the first character alone can then decide.
            if (++i >= argc || (std::strcmp(argv[i], "0") != 0 && std::strcmp(argv[i], "1") != 0))
                return usage_error("--variant takes 0 or 1");
            options.variant = argv[i][0] == '1' ? 1 : 0;
        } else if (arg == "--order") {
            if (++i >= argc) return usage_error("--order takes a file name");
            options.order = argv[i];
            // Kept apart from options.order, since an empty FILE argument leaves that string
            // looking unset.
            has_order = true;
        } else {
            return usage_error(("unknown option " + arg).c_str());
        }
    }
    if (words.empty()) return usage_error("no command given");
    const std::string& command = words[0];
    size_t operands = words.size() - 1;
    if (has_order && command != "create") return usage_error("--order belongs to create");
    if (command == "list" && operands == 1) return qmarc_list(words[1].c_str(), options);
    if (command == "verify" && operands == 1) return qmarc_verify(words[1].c_str(), options);
    if (command == "compare" && operands == 2)
        return qmarc_compare(words[1].c_str(), words[2].c_str(), options);
    if (command == "create" && operands == 2)
        return qmarc_create(words[1].c_str(), words[2].c_str(), options);
    // For "extract a.dat out x y" operands is 4 and the names start at words[3], giving x and y.
    // With just two operands the range is empty, which qmarc_extract takes as all members.
    if (command == "extract" && operands >= 2)
        return qmarc_extract(words[1].c_str(), words[2].c_str(),
                             std::vector<std::string>(words.begin() + 3, words.end()), options);
    // Reached when no call above matched, either by name or by operand count. A command added
    // above must be named here too, or a wrong count would be reported as an unknown command.
    if (command != "list" && command != "verify" && command != "create" && command != "extract" &&
        command != "compare")
        return usage_error(("unknown command " + command).c_str());
    return usage_error(("wrong number of operands for " + command).c_str());
}
