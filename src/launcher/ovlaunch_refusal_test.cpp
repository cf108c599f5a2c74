// What the launcher refuses before any application runs, the same on every system: a wrong
// command line, package files that are missing or are no package, and a folder whose removal
// would destroy more than the application. Run for real with the real zip.exe and unzip.exe in
// the start directory and no display, so message boxes arrive on standard error; paths and the
// system's reasons as each system writes them.
#include <gtest/gtest.h>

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
using testing::DescribeTree;
using testing::SystemPath;

class LauncherRefusalTest : public ::testing::Test {
 protected:
  LauncherRefusalTest() {
    MakeDirs(start_);
    testing::CopyPrograms(start_, {"zip.exe", "unzip.exe"});
    MakeDirs(programs_);
    testing::CopyPrograms(programs_, {launcher_});
    WriteFile(folder_ + "/data/settings.ini", "volume=3\n");
    WriteFile(executable_, "never run\n", 0755);
  }

  // Packs the application folder into the package; the folder is then removed, as after packing.
  void MakePackage() {
    ProgramResult packed = RunProgram(start_ + "/zip.exe", {"-1r", archive_, "*.*"},
                                      {.working_dir = folder_});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    ASSERT_TRUE(WriteCompanionFile(archive_ + "2", folder_, executable_).ok());
    fs::remove_all(folder_);
  }

  ProgramResult Launch(const std::string& argument, const testing::RunOptions& options = {}) {
    testing::RunOptions in_start = options;
    in_start.working_dir = start_;
    ProgramResult result = RunProgram(programs_ + "/" + launcher_, {argument}, in_start);
    result.err = testing::TextOutput(result.err);
    return result;
  }

  // The system's reason for a file that is not there, as its messages give it.
  static std::string NotFoundReason(const std::string& path) {
    platform::FileInfo info;
    return platform::GetFileInfo(path, &info).reason();
  }

  // Paths as the system writes them, which the messages give back as they were given.
  const std::string launcher_ = testing::ProgramFileName("ovlaunch");
  TempDir root_;
  const std::string start_ = SystemPath(root_ / "start dir");
  const std::string programs_ = SystemPath(root_ / "programs");
  const std::string folder_ = SystemPath(root_ / "apps/My App");
  const std::string executable_ =
      SystemPath(folder_ + "/run app" + (testing::kOnWindows ? ".bat" : ""));
  const std::string archive_ = SystemPath(start_ + "/pkg.ov");
};

TEST_F(LauncherRefusalTest, WrongArgumentCountGivesOnlyTheUsageLine) {
  const std::string launcher = testing::BinDir() + "/" + launcher_;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"a.ov", "b.ov"}}) {
    ProgramResult result = RunProgram(launcher, arguments, {.working_dir = start_});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(testing::TextOutput(result.err), "usage: ovlaunch <filename>\n");
  }
  ProgramResult help = RunProgram(launcher, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("usage: ovlaunch <filename>"), std::string::npos);
}

// A package that is gone (moved or deleted, perhaps under a menu entry) is reported as such,
// with the way to remove the entry; a package without its companion file names that file.
TEST_F(LauncherRefusalTest, MissingPackageFilesAreNamed) {
  auto gone = [](const std::string& archive) {
    return "Orvane Launcher: The package \"" + archive + "\" does not exist (" +
           NotFoundReason(archive) +
           ").\nIt may have been moved, renamed or deleted: open it where it is now.\nA menu "
           "entry that starts it can be removed with: ovmenu --remove \"" +
           archive + "\"\nProcess aborted!\n";
  };
  ProgramResult result = Launch("absent.ov");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, gone(SystemPath(start_ + "/absent.ov")));
  EXPECT_FALSE(platform::Exists(start_ + "/absent.ov2"));

  MakePackage();
  fs::rename(archive_ + "2", archive_ + "2.away");
  result = Launch(archive_);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "Orvane Launcher: Unable to read the package's companion file \"" +
                            archive_ + "2\":\n" + NotFoundReason(archive_ + "2") +
                            ".\nA package is two files side by side: the archive file and its "
                            "companion file, whose name is the archive's with \"2\" appended.\n"
                            "Process aborted!\n");

  fs::rename(archive_ + "2.away", archive_ + "2");
  fs::remove(archive_);
  result = Launch(archive_);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, gone(archive_));
  EXPECT_FALSE(platform::Exists(folder_));
}

// A file that is no zip archive is named as such before anything else is looked at (its
// companion file here is missing or names a folder), and no folder is made.
TEST_F(LauncherRefusalTest, FileThatIsNoZipArchiveIsNamedFirst) {
  const std::string text = SystemPath(start_ + "/notes.ov");
  const std::string empty = SystemPath(start_ + "/empty.ov");
  WriteFile(text, "some notes\n");
  WriteFile(text + "2", folder_ + "\r\n" + executable_ + "\r\n");
  WriteFile(empty, "");
  const std::string before = DescribeTree(root_.path());
  for (const std::string& file : {text, empty}) {
    SCOPED_TRACE(file);
    ProgramResult result = Launch(file);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "Orvane Launcher: The file \"" + file +
                              "\" is not a zip archive, so it is no Orvane package.\nOpen a "
                              "package's archive file: the .ov file that the Builder made, with "
                              "its companion file beside it.\nProcess aborted!\n");
    EXPECT_EQ(DescribeTree(root_.path()), before);
  }
}

TEST_F(LauncherRefusalTest, CompanionFileWithoutAFolderSaysSo) {
  MakePackage();
  WriteFile(archive_ + "2", "\r\n" + executable_ + "\r\n");
  ProgramResult result = Launch(archive_);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "Orvane Launcher: The package's companion file \"" + archive_ +
                            "2\" names no application folder.\nProcess aborted!\n");
}

TEST_F(LauncherRefusalTest, FolderWhoseRemovalWouldDestroyMoreIsRefused) {
  MakePackage();
  std::vector<std::string> cases = {"relative/folder", testing::kOnWindows ? "C:\\" : "/",
                                    start_, SystemPath(root_.path())};
  // A home folder of the test's own; Windows takes the user's profile from the system.
  const std::string home = root_ / "home";
  MakeDirs(home + "/notes");
  if (!testing::kOnWindows) cases.push_back(home);
  for (const std::string& folder : cases) {
    SCOPED_TRACE(folder);
    ASSERT_TRUE(WriteCompanionFile(archive_ + "2", folder, folder + "/run").ok());
    ProgramResult result = Launch(archive_, {.env = {{"HOME", home}}});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(
        result.err.starts_with("Orvane Launcher: The package names the folder \"" + folder))
        << result.err;
    EXPECT_TRUE(platform::Exists(archive_));
    EXPECT_TRUE(platform::Exists(home + "/notes"));
  }
}

}  // namespace
}  // namespace orvane
