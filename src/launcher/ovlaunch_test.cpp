// The launcher run for real: packages in temporary folders, the real zip.exe and unzip.exe in
// the start directory, and no display, so message boxes arrive on standard error. ovlaunch runs
// from a folder of its own without tools, so that the start directory is the only place that
// holds them. The applications are shell scripts; what the launcher refuses before any
// application runs is tested on every system in ovlaunch_refusal_test.cpp.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "package/package_files.h"
#include "platform/filesystem.h"
#include "testsupport/program_test_names.h"
#include "testsupport/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace testing::program_test_names;
using testing::DescribeTree;

constexpr char kFullCycle[] =
    "Uncompressing application...\n"
    "Launching application...\n"
    "Recompressing application...\n"
    "Removing uncompressed application...\n"
    "Done.\n";

class LauncherTest : public ::testing::Test {
 protected:
  LauncherTest()
      : start_(root_ / "start dir"),
        folder_(root_ / "apps/My App"),
        archive_(start_ + "/pkg.ov"),
        programs_(root_ / "programs") {
    MakeDirs(start_);
    testing::CopyPrograms(start_, {"zip.exe", "unzip.exe"});
    MakeDirs(programs_);
    testing::CopyPrograms(programs_, {"ovlaunch"});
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
    return RunProgram(programs_ + "/ovlaunch", {argument}, {.working_dir = start_});
  }

  std::string ToolNotFound(const std::string& missing, const std::string& passed_over = "") {
    return "Orvane Launcher: " +
           testing::ToolNotFoundText(missing, start_, programs_, passed_over) + "\n";
  }

  // Launches once with no zip.exe, so that the folder stays behind as after any failed packing,
  // with every change the application made.
  void LeaveFolderBehind() {
    fs::rename(start_ + "/zip.exe", root_ / "zip.exe");
    ProgramResult result = Launch(archive_);
    fs::rename(root_ / "zip.exe", start_ + "/zip.exe");
    ASSERT_EQ(result.exit_code, 1) << result.err;
    ASSERT_TRUE(platform::Exists(folder_));
  }

  // Makes the record beside the folder that LeaveFolderBehind left say what a launch cut short
  // while it extracted leaves: the folder is to be filled again.
  void RecordLeftWhileFilling() {
    const std::string lock = root_ / "apps/.My App.ovlock";
    std::string record = ReadFile(lock);
    ASSERT_TRUE(record.ends_with("\nunpacked\n")) << record;
    WriteFile(lock, record.substr(0, record.size() - 9) + "unpacking\n");
  }

