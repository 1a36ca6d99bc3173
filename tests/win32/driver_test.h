// What the installer's Wine tests share: the programs and folders they are given, and the
// fixture that starts the installer in a folder of its own and works its dialog.
#pragma once
#include <windows.h>

#include <commctrl.h>

#include <string>

#include <gtest/gtest.h>

#include "installer/resource.h"
#include "tests/win32/driver.h"

struct DriverConfig {
    std::string installer; // the program under test
    std::string held;      // its test build, which holds each run part-way until let go
    std::string sample;    // the sample game: original\ and translated\ in it
    std::string scratch;   // where the tests make their folders
};
extern DriverConfig config;

// What the log box shows for text written with bare line feeds.
std::string as_shown(const std::string& text);
bool ends_with(const std::string& text, const std::string& end);
// The failure banner as the log shows it after a failed run.
std::string formatted_banner();

class InstallerWindow : public testing::Test {
  protected:
    InstallerRun run = {};
    std::string folder; // this test's game folder, empty to begin with

    void SetUp() override;
    void TearDown() override { installer_release(&run); }

    void copy_game(const char* part, const std::string& into = "");
    // Starts the installer (or its test build, with held) in this test's folder or in another.
    void launch(bool held = false, const std::string& in = "");

    std::string log() { return item_text(run.dialog, IDC_LOG); }
    std::string status() { return item_text(run.dialog, IDC_STATUS); }
    LRESULT bar() { return SendMessageW(GetDlgItem(run.dialog, IDC_PROGRESS), PBM_GETPOS, 0, 0); }
    bool enabled(int id) { return IsWindowEnabled(GetDlgItem(run.dialog, id)) != 0; }
    bool inputs_are(bool on) {
        return enabled(IDOK) == on && enabled(IDC_FOLDER) == on && enabled(IDC_BROWSE) == on;
    }
    bool run_over() { return status() == "Done" && inputs_are(true); }

    // Presses Patch and follows the run to its end: the inputs are disabled while it runs and
    // come back after the status reads "Done" (at the next tick of the one-second timer).
    void patch_and_wait();
    long close_and_exit();
    // Waits for a message box of the installer, checks its text and presses one of its buttons.
    void answer_box(const char* caption, const char* text, int button);
    // Every output of the run in folder equals the translated game's file.
    void expect_translated(const std::string& folder);
};
