// The launcher run for real on Windows: a batch file as the application (started through
// CreateProcessW as Windows starts any program), the real zip.exe and unzip.exe in the start
// directory, folder names with blanks and letters beyond ASCII. Its refusals run here too
// (ovlaunch_refusal_test.cpp); the rest of the launcher's behaviour is the same code as on every
// system and is tested with shell scripts as applications in ovlaunch_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "package/package_files.h"
#include "platform/filesystem.h"
#include "testsupport/program_test_names.h"
#include "testsupport/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace testing::program_test_names;

constexpr const char* kCycle[] = {"Uncompressing application...", "Launching application...",
                                  "Recompressing application...",
                                  "Removing uncompressed application...", "Done."};

// True when the lines of `expected` appear in `text` in their order (other lines, such as the
// ones a Windows emulator adds, may come between).
bool HasLinesInOrder(const std::string& text, const std::vector<std::string>& expected) {
  std::size_t at = 0;
  for (const std::string& line : expected) {
    at = text.find(line + "\n", at);
    if (at == std::string::npos) return false;
    at += line.size();
  }
  return true;
}

class WindowsLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::kOnWindows) GTEST_SKIP() << "batch files are Windows applications";
    MakeDirs(start_);
    testing::CopyPrograms(start_, {"zip.exe", "unzip.exe"});
    // A launcher of its own: the one in the build folder finds the tools beside itself.
    MakeDirs(programs_);
    testing::CopyPrograms(programs_, {"ovlaunch.exe"});
    WriteFile(folder_ + "/data/settings.ini", "volume=3\r\n");
    WriteFile(folder_ + "/data/old.txt", "old\r\n");
  }

  // Makes `script` the application, a batch file, and packs the folder into the package; the
  // folder is then removed, as after packing.
  void MakePackage(const std::string& script) {
    WriteFile(folder_ + "\\run app.bat", "@echo off\r\n" + script);
    ProgramResult packed =
        RunProgram(start_ + "\\zip.exe", {"-1r", archive_, "*.*"}, {.working_dir = folder_});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    ASSERT_TRUE(WriteCompanionFile(archive_ + "2", folder_, folder_ + "\\run app.bat").ok());
    fs::remove_all(std::u8string(folder_.begin(), folder_.end()));
  }

  ProgramResult Launch() {
    return RunProgram(programs_ + "\\ovlaunch.exe", {archive_}, {.working_dir = start_});
  }

  // The archive's file `name`, extracted with unzip.exe.
  std::string ArchivedFile(const std::string& name) {
    TempDir out;
    ProgramResult extracted =
        RunProgram(start_ + "\\unzip.exe", {archive_}, {.working_dir = out.path()});
    EXPECT_EQ(extracted.exit_code, 0) << extracted.err;
    return platform::Exists(out / name) ? ReadFile(out / name) : "(missing)";
  }

  TempDir root_;
  const std::string start_ = root_ / "start dir";
  const std::string programs_ = root_ / "programs";
  const std::string folder_ = root_ /
                              "Apps\\Mein \xc3\x9c"
                              "bungsprogramm";
  const std::string archive_ = start_ + "\\pkg.ov";
};

TEST_F(WindowsLauncherTest, FullCycleKeepsTheApplicationsChanges) {
  MakePackage(
      "echo volume=7> data\\settings.ini\r\n"
      "del data\\old.txt\r\n"
      "echo new> data\\new.txt\r\n");

  ProgramResult result = Launch();

  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(HasLinesInOrder(result.err, {std::begin(kCycle), std::end(kCycle)})) << result.err;
  EXPECT_FALSE(platform::Exists(folder_));
  EXPECT_EQ(ArchivedFile("data/settings.ini"), "volume=7\r\n");
  EXPECT_EQ(ArchivedFile("data/new.txt"), "new\r\n");
  EXPECT_EQ(ArchivedFile("data/old.txt"), "(missing)");
}

