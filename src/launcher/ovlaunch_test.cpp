// The launcher run for real: packages in temporary folders, the real zip.exe and unzip.exe in
// the start directory, and no display, so message boxes arrive on standard error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "package/package_files.h"
#include "platform/filesystem.h"
#include "testsupport/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::DescribeTree;
using testing::MakeDirs;
using testing::ProgramResult;
using testing::ReadFile;
using testing::RunProgram;
using testing::TempDir;
using testing::WriteFile;

constexpr char kFullCycle[] =
    "Uncompressing application...\n"
    "Launching application...\n"
    "Recompressing application...\n"
    "Removing uncompressed application...\n"
    "Done.\n";

class LauncherTest : public ::testing::Test {
 protected:
  LauncherTest()
      : start_(root_ / "start dir"), folder_(root_ / "apps/My App"), archive_(start_ + "/pkg.ov") {
    MakeDirs(start_);
    testing::CopyPrograms(start_, {"zip.exe", "unzip.exe"});
    MakeDirs(folder_ + "/data");
    WriteFile(folder_ + "/data/settings.ini", "volume=3\n");
    WriteFile(folder_ + "/data/old.txt", "old\n");
    MakeDirs(folder_ + "/empty");
  }

  // Sets the application to a shell script and packs the folder into a package whose companion
  // names `folder_` and `executable`; the folder is then removed, as after packing.
  void MakePackage(const std::string& script, const std::string& executable_name = "run app") {
    WriteFile(folder_ + "/" + executable_name, "#!/bin/sh\n" + script, 0755);
    ProgramResult packed =
        RunProgram(start_ + "/zip.exe", {"-1r", archive_, "*.*"}, {.working_dir = folder_});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    ASSERT_TRUE(WriteCompanionFile(archive_ + "2", folder_, folder_ + "/" + executable_name).ok());
    fs::remove_all(folder_);
  }

  ProgramResult Launch(const std::string& argument) {
    return RunProgram(testing::BinDir() + "/ovlaunch", {argument}, {.working_dir = start_});
  }

  std::string ArchiveTree() { return testing::InfoZipTree(archive_); }

  TempDir root_;
  const std::string start_;
  const std::string folder_;
  const std::string archive_;
};

// True when the listing of DescribeTree has an entry line that begins with `line_start`.
bool Lists(const std::string& tree, const std::string& line_start) {
  return ("\n" + tree).find("\n" + line_start) != std::string::npos;
}

std::string FolderError(const std::string& folder) {
  return "Orvane Launcher: Unable to create folder \"" + folder +
         "\"\nMake sure the parent directory exists.\n";
}

TEST_F(LauncherTest, FullCycleKeepsTheApplicationsChanges) {
  MakePackage(
      "echo 'volume=7' > data/settings.ini\n"
      "rm data/old.txt\n"
      "echo new > data/new.txt\n"
      "mkdir made-empty\n"
      "pwd > where.txt\n");

  ProgramResult result = Launch("pkg.ov");  // relative, resolved against the start directory

  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, kFullCycle);
  EXPECT_EQ(result.out, "");
  EXPECT_FALSE(platform::Exists(folder_));
  std::string tree = ArchiveTree();
  EXPECT_TRUE(Lists(tree, "data/settings.ini 644 file volume=7\n")) << tree;
  EXPECT_TRUE(Lists(tree, "data/new.txt 644 file new\n")) << tree;
  EXPECT_TRUE(Lists(tree, "where.txt 644 file " + folder_ + "\n")) << tree;
  EXPECT_TRUE(Lists(tree, "made-empty 755 dir")) << tree;
  EXPECT_TRUE(Lists(tree, "empty 755 dir")) << tree;
  EXPECT_FALSE(Lists(tree, "data/old.txt")) << tree;
}

TEST_F(LauncherTest, ArchiveOutsideTheStartDirectoryByRelativePath) {
  MakePackage("echo ran > ran.txt\n");
  MakeDirs(root_ / "elsewhere");
  fs::rename(archive_, root_ / "elsewhere/pkg.ov");
  fs::rename(archive_ + "2", root_ / "elsewhere/pkg.ov2");

  ProgramResult result = Launch("../elsewhere/pkg.ov");

  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_FALSE(platform::Exists(start_ + "/../elsewhere/pkg.ov/ran.txt"));
  TempDir out;
  RunProgram("/usr/bin/unzip", {"-q", root_ / "elsewhere/pkg.ov"}, {.working_dir = out.path()});
  EXPECT_EQ(ReadFile(out / "ran.txt"), "ran\n");
}