  // Waits until the file `path` exists (the application has come that far).
  static void AwaitFile(const std::string& path) {
    for (int i = 0; i < 800 && !platform::Exists(path); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(platform::Exists(path)) << path;
  }

  std::string ArchiveTree() { return testing::InfoZipTree(archive_); }

  TempDir root_;
  const std::string start_;
  const std::string folder_;
  const std::string archive_;
  const std::string programs_;
};

// True when the listing of DescribeTree has an entry line that begins with `line_start`.
bool Lists(const std::string& tree, const std::string& line_start) {
  return ("\n" + tree).find("\n" + line_start) != std::string::npos;
}

std::string FolderError(const std::string& folder,
                        const std::string& advice = "Make sure the parent directory exists.") {
  return "Orvane Launcher: Unable to create folder \"" + folder + "\"\n" + advice + "\n";
}

// The application of these packages waits, after it has begun, until the test releases it.
constexpr char kWaitForRelease[] =
    "touch started\n"
    "while [ ! -e release ]; do sleep 0.05; done\n";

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

// A launcher copied without its window module still reports, on standard error, even with a
// display named: the message then has nowhere else to go.
TEST_F(LauncherTest, WithoutItsWindowModuleMessagesGoToStandardError) {
  std::string lone = root_ / "lone/ovlaunch";
  MakeDirs(root_ / "lone");
  fs::copy_file(testing::BinDir() + "/ovlaunch", lone);
  ProgramResult result =
      RunProgram(lone, {"absent.ov"}, {.working_dir = start_, .env = {{"DISPLAY", ":4711"}}});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(result.err.starts_with("Orvane Launcher: The package \"" + start_ + "/absent.ov\""))
      << result.err;
}

TEST_F(LauncherTest, FolderThatCannotBeUsedStopsBeforeAnyToolRuns) {
  MakePackage("echo ran > ran.txt\n");
  const std::string archive_before = ReadFile(archive_);
  WriteFile(root_ / "a file", "not a folder\n");
  fs::create_directory_symlink(root_ / "apps", root_ / "link");
  WriteFile(root_ / "someone's folder/notes.txt", "mine\n");
  // A link where the folder's lock file goes, planted to make a launch write elsewhere.
  MakeDirs(root_ / "planted");
  fs::create_symlink(root_ / "a file", root_ / "planted/.App.ovlock");

  const std::pair<std::string, std::string> cases[] = {
      {root_ / "missing parent/My App", FolderError(root_ / "missing parent/My App")},
      {root_ / "a file",
       FolderError(root_ / "a file", "Something that is not a folder has that name: a file.")},
      {root_ / "link", FolderError(root_ / "link",
                                   "Something that is not a folder has that name: a symbolic "
                                   "link.")},
      {root_ / "planted/App",
       FolderError(root_ / "planted/App",
                   root_ / "planted/.App.ovlock" + ": is a symbolic link, not a file to lock.")},
      // Its files would go into the archive and then be removed with the folder.
      {root_ / "someone's folder",
       "Orvane Launcher: The folder \"" + root_ / "someone's folder" +
           "\" already exists, and no launch of this package left it there.\nIts files would be "
           "packed into this package and removed with it: move the folder away, then try "
           "again.\nProcess aborted!\n"},
  };
  const std::string before = DescribeTree(root_.path());
  for (const auto& [folder, message] : cases) {
    SCOPED_TRACE(folder);
    ASSERT_TRUE(WriteCompanionFile(archive_ + "2", folder, folder + "/run app").ok());
    ProgramResult result = Launch(archive_);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, message);
    EXPECT_EQ(ReadFile(archive_), archive_before);
  }
  ASSERT_TRUE(WriteCompanionFile(archive_ + "2", folder_, folder_ + "/run app").ok());
  EXPECT_EQ(DescribeTree(root_.path()), before) << "nothing created, changed or left behind";
}

// The folder is the application's newest work: it is packed as the application left it, and
// nothing of the archive comes back into it (what it deleted stays deleted).
TEST_F(LauncherTest, FolderLeftByAFailedPackingIsPackedAsTheApplicationLeftIt) {
  fs::last_write_time(folder_ + "/data/settings.ini",
                      fs::file_time_type::clock::now() - std::chrono::hours(1));
  MakePackage("cat data/settings.ini > seen.txt\n");
  LeaveFolderBehind();
  WriteFile(folder_ + "/data/settings.ini", "volume=9 (unsaved work)\n");
  fs::last_write_time(folder_ + "/data/settings.ini",
                      fs::file_time_type::clock::now() - std::chrono::hours(2));
  fs::remove(folder_ + "/data/old.txt");  // gone from the folder, still in the archive

  ProgramResult result = Launch(archive_);

  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_FALSE(platform::Exists(folder_));
  std::string tree = ArchiveTree();
  EXPECT_TRUE(Lists(tree, "seen.txt 644 file volume=9 (unsaved work)")) << tree;
  EXPECT_FALSE(Lists(tree, "data/old.txt")) << tree;
  EXPECT_EQ(DescribeTree(root_ / "apps"), "") << "no lock file is left behind";
}

