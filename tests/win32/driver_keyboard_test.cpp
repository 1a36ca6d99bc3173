// The installer worked from the keyboard alone, with real key events: Tab moves the focus,
// Alt+P starts a run, Escape during the run asks whether to stop it (No goes on), and after the
// run the focus is back where it was and Escape closes the dialog.
#include "tests/win32/driver_test.h"

namespace {

TEST_F(InstallerWindow, WorksFromTheKeyboardThroughARun) {
    copy_game("original");
    launch(true);
    HWND field = GetDlgItem(run.dialog, IDC_FOLDER);
    HWND patch = GetDlgItem(run.dialog, IDOK);
    HWND log_box = GetDlgItem(run.dialog, IDC_LOG);
    ASSERT_EQ(focused_control(run.dialog), field);

    // Tab goes from the field to the next control in the dialog's order.
    HWND after_field = GetNextDlgTabItem(run.dialog, field, FALSE);
    ASSERT_TRUE(type_keys(run.dialog, {VK_TAB}));
    EXPECT_TRUE(wait_until([&] { return focused_control(run.dialog) == after_field; }, 10000))
        << "Tab did not move the focus";

    // Alt+P starts the run; the focus leaves the disabled button for the log box.
    ASSERT_TRUE(type_keys(run.dialog, {VK_MENU, 'P'}));
    ASSERT_TRUE(installer_wait_held(&run)) << "Alt+P started no run";
    EXPECT_TRUE(inputs_are(false));
    EXPECT_EQ(focused_control(run.dialog), log_box);

    // Escape asks the stop question; No leaves the run going and the keyboard with the dialog.
    ASSERT_TRUE(type_keys(run.dialog, {VK_ESCAPE}));
    answer_box("Close", "Are you sure you want to stop the patching process?", IDNO);
    EXPECT_TRUE(wait_until([&] { return focused_control(run.dialog) == log_box; }, 10000));
    installer_let_go(&run);
    ASSERT_TRUE(wait_until([&] { return run_over(); }, 300000)) << status();
    expect_translated(folder);

    // The focus is back on Patch, which had it; Tab moves it on, Escape closes the dialog.
    EXPECT_TRUE(wait_until([&] { return focused_control(run.dialog) == patch; }, 10000))
        << "focus on control " << GetDlgCtrlID(focused_control(run.dialog)) << ", foreground "
        << (GetForegroundWindow() == run.dialog ? "the dialog" : "another window");
    HWND after_patch = GetNextDlgTabItem(run.dialog, patch, FALSE);
    ASSERT_TRUE(type_keys(run.dialog, {VK_TAB}));
    EXPECT_TRUE(wait_until([&] { return focused_control(run.dialog) == after_patch; }, 10000))
        << "Tab did not move the focus after the run";
    ASSERT_TRUE(type_keys(run.dialog, {VK_ESCAPE}));
    EXPECT_EQ(installer_wait_exit(&run), 0);
}

} // namespace