TEST_F(LauncherTest, WrongArgumentCountGivesOnlyTheUsageLine) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"a.ov", "b.ov"}}) {
    ProgramResult result =
        RunProgram(testing::BinDir() + "/ovlaunch", arguments, {.working_dir = start_});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "usage: ovlaunch <filename>\n");
  }
  ProgramResult help = RunProgram(testing::BinDir() + "/ovlaunch", {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("usage: ovlaunch <filename>"), std::string::npos);
}

TEST_F(LauncherTest, MissingCompanionFileGivesTheFolderErrorWithItsReason) {
  ProgramResult result = Launch("absent.ov");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "Orvane Launcher: Unable to create folder \"\"\n"
            "Make sure the parent directory exists.\n"
            "(Cannot read " +
                start_ + "/absent.ov2: No such file or directory)\n");
  EXPECT_FALSE(platform::Exists(start_ + "/absent.ov2"));
}

TEST_F(LauncherTest, FolderThatCannotBeUsedStopsBeforeAnyToolRuns) {
  MakePackage("echo ran > ran.txt\n");
  const std::string archive_before = ReadFile(archive_);
  WriteFile(root_ / "a file", "not a folder\n");
  fs::create_directory_symlink(root_ / "apps", root_ / "link");

  const std::string cases[] = {root_ / "missing parent/My App", root_ / "a file", root_ / "link"};
  for (const std::string& folder : cases) {
    SCOPED_TRACE(folder);
    ASSERT_TRUE(WriteCompanionFile(archive_ + "2", folder, folder + "/run app").ok());
    ProgramResult result = Launch(archive_);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, FolderError(folder));
    EXPECT_EQ(ReadFile(archive_), archive_before);
  }
  EXPECT_FALSE(platform::Exists(root_ / "missing parent"));
  EXPECT_EQ(ReadFile(root_ / "a file"), "not a folder\n");
}

TEST_F(LauncherTest, FolderWhoseRemovalWouldDestroyMoreIsRefused) {
  MakePackage("echo ran > ran.txt\n");
  const std::string home = root_ / "home";
  MakeDirs(home + "/notes");
  const std::string cases[] = {"relative/folder", "/", home, start_, root_.path()};
  for (const std::string& folder : cases) {
    SCOPED_TRACE(folder);
    ASSERT_TRUE(WriteCompanionFile(archive_ + "2", folder, folder + "/run").ok());
    ProgramResult result = RunProgram(testing::BinDir() + "/ovlaunch", {archive_},
                                      {.working_dir = start_, .env = {{"HOME", home}}});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err.rfind("Orvane Launcher: The package names the folder \"" + folder, 0), 0)
        << result.err;
    EXPECT_TRUE(platform::Exists(archive_));
    EXPECT_TRUE(platform::Exists(home + "/notes"));
  }
}

TEST_F(LauncherTest, ExistingFolderIsFilledAndItsNewerFilesAreKept) {
  fs::last_write_time(folder_ + "/data/settings.ini",
                      fs::file_time_type::clock::now() - std::chrono::hours(1));
  MakePackage("cat data/settings.ini > seen.txt\n");
  MakeDirs(folder_ + "/data");
  WriteFile(folder_ + "/data/settings.ini", "volume=9 (unsaved work)\n");

  ProgramResult result = Launch(archive_);

  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_FALSE(platform::Exists(folder_));
  std::string tree = ArchiveTree();
  EXPECT_TRUE(Lists(tree, "seen.txt 644 file volume=9 (unsaved work)")) << tree;
  EXPECT_TRUE(Lists(tree, "data/old.txt")) << tree;
}