TEST_F(LauncherTest, FolderLeftByAnotherPackageIsNotTakenOver) {
  MakePackage("echo run >> runs.txt\n");
  LeaveFolderBehind();
  // A copy of the package names the same folder; its archive would absorb the original's
  // unsaved work and then remove it.
  fs::copy_file(archive_, start_ + "/copy.ov");
  fs::copy_file(archive_ + "2", start_ + "/copy.ov2");
  const std::string before = DescribeTree(folder_);

  ProgramResult copy = Launch("copy.ov");

  EXPECT_EQ(copy.exit_code, 1);
  EXPECT_EQ(copy.err, "Orvane Launcher: The folder \"" + folder_ +
                          "\" holds what a launch of the package \"" + archive_ +
                          "\" could not pack back.\nLaunch that package to save it, then try "
                          "again.\nProcess aborted!\n");
  EXPECT_EQ(DescribeTree(folder_), before);
  ProgramResult original = Launch(archive_);
  EXPECT_EQ(original.exit_code, 0) << original.err;
  EXPECT_TRUE(Lists(ArchiveTree(), "runs.txt 644 file run\nrun\n"));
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

// A companion file written by hand may name the executable relative to the application folder.
TEST_F(LauncherTest, RelativeExecutableIsTakenFromTheApplicationFolder) {
  MakePackage("echo ran > ran.txt\n");
  WriteFile(archive_ + "2", folder_ + "\r\nrun app\r\n");
  ProgramResult result = Launch(archive_);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(Lists(ArchiveTree(), "ran.txt 644 file ran"));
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
                  executable + "\"\n(No such file or directory)\n");
    EXPECT_FALSE(platform::Exists(folder_));
  }
}

TEST_F(LauncherTest, ScriptWhoseInterpreterIsMissingIsReportedSo) {
  WriteFile(folder_ + "/old script", "#! /opt/no-such/python9 -u\nprint()\n", 0755);
  MakePackage("echo unused\n");
  WriteFile(archive_ + "2", folder_ + "\r\n" + folder_ + "/old script\r\n");
  ProgramResult result = Launch(archive_);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(result.err.ends_with(
      "Orvane Launcher: Unable to start application \"" + folder_ +
      "/old script\"\nIt is a script, and the interpreter its first line names, "
      "\"/opt/no-such/python9\", does not exist.\nInstall that interpreter, or correct the "
      "script's first line.\n"))
      << result.err;
  EXPECT_FALSE(platform::Exists(folder_));
}

TEST_F(LauncherTest, PackerProblemsKeepTheFolderAndTheNextLaunchSavesIt) {
  MakePackage("echo changed > data/settings.ini\n");
  const std::string archive_before = ReadFile(archive_);
  const std::string packer = start_ + "/zip.exe";
  struct Case {
    const char* name;
    std::function<void()> arrange;  // after zip.exe is gone
    std::string message;
  };
  const Case cases[] = {
      {"packer missing", [] {}, ToolNotFound("Compression program zip.exe not found.")},
      {"a folder in its place", [&] { MakeDirs(packer); },
       ToolNotFound("Compression program zip.exe not found.",
                    "\nPassed over " + packer + ": not a file.")},
      // Found, but it cannot start.
      {"packer's interpreter missing", [&] { WriteFile(packer, "#!/no/such/interpreter\n", 0755); },
       "Orvane Launcher: Compression did not complete successfully!\n\"" + packer +
           "\" could not be started: No such file or directory.\nProcess aborted!\n"},
      {"packer failing",
       [&] { WriteFile(packer, "#!/bin/sh\necho out of paper >&2\nexit 7\n", 0755); },
       "out of paper\nOrvane Launcher: Compression did not complete successfully!\n\"" + packer +
           "\" ended with exit status 7:\nout of paper\nProcess aborted!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(packer);
    c.arrange();

    ProgramResult result = Launch(archive_);

    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.err.ends_with(c.message)) << result.err;
    EXPECT_EQ(ReadFile(folder_ + "/data/settings.ini"), "changed\n");
    EXPECT_EQ(ReadFile(archive_), archive_before);
  }

  fs::remove(packer);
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
  EXPECT_EQ(missing.err, "Uncompressing application...\n" +
                             ToolNotFound("Decompression program unzip.exe not found."));
  EXPECT_FALSE(platform::Exists(folder_));

  // A damaged archive: a folder that was already there stays, with the user's files.
  testing::CopyPrograms(start_, {"unzip.exe"});
  LeaveFolderBehind();
  RecordLeftWhileFilling();
  fs::remove(folder_ + "/ran.txt");
  WriteFile(folder_ + "/mine.txt", "keep\n");
  WriteFile(archive_, archive_before.substr(0, archive_before.size() / 2));
  ProgramResult damaged = Launch(archive_);
  EXPECT_EQ(damaged.exit_code, 1);
  EXPECT_NE(damaged.err.find("Orvane Launcher: Decompression did not complete successfully!\n\"" +
                             start_ + "/unzip.exe\" ended with exit status "),
            std::string::npos)
      << damaged.err;
  // The tool's own last line of error output is in the message too.
  const std::string last_line = damaged.err.substr(0, damaged.err.find("\nOrvane Launcher"));
  EXPECT_TRUE(
      damaged.err.ends_with(last_line.substr(last_line.rfind('\n') + 1) + "\nProcess aborted!\n"))
      << damaged.err;
  EXPECT_EQ(ReadFile(folder_ + "/mine.txt"), "keep\n");
  EXPECT_FALSE(platform::Exists(folder_ + "/ran.txt"));
}

