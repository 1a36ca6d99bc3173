// The installer under Wine, driven from outside through window messages as a user would: the
// start-up, a run on the sample game, runs that fail, folders it cannot enter or whose names
// only UTF-16 holds, the folder browser, closing during a run, and two runs sharing the log.
#include "tests/win32/driver_test.h"

#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

#include "installer/installer_texts.h"

namespace {

// The field's text without the double quotes around it, if any.
std::string unquoted(const std::string& text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

struct ChildSearch {
    const wchar_t* class_name;
    HWND found;
};

BOOL CALLBACK match_class(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<ChildSearch*>(parameter);
    wchar_t name[64];
    GetClassNameW(window, name, 64);
    if (lstrcmpiW(name, search->class_name) != 0) return TRUE;
    search->found = window;
    return FALSE;
}

HWND child_of_class(HWND parent, const wchar_t* class_name) {
    ChildSearch search = {class_name, nullptr};
    EnumChildWindows(parent, match_class, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Opens the folder browser, selects the desktop's folder called name in its tree (the box under
// the tree names the selected folder) and presses OK; false when it is not there.
bool pick_in_browser(InstallerRun* run, const std::string& name) {
    press(run->dialog, IDC_BROWSE);
    HWND browser = find_window(run->process.dwProcessId, "Browse for Folder", 30000);
    if (!browser) return false;
    HWND tree = child_of_class(browser, L"SysTreeView32");
    HWND box = child_of_class(browser, L"Edit");
    bool found = false;
    if (tree && box) {
        auto next = [&](WPARAM how, HTREEITEM from) {
            return reinterpret_cast<HTREEITEM>(
                SendMessageW(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(from)));
        };
        HTREEITEM root = next(TVGN_ROOT, nullptr);
        SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
        for (HTREEITEM item = next(TVGN_CHILD, root); item && !found;
             item = next(TVGN_NEXT, item)) {
            SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
            found = window_text(box) == name;
        }
    }
    press(browser, found ? IDOK : IDCANCEL);
    wait_until([&] { return !IsWindow(browser); }, 30000);
    return found;
}

TEST_F(InstallerWindow, StartsWithTheAboutTextAndItsWorkingFolder) {
    launch();
    EXPECT_EQ(log(), as_shown(about_text));
    EXPECT_EQ(lstrcmpiW(wide(item_text(run.dialog, IDC_FOLDER)).c_str(), wide(folder).c_str()), 0)
        << item_text(run.dialog, IDC_FOLDER);
    EXPECT_EQ(status(), "Ready");
    EXPECT_EQ(bar(), 0);
    EXPECT_TRUE(inputs_are(true));

    // Centred on the screen, with the keyboard focus in the folder field.
    RECT frame;
    GetWindowRect(run.dialog, &frame);
    EXPECT_NEAR((frame.left + frame.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 2);
    EXPECT_NEAR((frame.top + frame.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 2);
    GUITHREADINFO gui = {};
    gui.cbSize = sizeof gui;
    ASSERT_TRUE(GetGUIThreadInfo(GetWindowThreadProcessId(run.dialog, nullptr), &gui));
    EXPECT_EQ(gui.hwndFocus, GetDlgItem(run.dialog, IDC_FOLDER));

    // Escape, through the dialog manager in the message loop, closes it like the Close button.
    PostMessageA(gui.hwndFocus, WM_KEYDOWN, VK_ESCAPE, 1);
    PostMessageA(gui.hwndFocus, WM_KEYUP, VK_ESCAPE, 0xC0000001);
    EXPECT_EQ(installer_wait_exit(&run), 0); // no run has ended
}

TEST_F(InstallerWindow, PatchesTheSampleGame) {
    copy_game("original");
    launch();
    patch_and_wait();
    EXPECT_EQ(log(), as_shown(std::string(about_text) + "Patching external files...\n"
                                                        "Patching DAT file...\n"
                                                        "Extracting files...\n"
                                                        "Patch successful!\n"));
    EXPECT_EQ(bar(), 0);
    expect_translated(folder);
    EXPECT_EQ(close_and_exit(), 0);
}

TEST_F(InstallerWindow, ReportsAFolderWithoutTheGame) {
    launch();
    patch_and_wait();
    std::string shown = log();
    EXPECT_NE(shown.find(as_shown("tuner.exe (missing)\norvex2.exe (missing)\n")),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find(as_shown("Error opening source DAT file.\n")), std::string::npos) << shown;
    EXPECT_TRUE(ends_with(shown, as_shown(formatted_banner() + "3 file(s) affected.\n"))) << shown;
    EXPECT_EQ(close_and_exit(), 1); // the last run failed
}

TEST_F(InstallerWindow, RefusesFoldersItCannotEnter) {
    // A text longer than a path, whose first 259 characters name this very (existing) folder:
    // cut short, it would start a run here.
    std::string enterable = folder;
    while (enterable.size() + 2 <= 259)
        enterable += "\\.";
    if (enterable.size() < 259) enterable += "\\";
    ASSERT_EQ(enterable.size(), 259u);
    ASSERT_TRUE(SetCurrentDirectoryA(enterable.c_str()))
        << "the fixture's folder must be enterable";
    SetCurrentDirectoryA(config.scratch.c_str());

    struct Case {
        const char* why;
        std::string text;
    };
    const Case cases[] = {
        {"a folder that does not exist", path_join(folder, "missing")},
        {"an empty field", ""},
        {"a text longer than a path", enterable + "\\missing"},
        {"the same in double quotes", "\"" + enterable + "\\missing\""},
        {"a lone double quote", "\""},
    };
    launch();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        set_item_text(run.dialog, IDC_FOLDER, c.text);
        press(run.dialog, IDOK);
        answer_box("Oops!", "Error opening folder.", IDOK);
        EXPECT_TRUE(inputs_are(true));
        EXPECT_EQ(status(), "Ready"); // no run started
        EXPECT_EQ(item_text(run.dialog, IDC_FOLDER), c.text);
    }
    EXPECT_TRUE(files_in(folder).empty());
    EXPECT_EQ(close_and_exit(), 0);
}

TEST_F(InstallerWindow, BrowsesForAFolder) {
    launch();
    // Cancel leaves the field alone; OK puts the browser's choice there (Wine's browser starts
    // on the desktop folder, which exists on disk).
    press(run.dialog, IDC_BROWSE);
    HWND browser = find_window(run.process.dwProcessId, "Browse for Folder", 10000);
    ASSERT_NE(browser, nullptr);
    EXPECT_NE(message_box_text(browser).find("Select destination folder:"), std::string::npos);
    press(browser, IDCANCEL);
    ASSERT_TRUE(wait_until([&] { return !IsWindow(browser); }, 5000));
    EXPECT_EQ(lstrcmpiW(wide(item_text(run.dialog, IDC_FOLDER)).c_str(), wide(folder).c_str()), 0);

    press(run.dialog, IDC_BROWSE);
    browser = find_window(run.process.dwProcessId, "Browse for Folder", 10000);
    ASSERT_NE(browser, nullptr);
    press(browser, IDOK);
    ASSERT_TRUE(wait_until([&] { return !IsWindow(browser); }, 5000));
    std::string chosen = item_text(run.dialog, IDC_FOLDER);
    EXPECT_NE(lstrcmpiW(wide(chosen).c_str(), wide(folder).c_str()), 0);
    DWORD attributes = GetFileAttributesW(wide(chosen).c_str());
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        << chosen;
    EXPECT_EQ(close_and_exit(), 0);
}

TEST_F(InstallerWindow, AsksBeforeStoppingARun) {
    const char* question = "Are you sure you want to stop the patching process?";
    copy_game("original");

    // No: the run goes on to its end, and closing afterwards asks nothing. Patch commanded again
    // meanwhile starts no second run.
    launch(true);
    press(run.dialog, IDOK);
    ASSERT_TRUE(installer_wait_held(&run));
    PostMessageW(run.dialog, WM_COMMAND, IDOK, 0);
    press(run.dialog, IDCANCEL);
    answer_box("Close", question, IDNO);
    EXPECT_FALSE(inputs_are(true));
    installer_let_go(&run);
    ASSERT_TRUE(wait_until([&] { return run_over(); }, 300000)) << status();
    EXPECT_EQ(log(), as_shown(std::string(about_text) + "Patching external files...\n"
                                                        "Patching DAT file...\n"
                                                        "Extracting files...\n"
                                                        "Patch successful!\n"));
    EXPECT_EQ(close_and_exit(), 0);

    // Yes: the process ends at once with exit code 1, the run still held.
    installer_release(&run);
    launch(true);
    press(run.dialog, IDOK);
    ASSERT_TRUE(installer_wait_held(&run));
    press(run.dialog, IDCANCEL);
    answer_box("Close", question, IDYES);
    EXPECT_EQ(installer_wait_exit(&run), 1);
}

// A game folder whose name the ANSI code page cannot hold: started there, typed in (in the
// double quotes that the shell's "Copy as path" adds), or picked with the folder browser, the
// field shows the name and the run writes the translated files there.
TEST_F(InstallerWindow, PatchesAFolderWithAJapaneseName) {
    const std::string name =
        "\xE3\x82\xAF\xE3\x82\xA4\xE3\x83\xAB\xE3\x83\xA2\xE3\x82\xA2"; // クイルモア
    enum Way { STARTED_THERE, TYPED_IN_QUOTES, BROWSED };
    struct Case {
        const char* how;
        Way way;
    };
    const Case cases[] = {
        {"started in the folder", STARTED_THERE},
        {"typed in double quotes", TYPED_IN_QUOTES},
        {"picked with Browse", BROWSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        std::string game;
        if (c.way == BROWSED) {
            // The browser opens on the desktop, so the game goes there.
            wchar_t desktop[MAX_PATH];
            ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop), S_OK);
            game = path_join(narrow(desktop), name + "-" + std::to_string(GetCurrentProcessId()));
        } else {
            game = path_join(folder, name);
        }
        ASSERT_TRUE(fresh_folder(game)) << game;
        copy_game("original", game);
        launch(false, c.way == STARTED_THERE ? game : folder);
        if (c.way == TYPED_IN_QUOTES) set_item_text(run.dialog, IDC_FOLDER, "\"" + game + "\"");
        if (c.way == BROWSED) {
            ASSERT_TRUE(pick_in_browser(&run, game.substr(game.rfind('\\') + 1)))
                << "not in the browser's tree";
        }
        EXPECT_EQ(lstrcmpiW(wide(unquoted(item_text(run.dialog, IDC_FOLDER))).c_str(),
                            wide(game).c_str()),
                  0)
            << item_text(run.dialog, IDC_FOLDER);
        patch_and_wait();
        EXPECT_TRUE(ends_with(log(), "Patch successful!\r\n")) << log();
        expect_translated(game);
        EXPECT_EQ(close_and_exit(), 0);
        installer_release(&run);
        if (c.way == BROWSED) fresh_folder(game) && RemoveDirectoryW(wide(game).c_str());
    }
}

TEST_F(InstallerWindow, KeepsBothRunsInTheLog) {
    // The translated files posing as the game's: every row fails to match, so each run lists
    // many names and two of them overflow the log, which then drops the oldest lines.
    std::string translated = path_join(config.sample, "translated");
    const char* posing[][2] = {
        {"tuner_e.exe", "tuner.exe"}, {"orvex2e.exe", "orvex2.exe"}, {"orvex2e.dat", "orvex2.dat"}};
    for (auto& [from, to] : posing)
        ASSERT_TRUE(CopyFileW(wide(path_join(translated, from)).c_str(),
                              wide(path_join(folder, to)).c_str(), FALSE))
            << from;
    launch();
    patch_and_wait();
    std::string first = log();
    std::string about = as_shown(about_text);
    ASSERT_EQ(first.compare(0, about.size(), about), 0) << "the first run must not trim yet";
    std::string output = first.substr(about.size());
    EXPECT_NE(output.find(as_shown(formatted_banner())), std::string::npos) << output;

    patch_and_wait();
    std::string second = log();
    // Both runs write the same; the box shows the newest whole lines of about, run, run.
    std::string everything = first + output;
    printf("  log: %zu bytes after one run, %zu of %zu after two\n", first.size(), second.size(),
           everything.size());
    EXPECT_LE(second.size(), 4096u);
    ASSERT_TRUE(ends_with(everything, second)) << second;
    EXPECT_GE(second.size(), 2 * output.size()) << "both runs' output must be there whole";
    if (everything.size() > 4096) {
        EXPECT_LT(second.size(), everything.size());
        EXPECT_EQ(everything[everything.size() - second.size() - 1], '\n') << "cut inside a line";
    } else {
        EXPECT_EQ(second, everything);
    }
    EXPECT_EQ(close_and_exit(), 1);
}

} // namespace