TEST_F(LauncherTest, LongFolderPathsAreReadWhole) {
  // The fixture's folder, moved below a path longer than 255 characters.
  const std::string deep = root_ / (std::string(120, 'a') + "/" + std::string(150, 'b'));
  MakeDirs(deep);
  fs::rename(folder_, deep + "/My App");
  const std::string folder = deep + "/My App";
  WriteFile(folder + "/run", "#!/bin/sh\necho deep > deep.txt\n", 0755);
  ASSERT_EQ(
      RunProgram(start_ + "/zip.exe", {"-1r", archive_, "*.*"}, {.working_dir = folder}).exit_code,
      0);
  ASSERT_TRUE(WriteCompanionFile(archive_ + "2", folder, folder + "/run").ok());
  fs::remove_all(folder);

  ProgramResult result = Launch(archive_);

  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_FALSE(platform::Exists(folder));
  EXPECT_TRUE(platform::Exists(deep));
  EXPECT_TRUE(Lists(ArchiveTree(), "deep.txt 644 file deep"));
}

TEST_F(LauncherTest, ApplicationThatCannotStartIsReportedAfterTheCycle) {
  MakePackage("echo unused\n");
  const std::pair<std::string, std::string> cases[] = {
      {"one-line companion", ""},
      {"missing executable", folder_ + "/no such program"},
  };
  for (const auto& [name, executable] : cases) {
    SCOPED_TRACE(name);
    WriteFile(archive_ + "2", folder_ + "\r\n" + executable + (executable.empty() ? "" : "\r\n"));
    ProgramResult result = Launch(archive_);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              "Uncompressing application...\nLaunching application...\n"
              "Recompressing application...\nRemoving uncompressed application...\n"
              "Orvane Launcher: Unable to start application \"" +
                  executable + "\"\n");
    EXPECT_FALSE(platform::Exists(folder_));
  }
}

TEST_F(LauncherTest, PackerProblemsKeepTheFolderAndTheNextLaunchSavesIt) {
  MakePackage("echo changed > data/settings.ini\n");
  const std::string archive_before = ReadFile(archive_);
  struct Case {
    const char* name;
    bool folder_in_its_place;  // present, so the presence test passes, but it cannot start
    std::string message;
  };
  const Case cases[] = {
      {"packer missing", false,
       "Orvane Launcher: Compression program zip.exe not found.\nProcess aborted!\n"},
      {"packer not startable", true,
       "Orvane Launcher: Compression did not complete successfully!\nProcess aborted!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(start_ + "/zip.exe");
    if (c.folder_in_its_place) MakeDirs(start_ + "/zip.exe");

    ProgramResult result = Launch(archive_);

    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.err.ends_with(c.message)) << result.err;
    EXPECT_EQ(ReadFile(folder_ + "/data/settings.ini"), "changed\n");
    EXPECT_EQ(ReadFile(archive_), archive_before);
  }

  fs::remove(start_ + "/zip.exe");
  testing::CopyPrograms(start_, {"zip.exe"});
  ProgramResult next = Launch(archive_);
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_FALSE(platform::Exists(folder_));
  EXPECT_TRUE(Lists(ArchiveTree(), "data/settings.ini 644 file changed"));
}

TEST_F(LauncherTest, ExtractorProblemsStopBeforeTheApplicationRuns) {
  MakePackage("echo ran > ran.txt\n");
  const std::string archive_before = ReadFile(archive_);

  // No extractor: the folder this launch made goes again.
  fs::remove(start_ + "/unzip.exe");
  ProgramResult missing = Launch(archive_);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err,
            "Uncompressing application...\n"
            "Orvane Launcher: Decompression program unzip.exe not found.\nProcess aborted!\n");
  EXPECT_FALSE(platform::Exists(folder_));

  // A damaged archive: a folder that was already there stays, with the user's files.
  testing::CopyPrograms(start_, {"unzip.exe"});
  WriteFile(archive_, archive_before.substr(0, archive_before.size() / 2));
  MakeDirs(folder_);
  WriteFile(folder_ + "/mine.txt", "keep\n");
  ProgramResult damaged = Launch(archive_);
  EXPECT_EQ(damaged.exit_code, 1);
  EXPECT_NE(damaged.err.find("Orvane Launcher: Decompression did not complete successfully!\n"
                             "Process aborted!\n"),
            std::string::npos)
      << damaged.err;
  EXPECT_EQ(ReadFile(folder_ + "/mine.txt"), "keep\n");
  EXPECT_FALSE(platform::Exists(folder_ + "/ran.txt"));
}