// A folder that the user may not empty (here one that root took over while the application ran,
// the launch running as "nobody"): the removal stops, naming the folder and the reason, and the
// archive holds everything.
TEST_F(LauncherTest, FailedRemovalNamesTheFolderAndTheReason) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give the folder a part the user can't empty";
  MakePackage(std::string("mkdir locked && echo kept > locked/file\n") + kWaitForRelease);
  testing::CopyPrograms(start_, {"ovlaunch"});
  for (const auto& entry : fs::recursive_directory_iterator(root_.path())) {
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : fs::perms(0666),
                    fs::perm_options::add);
  }
  fs::permissions(root_.path(), fs::perms::all, fs::perm_options::add);
  auto launch = std::async(std::launch::async, [&] {
    return RunProgram(
        "/usr/bin/setpriv",
        {"--reuid=65534", "--regid=65534", "--clear-groups", start_ + "/ovlaunch", archive_},
        {.working_dir = start_});
  });
  AwaitFile(folder_ + "/started");
  ASSERT_EQ(chown((folder_ + "/locked").c_str(), 0, 0), 0);
  fs::permissions(folder_ + "/locked", fs::perms(0755));
  WriteFile(folder_ + "/release", "");

  ProgramResult result = launch.get();

  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(
      result.err.ends_with("Removing uncompressed application...\n"
                           "Orvane Launcher: Unable to remove folder \"" +
                           folder_ + "\"\n" + folder_ + "/locked/file: Permission denied\n"))
      << result.err;
  EXPECT_EQ(ReadFile(folder_ + "/locked/file"), "kept\n");
  EXPECT_TRUE(Lists(ArchiveTree(), "locked/file 644 file kept"));
}

TEST_F(LauncherTest, AFolderInUseIsRefusedToEveryOtherProgram) {
  MakePackage(std::string(kWaitForRelease) + "echo first > first.txt\n");
  fs::copy_file(archive_, start_ + "/copy.ov");
  fs::copy_file(archive_ + "2", start_ + "/copy.ov2");
  auto first = std::async(std::launch::async, [&] { return Launch(archive_); });
  AwaitFile(folder_ + "/started");

  const std::string in_use = "The folder \"" + folder_ +
                             "\" is in use right now by a launch of the package \"" + archive_ +
                             "\".\nWait until the application has ended, then try again.\n";
  struct Case {
    const char* name;
    std::vector<std::string> command;
    std::string message;
  };
  const Case cases[] = {
      {"the same package again",
       {testing::BinDir() + "/ovlaunch", archive_},
       "Orvane Launcher: This package is already running:\n" + archive_ +
           "\nWait until the application has ended, then try again.\n"},
      {"a copy of the package",
       {testing::BinDir() + "/ovlaunch", "copy.ov"},
       "Orvane Launcher: " + in_use},
      {"packing the folder",
       {testing::BinDir() + "/ovpack", folder_, folder_ + "/run app"},
       "ovpack: " + in_use},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramResult result =
        RunProgram(c.command[0], {c.command.begin() + 1, c.command.end()}, {.working_dir = start_});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, c.message);
  }
  WriteFile(folder_ + "/release", "");

  ProgramResult first_result = first.get();
  EXPECT_EQ(first_result.exit_code, 0) << first_result.err;
  EXPECT_EQ(first_result.err, kFullCycle);
  EXPECT_TRUE(Lists(ArchiveTree(), "first.txt 644 file first"));
}

