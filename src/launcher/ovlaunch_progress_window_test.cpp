// The launcher's progress window on Windows (or under Wine), as a user started from a desktop
// meets it: standard error is no console, so a step that lasts shows the window. The extraction
// is held by a stand-in unzip.exe until the test has seen the window, and the application, a
// stand-in too, holds the launch until the test has looked at the desktop while it runs.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "package/messages.h"
#include "package/package_files.h"
#include "platform/filesystem.h"
#include "testsupport/desktop_driver_win32.h"
#include "testsupport/test_support.h"
#include "ui/display_text.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ProgressView;
using testing::TempDir;
using testing::WriteFile;

class LauncherProgressWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::MakeDirs(start_ + "\\real");
    testing::CopyPrograms(start_, {"zip.exe", "ovlaunch.exe"});
    testing::CopyPrograms(start_ + "\\real", {"unzip.exe"});
    fs::copy_file(HeldTool(), start_ + "\\unzip.exe");
    // The application: run.exe says that it runs, and ends once "release" is beside it.
    testing::MakeDirs(folder_);
    fs::copy_file(HeldTool(), folder_ + "\\run.exe");
    WriteFile(folder_ + "\\data\\settings.ini", "volume=3\r\n");
    testing::ProgramResult packed = testing::RunProgram(
        start_ + "\\zip.exe", {"-1r", archive_, "*.*"}, {.working_dir = folder_});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    ASSERT_TRUE(WriteCompanionFile(archive_ + "2", folder_, folder_ + "\\run.exe").ok());
    fs::remove_all(folder_);
  }

  static std::string HeldTool() { return testing::TestProgramFolder() + "\\held_tool.exe"; }

  // The launcher started on the package as a double-click starts it; it ends with the test.
  HANDLE StartFromTheDesktop() {
    HANDLE launcher = testing::StartAsFromTheDesktop(start_ + "\\ovlaunch.exe", archive_, start_);
    if (launcher != nullptr) started_.emplace_back(launcher);
    return launcher;
  }

  static std::optional<DWORD> ExitCodeOf(HANDLE process) {
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process, &code);
    return code == STILL_ACTIVE ? std::nullopt : std::optional<DWORD>(code);
  }

  // Ends a process left running and closes its handle.
  struct EndedProcess {
    explicit EndedProcess(HANDLE process) : process(process) {}
    ~EndedProcess() {
      TerminateProcess(process, testing::kKilledExitCode);
      CloseHandle(process);
    }
    HANDLE process;
  };

  testing::DesktopDriver driver_;
  TempDir root_;
  const std::string start_ = root_.path() + "\\start";
  const std::string folder_ = root_.path() + "\\Apps\\App";
  const std::string archive_ = start_ + "\\app.ov";
  std::list<EndedProcess> started_;
};

TEST_F(LauncherProgressWindowTest, ShownWhileUnzipExtractsAndGoneBeforeTheApplicationRuns) {
  testing::BackgroundProgram launcher(start_ + "\\ovlaunch.exe", {archive_},
                                      {.working_dir = start_});
  // Named after the application, its folder.
  const std::string heading = std::string("App: ") + messages::kUncompressing;
  HWND progress = nullptr;
  ASSERT_TRUE(driver_.WaitForWindow(heading, &progress)) << launcher.Describe();
  // The stand-in's first figure: 1 of 3 files, 1000 of 4000 bytes.
  const ProgressView expected{heading, ui::DescribeWorkCounts({1, 3, 1000, 4000}), 250};
  EXPECT_TRUE(driver_.WaitUntil("the window shows the heading, the figures and the bar",
                                [&] { return testing::ViewProgressWindow(progress) == expected; }));
  EXPECT_EQ(testing::ViewProgressWindow(progress), expected);
  EXPECT_EQ(GetWindow(progress, GW_OWNER), nullptr);
  MONITORINFO screen{sizeof screen};
  GetMonitorInfoW(MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY), &screen);
  EXPECT_TRUE(testing::CentredOn(progress, screen.rcWork)) << "with no main window";

  WriteFile(start_ + "\\release", "");
  ASSERT_TRUE(driver_.WaitUntil("the application runs", [&] {
    return platform::Exists(folder_ + "\\run.exe.running");
  })) << launcher.Describe();
  EXPECT_FALSE(IsWindow(progress)) << "the progress window is still there";
  EXPECT_TRUE(testing::WindowsTitled(heading).empty());

  WriteFile(folder_ + "\\release", "");
  ASSERT_TRUE(driver_.WaitUntil("the launcher has ended", [&] {
    return launcher.ExitCode().has_value();
  })) << launcher.Describe();
  EXPECT_EQ(launcher.ExitCode(), 0) << launcher.Describe();
  EXPECT_FALSE(platform::Exists(folder_));
}

// Started from Explorer, the launcher has no console: it opens no console window, nor do the
// tools it runs, and its steps show in the progress window. The application, a console program,
// gets a console window as Explorer would give it, whose console host is not among the programs
// the application started: the launcher would wait for it, and it would work in the folder.
TEST_F(LauncherProgressWindowTest, StartedFromTheDesktopItShowsNoConsoleWindow) {
  // As a shortcut or a script's "start" starts a program: with a console of its own if it is a
  // console program.
  testing::BackgroundProgram start(
      testing::SystemProgram("cmd.exe"),
      {"/c", "start", "", "/wait", "/d", start_, start_ + "\\ovlaunch.exe", archive_});
  HWND progress = nullptr;
  ASSERT_TRUE(driver_.WaitForWindow(std::string("App: ") + messages::kUncompressing, &progress))
      << start.Describe();
  // The stand-in unzip.exe, a console program, runs until it is released.
  EXPECT_EQ(testing::OtherShownWindowTitles(progress), std::vector<std::string>());
  EXPECT_EQ(testing::ProgramsStartedBy("unzip.exe"), std::vector<std::string>());

  WriteFile(start_ + "\\release", "");
  ASSERT_TRUE(driver_.WaitUntil("the application runs",
                                [&] { return platform::Exists(folder_ + "\\run.exe.running"); }));
  EXPECT_EQ(testing::ProgramsStartedBy("run.exe"), std::vector<std::string>());
  WriteFile(folder_ + "\\release", "");
  ASSERT_TRUE(
      driver_.WaitUntil("the launcher has ended", [&] { return start.ExitCode().has_value(); }));
  EXPECT_EQ(start.ExitCode(), 0) << start.Describe();
  EXPECT_FALSE(platform::Exists(folder_));
}

// A logoff while the application runs: the launcher lets the session end but is not ended with
// it; it keeps waiting, and packs and removes the folder when the application ends in time.
TEST_F(LauncherProgressWindowTest, AtTheEndOfTheSessionItKeepsWaitingForTheApplication) {
  HANDLE launcher = StartFromTheDesktop();
  ASSERT_NE(launcher, nullptr);
  WriteFile(start_ + "\\release", "");
  ASSERT_TRUE(driver_.WaitUntil("the application runs",
                                [&] { return platform::Exists(folder_ + "\\run.exe.running"); }));

  EXPECT_FALSE(testing::EndSessionOf(launcher)) << "the launcher was ended with the session";
  WriteFile(folder_ + "\\release", "");
  ASSERT_TRUE(driver_.WaitUntil("the launcher has ended",
                                [&] { return ExitCodeOf(launcher).has_value(); }));
  EXPECT_EQ(ExitCodeOf(launcher), 0u);
  EXPECT_FALSE(platform::Exists(folder_));
}

}  // namespace
}  // namespace orvane