TEST_F(LauncherTest, FailedRemovalNamesTheFolderAndTheReason) {
  MakePackage("mkdir locked && echo kept > locked/file && chmod 555 locked\n");
  testing::CopyPrograms(start_, {"ovlaunch"});
  // Folder permissions bind only a user without privileges: as root, launch as "nobody".
  std::string program = start_ + "/ovlaunch";
  std::vector<std::string> arguments = {archive_};
  if (geteuid() == 0) {
    for (const auto& entry : fs::recursive_directory_iterator(root_.path())) {
      fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : fs::perms(0666),
                      fs::perm_options::add);
    }
    fs::permissions(root_.path(), fs::perms::all, fs::perm_options::add);
    arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", program, archive_};
    program = "/usr/bin/setpriv";
  }

  ProgramResult result = RunProgram(program, arguments, {.working_dir = start_});

  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(
      result.err.ends_with("Removing uncompressed application...\n"
                           "Orvane Launcher: Unable to remove folder \"" +
                           folder_ + "\"\n" + folder_ + "/locked/file: Permission denied\n"))
      << result.err;
  EXPECT_EQ(ReadFile(folder_ + "/locked/file"), "kept\n");
  EXPECT_TRUE(Lists(ArchiveTree(), "locked/file 644 file kept"));
}

TEST_F(LauncherTest, SecondLaunchOfARunningPackageIsRefused) {
  MakePackage(
      "touch started\n"
      "while [ ! -e release ]; do sleep 0.05; done\n"
      "echo first > first.txt\n");
  auto first = std::async(std::launch::async, [&] { return Launch(archive_); });
  for (int i = 0; i < 400 && !platform::Exists(folder_ + "/started"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(platform::Exists(folder_ + "/started"));

  ProgramResult second = Launch(archive_);
  WriteFile(folder_ + "/release", "");

  EXPECT_EQ(second.exit_code, 1);
  EXPECT_EQ(second.err.rfind("Orvane Launcher: This package is already running:\n" + archive_, 0),
            0)
      << second.err;
  ProgramResult first_result = first.get();
  EXPECT_EQ(first_result.exit_code, 0) << first_result.err;
  EXPECT_EQ(first_result.err, kFullCycle);
  EXPECT_TRUE(Lists(ArchiveTree(), "first.txt 644 file first"));
}

TEST_F(LauncherTest, SignalsWhileTheApplicationRunsDoNotStopTheCycle) {
  struct Case {
    const char* signal;
    bool passed_on;  // SIGTERM and SIGHUP reach the application; Ctrl+C reaches it from the tty
  };
  for (const Case& c : {Case{"TERM", true}, Case{"HUP", true}, Case{"INT", false}}) {
    SCOPED_TRACE(c.signal);
    MakeDirs(folder_);
    MakePackage(std::string("trap 'echo got > got-signal.txt; exit 0' ") + c.signal +
                "\n"
                "kill -" +
                c.signal +
                " $PPID\n"
                "for i in 1 2 3 4 5 6 7 8 9 10; do sleep 0.1; done\n"
                "echo finished > finished.txt\n");

    ProgramResult result = Launch(archive_);

    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, kFullCycle);
    std::string tree = ArchiveTree();
    EXPECT_EQ(Lists(tree, "got-signal.txt "), c.passed_on) << tree;
    EXPECT_EQ(Lists(tree, "finished.txt "), !c.passed_on) << tree;
    fs::remove(archive_);
  }
}

TEST_F(LauncherTest, RunsAPackageMadeWithInfoZip) {
  WriteFile(folder_ + "/run app", "#!/bin/sh\necho hello > hello.txt\n", 0755);
  fs::create_symlink("data/settings.ini", folder_ + "/settings-link");
  ASSERT_EQ(RunProgram("/usr/bin/zip", {"-q", "-r", "-y", archive_, "."}, {.working_dir = folder_})
                .exit_code,
            0);
  WriteFile(archive_ + "2", folder_ + "\r\n" + folder_ + "/run app\r\n");
  fs::remove_all(folder_);

  ProgramResult result = Launch(archive_);

  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::string tree = ArchiveTree();
  EXPECT_TRUE(Lists(tree, "hello.txt 644 file hello")) << tree;
  EXPECT_TRUE(Lists(tree, "settings-link 777 link -> data/settings.ini")) << tree;
}

}  // namespace
}  // namespace orvane
