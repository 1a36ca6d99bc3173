// The shared part of the installer's Wine tests: the fixture and the test programs' entry.
//   <tests.exe> <installer.exe> <held test build.exe> <sample game folder> <scratch folder>
#include "tests/win32/driver_test.h"

#include <cstdio>
#include <vector>

#include "installer/installer_texts.h"

DriverConfig config;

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

void InstallerWindow::SetUp() {
    folder =
        path_join(config.scratch, testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(fresh_folder(folder)) << folder;
}

void InstallerWindow::copy_game(const char* part, const std::string& into) {
    ASSERT_TRUE(copy_files(path_join(config.sample, part), into.empty() ? folder : into))
        << "sample game " << part;
}

void InstallerWindow::launch(bool held, const std::string& in) {
    ASSERT_TRUE(
        installer_launch(&run, held ? config.held : config.installer, in.empty() ? folder : in));
}

void InstallerWindow::patch_and_wait() {
    press(run.dialog, IDOK);
    // The dialog disables its three inputs one after another, so a look between two of those
    // calls sees some still enabled: wait for all three together.
    ASSERT_TRUE(wait_until([&] { return inputs_are(false); }, 10000)) << "the inputs never went";
    ASSERT_TRUE(wait_until([&] { return run_over(); }, 300000))
        << "status " << status() << ", inputs " << (inputs_are(true) ? "back" : "not back");
}

long InstallerWindow::close_and_exit() {
    press(run.dialog, IDCANCEL);
    return installer_wait_exit(&run);
}

void InstallerWindow::answer_box(const char* caption, const char* text, int button) {
    HWND box = find_window(run.process.dwProcessId, caption, 30000);
    ASSERT_NE(box, nullptr) << "no \"" << caption << "\" box";
    EXPECT_EQ(message_box_text(box), text);
    EXPECT_EQ(GetWindow(box, GW_OWNER), run.dialog); // owned by the dialog, which waits for it
    ASSERT_NE(GetDlgItem(box, button), nullptr) << "no button " << button;
    press(box, button);
    EXPECT_TRUE(wait_until([&] { return !IsWindow(box); }, 30000)) << "the box stayed";
}

void InstallerWindow::expect_translated(const std::string& where) {
    std::string translated = path_join(config.sample, "translated");
    std::vector<std::string> expected = files_in(translated);
    ASSERT_FALSE(expected.empty());
    for (const std::string& name : expected) {
        std::string want, got;
        ASSERT_TRUE(read_file(path_join(translated, name), &want)) << name;
        ASSERT_TRUE(read_file(path_join(where, name), &got)) << name << " not written";
        EXPECT_TRUE(got == want) << name << " differs: " << got.size() << " bytes, " << want.size()
                                 << " expected";
    }
}

std::string driver_installer_path() { return config.installer; }

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc != 5) {
        fprintf(stderr,
                "usage: %s <installer.exe> <held test build.exe> <sample game folder> "
                "<scratch folder>\n",
                argv[0]);
        return 2;
    }
    wchar_t full[MAX_PATH];
    config.installer = windows_path(argv[1]);
    config.held = windows_path(argv[2]);
    config.sample = windows_path(argv[3]);
    GetFullPathNameW(wide(windows_path(argv[4])).c_str(), MAX_PATH, full, nullptr);
    config.scratch = narrow(full);
    // Each test empties only its own folder in here, so tests can run side by side.
    if (!ensure_folder(config.scratch)) {
        fprintf(stderr, "cannot make %s\n", config.scratch.c_str());
        return 2;
    }
    return RUN_ALL_TESTS();
}