// A file the application makes read-only goes into the archive read-only, comes out so at the
// next launch, and neither keeps the folder from being removed nor the application from
// replacing it then.
TEST_F(WindowsLauncherTest, ReadOnlyFilesSurviveTheCycle) {
  MakePackage(
      "if exist data\\locked.txt (attrib -r data\\locked.txt & echo second> data\\locked.txt)"
      " else (echo first> data\\locked.txt)\r\n"
      "attrib +r data\\locked.txt\r\n");

  for (const char* content : {"first\r\n", "second\r\n"}) {
    ProgramResult result = Launch();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_FALSE(platform::Exists(folder_));
    TempDir out;
    ASSERT_EQ(RunProgram(start_ + "\\unzip.exe", {archive_}, {.working_dir = out.path()}).exit_code,
              0);
    EXPECT_EQ(ReadFile(out / "data/locked.txt"), content);
    platform::FileInfo info;
    ASSERT_TRUE(platform::GetFileInfo(out / "data/locked.txt", &info).ok());
    EXPECT_EQ(info.mode, 0444u);
  }
}

// A package whose archive file is read-only (the attribute) is updated all the same, by a
// whole rewrite where it may not be written in place, and stays read-only.
TEST_F(WindowsLauncherTest, ReadOnlyPackageKeepsTheChangesAndStaysReadOnly) {
  MakePackage("echo volume=9> data\\settings.ini\r\n");
  const fs::path archive(std::u8string(archive_.begin(), archive_.end()));
  fs::permissions(archive, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);

  ProgramResult result = Launch();

  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(ArchivedFile("data/settings.ini"), "volume=9\r\n");
  platform::FileInfo info;
  ASSERT_TRUE(platform::GetFileInfo(archive_, &info).ok());
  EXPECT_EQ(info.mode & 0222u, 0u) << "the archive is no longer read-only";
}

// Windows exit statuses take 32 bits: -1 is one of them, and says nothing about the start.
TEST_F(WindowsLauncherTest, AnApplicationThatEndsWithMinusOneHasRun) {
  MakePackage("echo ran> ran.txt\r\nexit /b -1\r\n");

  ProgramResult result = Launch();

  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(HasLinesInOrder(result.err, {std::begin(kCycle), std::end(kCycle)})) << result.err;
  EXPECT_EQ(ArchivedFile("ran.txt"), "ran\r\n");
}

TEST_F(WindowsLauncherTest, FailedPackingKeepsTheFolderAndTheNextLaunchPacksIt) {
  MakePackage("echo %DATE%%TIME%>> launches.txt\r\n");
  fs::rename(start_ + "\\zip.exe", root_ / "zip.exe");
  ProgramResult failed = Launch();
  EXPECT_EQ(failed.exit_code, 1) << failed.err;
  ASSERT_TRUE(platform::Exists(folder_ + "\\launches.txt"));

  fs::rename(root_ / "zip.exe", start_ + "\\zip.exe");
  ProgramResult second = Launch();
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_FALSE(platform::Exists(folder_));
  std::string launches = ArchivedFile("launches.txt");
  EXPECT_EQ(std::count(launches.begin(), launches.end(), '\n'), 2) << launches;
}

// Windows ends a lock with the process that took it. The folder's lock is also held by the
// application, which inherited it: a launcher killed while the application runs leaves the folder
// to the application, and a second launch keeps out until the application has ended.
TEST_F(WindowsLauncherTest, KilledLauncherLeavesTheFolderToTheRunningApplication) {
  const std::string release = root_ / "release";
  MakePackage(
      "echo started> started.txt\r\n"
      ":wait\r\n"
      "if not exist \"" +
      release +
      "\" goto wait\r\n"
      "echo done> done.txt\r\n");
  testing::BackgroundProgram killed(programs_ + "\\ovlaunch.exe", {archive_},
                                    {.working_dir = start_});
  ASSERT_TRUE(testing::PollUntil([&] { return platform::Exists(folder_ + "\\started.txt"); },
                                 std::chrono::seconds(60)))
      << killed.Describe();
  EXPECT_EQ(killed.Kill(), testing::kKilledExitCode);

  ProgramResult kept_out = Launch();
  EXPECT_EQ(kept_out.exit_code, 1) << kept_out.err;
  EXPECT_NE(kept_out.err.find("is in use right now"), std::string::npos) << kept_out.err;

  WriteFile(release, "");
  ASSERT_TRUE(testing::PollUntil([&] { return platform::Exists(folder_ + "\\done.txt"); },
                                 std::chrono::seconds(60)));
  // The application's last write may still be on its way out: the launch waits for the lock.
  ASSERT_TRUE(
      testing::PollUntil([&] { return Launch().exit_code == 0; }, std::chrono::seconds(60)));
  EXPECT_FALSE(platform::Exists(folder_));
  EXPECT_EQ(ArchivedFile("done.txt"), "done\r\n");
}

}  // namespace
}  // namespace orvane