TEST_F(LauncherTest, KilledLauncherLeavesTheFolderLockedUntilItsApplicationEnds) {
  MakePackage(std::string(kWaitForRelease) + "echo run >> runs.txt\ntouch ended\n");
  const std::string pid_file = root_ / "launcher.pid";
  auto killed = std::async(std::launch::async, [&] {
    return RunProgram("/bin/sh",
                      {"-c", "echo $$ > \"$0\"; exec \"$1\" \"$2\"", pid_file,
                       testing::BinDir() + "/ovlaunch", archive_},
                      {.working_dir = start_});
  });
  AwaitFile(folder_ + "/started");
  ASSERT_EQ(kill(std::stoi(ReadFile(pid_file)), SIGKILL), 0);

  // The application still runs: nothing may repack or remove its folder.
  ProgramResult while_running = Launch(archive_);
  EXPECT_EQ(while_running.exit_code, 1);
  EXPECT_TRUE(while_running.err.starts_with("Orvane Launcher: This package is already running"))
      << while_running.err;

  WriteFile(folder_ + "/release", "");
  // Its output streams stay open until the application, which shares them, has ended.
  EXPECT_EQ(killed.get().exit_code, 128 + SIGKILL);
  AwaitFile(folder_ + "/ended");
  ProgramResult next;
  for (int i = 0; i < 200; ++i) {  // until the application has exited and let go of the locks
    next = Launch(archive_);
    if (next.exit_code == 0 || next.err.find("already running") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_FALSE(platform::Exists(folder_));
  EXPECT_TRUE(Lists(ArchiveTree(), "runs.txt 644 file run\nrun\n")) << "both runs' work is kept";
}

TEST_F(LauncherTest, ArchiveChangedWhileTheApplicationRanKeepsTheFolder) {
  // Another program puts a new archive in place while the application runs.
  MakePackage("echo mine > mine.txt\ncp \"" + archive_ + "\" \"" + archive_ + ".new\" && mv \"" +
              archive_ + ".new\" \"" + archive_ + "\"\n");

  ProgramResult result = Launch(archive_);

  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(result.err.ends_with(
      "Orvane Launcher: The archive \"" + archive_ +
      "\" was changed by another program while the application ran.\nThe folder \"" + folder_ +
      "\" is kept as the application left it; launch the package again to pack it.\nProcess "
      "aborted!\n"))
      << result.err;
  EXPECT_EQ(ReadFile(folder_ + "/mine.txt"), "mine\n");
  EXPECT_FALSE(Lists(ArchiveTree(), "mine.txt"));
}

TEST_F(LauncherTest, EditsWhoseTimeWasSetBackArePacked) {
  // Files packed long after they were last written, as an application's usually are.
  for (const char* name : {"/data/settings.ini", "/data/old.txt"}) {
    fs::last_write_time(folder_ + name, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  // Same size, other content, the old modification time put back (as cp -p or rsync -t do).
  MakePackage(
      "printf 'volume=8\\n' > new.tmp\n"
      "touch -r data/settings.ini new.tmp\n"
      "mv new.tmp data/settings.ini\n"
      "printf 'old\\n' > data/old.tmp && printf 'new\\n' > data/old.txt\n"
      "touch -r data/old.tmp data/old.txt && rm data/old.tmp\n");

  ProgramResult result = Launch(archive_);

  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::string tree = ArchiveTree();
  EXPECT_TRUE(Lists(tree, "data/settings.ini 644 file volume=8")) << tree;
  EXPECT_TRUE(Lists(tree, "data/old.txt 644 file new")) << tree;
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
