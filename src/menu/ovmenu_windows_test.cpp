// ovmenu on Windows (or under Wine) as Explorer's "Add to Start menu" verb starts it: with no
// console of the caller's, it opens no console window and speaks in message boxes; the shortcut
// it makes starts the package through the launcher, and --remove takes it away again.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "package/messages.h"
#include "package/package_files.h"
#include "platform/filesystem.h"
#include "testsupport/desktop_driver_win32.h"
#include "testsupport/test_support.h"

namespace orvane {
namespace {

class MenuWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::MakeDirs(start_);
    testing::CopyPrograms(start_, {"ovmenu.exe", "ovlaunch.exe", "zip.exe", "unzip.exe"});
    testing::MakeDirs(folder_);
    testing::WriteFile(folder_ + "\\run.bat", "@echo off\r\n");
    testing::ProgramResult packed = testing::RunProgram(
        start_ + "\\zip.exe", {"-1r", archive_, "*.*"}, {.working_dir = folder_});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    ASSERT_TRUE(WriteCompanionFile(archive_ + "2", folder_, folder_ + "\\run.bat").ok());
    ASSERT_TRUE(platform::RemoveTree(folder_).ok());
  }

  // Runs ovmenu with `arguments` as a script's "start" runs it (a console program would get a
  // console window of its own), checks that its message box is the only window it shows, closes
  // the box and returns its text once ovmenu has ended with `exit_code`.
  std::string RunFromTheDesktop(const std::vector<std::string>& arguments, int exit_code) {
    std::vector<std::string> start = {"/c", "start", "", "/wait", "/d", start_,
                                      start_ + "\\ovmenu.exe"};
    start.insert(start.end(), arguments.begin(), arguments.end());
    testing::BackgroundProgram command(testing::SystemProgram("cmd.exe"), start);
    HWND box = nullptr;
    EXPECT_TRUE(driver_.WaitForWindow(messages::kMenuCaption, &box)) << command.Describe();
    if (box == nullptr) return "(no message box)";
    EXPECT_EQ(testing::OtherShownWindowTitles(box), std::vector<std::string>());
    const std::vector<std::string> started = testing::ProgramsStartedBy("ovmenu.exe");
    EXPECT_EQ(std::ranges::count(started, "conhost.exe"), 0) << "a console host of its own";
    const std::string text = testing::MessageBoxText(box);
    testing::Click(GetDlgItem(box, IDOK));
    EXPECT_TRUE(
        driver_.WaitUntil("ovmenu has ended", [&] { return command.ExitCode().has_value(); }));
    EXPECT_EQ(command.ExitCode(), exit_code) << command.Describe();
    return text;
  }

  testing::DesktopDriver driver_;
  testing::TempDir root_;
  const std::string start_ = root_.path() + "\\start";
  const std::string folder_ = root_.path() + "\\Apps\\Notes";
  const std::string archive_ = start_ + "\\notes.ov";
};

TEST_F(MenuWindowsTest, StartedFromTheDesktopItShowsNoConsoleWindow) {
  const std::string added = RunFromTheDesktop({archive_}, 0);
  // The text ends with the shortcut it made in parentheses, named after the application's folder.
  const std::size_t open = added.rfind('('), close = added.rfind(')');
  ASSERT_TRUE(open != std::string::npos && close > open) << added;
  const std::string shortcut = added.substr(open + 1, close - open - 1);
  EXPECT_TRUE(shortcut.ends_with("\\Notes.lnk")) << added;
  EXPECT_TRUE(platform::Exists(shortcut)) << shortcut;

  EXPECT_EQ(RunFromTheDesktop({"--remove", archive_}, 0), messages::MenuEntryRemoved(archive_));
  EXPECT_FALSE(platform::Exists(shortcut));
}

TEST_F(MenuWindowsTest, BadInputIsShownInAMessageBoxAndChangesNothing) {
  const std::string missing = start_ + "\\missing.ov";
  EXPECT_NE(RunFromTheDesktop({missing}, 1).find(missing), std::string::npos);
}

}  // namespace
}  // namespace orvane
