// The installer under Wine, driven from outside through window messages as a user would: the
// start-up, a run on the sample game, runs that fail, folders it cannot enter, closing during a
// run, two runs sharing the log, and the resources that Windows reads from the program file.
//   installer_driver_tests <installer.exe> <sample game folder> <scratch folder>
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/installer_texts.h"
#include "installer/resource.h"
#include "tests/win32/driver.h"

namespace {

struct Config {
    std::string installer; // the program under test
    std::string sample;    // the sample game: original\ and translated\ in it
    std::string scratch;   // where the tests make their folders
} config;

// What the log box shows for text written with bare line feeds.
std::string as_shown(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string formatted_banner() {
    char out[4096];
    snprintf(out, sizeof out, failure_banner, "Error patching/extracting file(s).");
    return out;
}

class InstallerWindow : public testing::Test {
  protected:
    InstallerRun run = {};
    std::string folder; // this test's game folder, empty to begin with

    void SetUp() override {
        folder = path_join(config.scratch,
                           testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(fresh_folder(folder)) << folder;
    }
    void TearDown() override { installer_release(&run); }

    void copy_game(const char* part) {
        ASSERT_TRUE(copy_files(path_join(config.sample, part), folder)) << "sample game " << part;
    }
    void launch() { ASSERT_TRUE(installer_launch(&run, config.installer, folder)); }

    std::string log() { return item_text(run.dialog, IDC_LOG); }
    std::string status() { return item_text(run.dialog, IDC_STATUS); }
    LRESULT bar() { return SendMessageA(GetDlgItem(run.dialog, IDC_PROGRESS), PBM_GETPOS, 0, 0); }
    bool enabled(int id) { return IsWindowEnabled(GetDlgItem(run.dialog, id)) != 0; }
    bool inputs_are(bool on) {
        return enabled(IDOK) == on && enabled(IDC_FOLDER) == on && enabled(IDC_BROWSE) == on;
    }

    // Presses Patch and follows the run to its end: the inputs are disabled while it runs and
    // come back soon after the status reads "Done" (after the summary, the sound and the flash,
    // at the next tick of the one-second timer; the bound leaves room for a loaded machine,
    // while a dialog that missed the end would never bring them back). With again, Patch is
    // commanded once more during the run, which must not start a second one.
    void patch_and_wait(bool again = false) {
        press(run.dialog, IDOK);
        ASSERT_TRUE(wait_until([&] { return !enabled(IDOK); }, 5000)) << "Patch never disabled";
        if (again) PostMessageA(run.dialog, WM_COMMAND, IDOK, 0);
        EXPECT_FALSE(enabled(IDC_FOLDER));
        EXPECT_FALSE(enabled(IDC_BROWSE));
        ASSERT_TRUE(wait_until([&] { return status() == "Done"; }, 180000))
            << "status " << status();
        DWORD done_at = GetTickCount();
        ASSERT_TRUE(wait_until([&] { return inputs_are(true); }, 15000))
            << "inputs never came back";
        DWORD back_after = GetTickCount() - done_at;
        EXPECT_LE(back_after, 6000u);
        printf("  run over: inputs back %lu ms after \"Done\"\n", back_after);
    }

    long close_and_exit() {
        press(run.dialog, IDCANCEL);
        return installer_wait_exit(&run);
    }

    // Waits for a message box of the installer, checks its text and presses one of its buttons.
    void answer_box(const char* caption, const char* text, int button) {
        HWND box = find_window(run.process.dwProcessId, caption, 10000);
        ASSERT_NE(box, nullptr) << "no \"" << caption << "\" box";
        EXPECT_EQ(message_box_text(box), text);
        EXPECT_EQ(GetWindow(box, GW_OWNER), run.dialog); // owned by the dialog, which waits for it
        ASSERT_NE(GetDlgItem(box, button), nullptr) << "no button " << button;
        press(box, button);
        EXPECT_TRUE(wait_until([&] { return !IsWindow(box); }, 15000)) << "the box stayed";
    }
};

TEST_F(InstallerWindow, StartsWithTheAboutTextAndItsWorkingFolder) {
    launch();
    EXPECT_EQ(log(), as_shown(about_text));
    EXPECT_EQ(lstrcmpiA(item_text(run.dialog, IDC_FOLDER).c_str(), folder.c_str()), 0)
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
    patch_and_wait(true);
    EXPECT_EQ(log(), as_shown(std::string(about_text) + "Patching external files...\n"
                                                        "Patching DAT file...\n"
                                                        "Extracting files...\n"
                                                        "Patch successful!\n"));
    EXPECT_EQ(bar(), 0);
    std::string translated = path_join(config.sample, "translated");
    std::vector<std::string> expected = files_in(translated);
    ASSERT_FALSE(expected.empty());
    for (const std::string& name : expected) {
        std::string want, got;
        ASSERT_TRUE(read_file(path_join(translated, name), &want)) << name;
        ASSERT_TRUE(read_file(path_join(folder, name), &got)) << name << " not written";
        EXPECT_TRUE(got == want) << name << " differs: " << got.size() << " bytes, " << want.size()
                                 << " expected";
    }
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
    EXPECT_EQ(lstrcmpiA(item_text(run.dialog, IDC_FOLDER).c_str(), folder.c_str()), 0);

    press(run.dialog, IDC_BROWSE);
    browser = find_window(run.process.dwProcessId, "Browse for Folder", 10000);
    ASSERT_NE(browser, nullptr);
    press(browser, IDOK);
    ASSERT_TRUE(wait_until([&] { return !IsWindow(browser); }, 5000));
    std::string chosen = item_text(run.dialog, IDC_FOLDER);
    EXPECT_NE(lstrcmpiA(chosen.c_str(), folder.c_str()), 0);
    DWORD attributes = GetFileAttributesA(chosen.c_str());
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        << chosen;
    EXPECT_EQ(close_and_exit(), 0);
}

TEST_F(InstallerWindow, AsksBeforeStoppingARun) {
    const char* question = "Are you sure you want to stop the patching process?";
    copy_game("original");

    // No: the run goes on to its end, and closing afterwards asks nothing.
    launch();
    press(run.dialog, IDOK);
    press(run.dialog, IDCANCEL); // queued right behind Patch, so the run is going
    answer_box("Close", question, IDNO);
    ASSERT_TRUE(wait_until([&] { return status() == "Done" && inputs_are(true); }, 180000));
    EXPECT_TRUE(ends_with(log(), "Patch successful!\r\n"));
    EXPECT_EQ(close_and_exit(), 0);

    // Yes: the process ends at once with exit code 1.
    installer_release(&run);
    launch();
    press(run.dialog, IDOK);
    press(run.dialog, IDCANCEL);
    answer_box("Close", question, IDYES);
    EXPECT_EQ(installer_wait_exit(&run), 1);
}

TEST_F(InstallerWindow, KeepsBothRunsInTheLog) {
    // The translated files posing as the game's: every row fails to match, so each run lists
    // many names and two of them overflow the log, which then drops the oldest lines.
    std::string translated = path_join(config.sample, "translated");
    const char* posing[][2] = {
        {"tuner_e.exe", "tuner.exe"}, {"orvex2e.exe", "orvex2.exe"}, {"orvex2e.dat", "orvex2.dat"}};
    for (auto& [from, to] : posing)
        ASSERT_TRUE(
            CopyFileA(path_join(translated, from).c_str(), path_join(folder, to).c_str(), FALSE))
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

std::string driver_installer_path() { return config.installer; }

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc != 4) {
        fprintf(stderr, "usage: installer_driver_tests <installer.exe> <sample game folder> "
                        "<scratch folder>\n");
        return 2;
    }
    char full[MAX_PATH];
    config.installer = windows_path(argv[1]);
    config.sample = windows_path(argv[2]);
    GetFullPathNameA(windows_path(argv[3]).c_str(), sizeof full, full, nullptr);
    config.scratch = full;
    // Each test empties only its own folder in here, so tests can run side by side.
    if (!ensure_folder(config.scratch)) {
        fprintf(stderr, "cannot make %s\n", config.scratch.c_str());
        return 2;
    }
    return RUN_ALL_TESTS();
}
