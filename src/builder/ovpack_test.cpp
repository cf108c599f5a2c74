// Package creation run for real through ovpack: application folders in temporary folders, the
// real zip.exe in the start directory, and each outcome checked on disk (what the archive holds,
// the companion file's bytes, whether the folder is gone or untouched). Paths hold blanks.
// ovpack runs from a folder of its own without tools, so that the start directory is the only
// place that holds zip.exe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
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
using testing::ExtractedTree;
using testing::kOnWindows;
using testing::SystemPath;

constexpr char kPackerFailed[] = "ovpack: Compression did not complete successfully!\n";
constexpr char kNotCreated[] = "No package was created, and the folder was not removed.\n";

std::string SuccessMessage(const std::string& archive) {
  return "ovpack: Successfully created:\n1. " + archive + "\n2. " + archive +
         "2\n\nNote: Both files are required for operation.\n";
}

// Why `folder` cannot be entered: `posix_text`, or on Windows the system's own words, which differ
// between its versions and Wine.
std::string SystemReason(const std::string& folder, const std::string& posix_text) {
  return kOnWindows ? platform::CheckCanEnter(folder).reason() : posix_text;
}

class OvpackTest : public ::testing::Test {
 protected:
  OvpackTest()
      : start_(root_ / "start dir"),
        home_(home_dir_.path()),
        folder_(root_ / "apps/My App"),
        // A batch file on Windows, as Windows starts any program.
        executable_(folder_ + (kOnWindows ? "/bin/run app.bat" : "/bin/run app")),
        programs_(root_ / "programs") {
    MakeDirs(start_);
    testing::CopyPrograms(start_, {"zip.exe"});
    MakeDirs(programs_);
    testing::CopyPrograms(programs_, {testing::ProgramFileName("ovpack")});
    WriteFile(executable_, "#!/bin/sh\necho hello\n", 0755);
    WriteFile(folder_ + "/bin/table.dat", "1 2 3\n", 0755);
    WriteFile(folder_ + "/data/settings.ini", "volume=3\n");
    WriteFile(folder_ + "/.hidden", "dot file\n", 0600);
    WriteFile(folder_ + "/README", "no extension\n");
    MakeDirs(folder_ + "/empty");
    if (testing::SymlinksWork(folder_)) {
      fs::create_symlink("data/settings.ini", folder_ + "/settings link");
    }
    original_tree_ = DescribeTree(folder_);
  }

  // Runs ovpack; its messages with Windows line ends read as Unix ones.
  ProgramResult Ovpack(const std::vector<std::string>& arguments) {
    ProgramResult result = RunProgram(programs_ + "/" + testing::ProgramFileName("ovpack"),
                                      arguments, {.working_dir = start_, .env = {{"HOME", home_}}});
    result.err = testing::TextOutput(result.err);
    result.out = testing::TextOutput(result.out);
    return result;
  }

  // What the creation left in the start directory, zip.exe aside.
  std::vector<std::string> NewFilesInStart() {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(start_)) {
      std::u8string utf8 = entry.path().filename().u8string();
      std::string name(utf8.begin(), utf8.end());
      if (name != "zip.exe") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The one archive in the start directory, as a full path, as the programs name it.
  std::string ArchiveInStart() {
    for (const std::string& name : NewFilesInStart()) {
      if (name.ends_with(".ov")) return SystemPath(start_ + "/" + name);
    }
    ADD_FAILURE() << "no archive in the start directory";
    return "";
  }

  TempDir root_;
  TempDir home_dir_;  // apart from root_, which a case packs whole
  const std::string start_;
  const std::string home_;
  const std::string folder_;
  const std::string executable_;
  const std::string programs_;
  std::string original_tree_;
};

TEST_F(OvpackTest, PacksTheFolderWritesTheCompanionAndRemovesTheFolder) {
  std::int64_t before = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  ProgramResult result = Ovpack({folder_, executable_});

  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::string archive = ArchiveInStart();
  EXPECT_EQ(result.err, SuccessMessage(archive));
  EXPECT_EQ(result.out, "");
  // Named after the folder and the time of packing.
  std::string prefix = SystemPath(start_ + "/") + FlattenFolderName(SystemPath(folder_)) + "-";
  ASSERT_TRUE(archive.starts_with(prefix)) << archive;
  // ls, rm and xdg-mime would take a name that begins with '-' for an option.
  EXPECT_NE(fs::path(archive).filename().string().front(), '-') << archive;
  std::int64_t seconds = std::stoll(archive.substr(prefix.size()));
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, before + 60);

  EXPECT_EQ(NewFilesInStart(),
            (std::vector<std::string>{fs::path(archive).filename().string(),
                                      fs::path(archive).filename().string() + "2"}));
  // Made absolute in the system's own form (on Windows with '\\').
  EXPECT_EQ(ReadFile(archive + "2"), SystemPath(folder_ + "\r\n" + executable_ + "\r\n"));
  EXPECT_EQ(ExtractedTree(archive), original_tree_);
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder_)));
  EXPECT_TRUE(fs::exists(root_ / "apps"));  // only the folder itself goes
}

TEST_F(OvpackTest, RelativePathsAreTakenFromTheStartDirectory) {
  MakeDirs(start_ + "/tool");
  // A script that both systems start: a "#!" line, and a name Windows starts.
  WriteFile(start_ + "/tool/run.bat", "#!/bin/sh\n", 0755);

  ProgramResult result = Ovpack({"./tool/", "tool/../tool/run.bat"});

  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::string archive = ArchiveInStart();
  EXPECT_TRUE(archive.starts_with(
      SystemPath(start_ + "/" + FlattenFolderName(SystemPath(start_ + "/tool")) + "-")));
  EXPECT_EQ(ReadFile(archive + "2"),
            SystemPath(start_ + "/tool\r\n" + start_ + "/tool/run.bat\r\n"));
  EXPECT_FALSE(fs::exists(start_ + "/tool"));
}

// The package made here runs with ovlaunch (the application runs in its folder), and what the
// application changes there is in the archive afterwards.
TEST_F(OvpackTest, PackageRunsWithTheLauncher) {
  testing::CopyPrograms(start_, {"unzip.exe"});
  WriteFile(executable_,
            kOnWindows ? "@echo off\r\necho played>> data\\settings.ini\r\n"
                       : "#!/bin/sh\necho played >> data/settings.ini\n",
            0755);
  ASSERT_EQ(Ovpack({folder_, executable_}).exit_code, 0);
  std::string archive = ArchiveInStart();

  ProgramResult launch = RunProgram(testing::BinDir() + "/" + testing::ProgramFileName("ovlaunch"),
                                    {archive}, {.working_dir = start_});

  ASSERT_EQ(launch.exit_code, 0) << launch.err;
  EXPECT_FALSE(fs::exists(folder_));
  TempDir out;
  ASSERT_EQ(RunProgram(start_ + "/unzip.exe", {archive}, {.working_dir = out.path()}).exit_code, 0);
  EXPECT_EQ(testing::TextOutput(ReadFile(out / "data/settings.ini")), "volume=3\nplayed\n");
}

// Every way a creation is refused or fails before the folder could be removed: the message,
// what is left in the start directory, and the folder untouched.
TEST_F(OvpackTest, RefusalsAndFailuresLeaveTheFolderUntouched) {
  const std::string sibling = root_ / "apps/My App Maker";
  WriteFile(sibling + "/maker", "#!/bin/sh\n", 0755);
  const std::string a_file = root_ / "apps/notes.txt";
  WriteFile(a_file, "not a folder\n");
  const std::string aborted = "\n";  // a message box's "Process aborted!" is left out
  const std::string not_startable =
      "\nNothing was packed: choose the program that starts the "
      "application, then try again.\n";

  enum class Leaves { kNothing, kArchive };
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::vector<std::string> arguments;
    std::string message;
    Leaves leaves;
    bool posix_only = false;  // POSIX paths and HOME, or a packer that is a shell script
  };
  const Case cases[] = {
      {"executable in a sibling whose name begins like the folder's",
       [] {},
       {folder_, sibling + "/maker"},
       "ovpack: " + sibling + "/maker: not inside the application folder " + folder_ + "\n",
       Leaves::kNothing},
      {"executable outside the folder",
       [] {},
       {folder_, a_file},
       "ovpack: " + a_file + ": not inside the application folder " + folder_ + "\n",
       Leaves::kNothing},
      {"executable is a data file",
       [] {},
       {folder_, folder_ + "/data/settings.ini"},
       "ovpack: The file \"" + folder_ + "/data/settings.ini\" cannot start the application:\n" +
           (kOnWindows ? "is not a program: Windows starts .exe, .com, .bat and .cmd files"
                       : "has no execute permission") +
           "." + not_startable,
       Leaves::kNothing},
      {"executable may be run but holds only data",
       [] {},
       {folder_, folder_ + "/bin/table.dat"},
       "ovpack: The file \"" + folder_ + "/bin/table.dat\" cannot start the application:\n" +
           "is neither a program nor a script: it begins neither as an ELF program nor with "
           "\"#!\"." +
           not_startable,
       Leaves::kNothing,
       /*posix_only=*/true},
      {"folder is the root",
       [] {},
       {"/", "/bin/sh"},
       "ovpack: The folder \"/\" cannot be compressed and removed:\nit is the root of the file "
       "system." +
           aborted,
       Leaves::kNothing,
       /*posix_only=*/true},
      {"folder is the home folder",
       [&] { WriteFile(home_ + "/run", "#!/bin/sh\n", 0755); },
       {home_, home_ + "/run"},
       "ovpack: The folder \"" + home_ +
           "\" cannot be compressed and removed:\nit is your home folder or holds it." + aborted,
       Leaves::kNothing,
       /*posix_only=*/true},  // Windows takes the home folder from the profile, not from HOME
      {"folder holds the start directory",
       [] {},
       {root_.path(), executable_},
       "ovpack: The folder \"" + root_.path() +
           "\" cannot be compressed and removed:\nit holds the start directory " + start_ + "." +
           aborted,
       Leaves::kNothing},
      {"no packer in the start directory",
       [&] { fs::remove(start_ + "/zip.exe"); },
       {folder_, executable_},
       "ovpack: " +
           testing::WithoutAborted(testing::ToolNotFoundText(
               "Compression program zip.exe not found.", start_, programs_)) +
           "\n",
       Leaves::kNothing},
      {"a folder in the packer's place",
       [&] {
         fs::remove(start_ + "/zip.exe");
         MakeDirs(start_ + "/zip.exe");
       },
       {folder_, executable_},
       "ovpack: " +
           testing::WithoutAborted(testing::ToolNotFoundText(
               "Compression program zip.exe not found.", start_, programs_,
               "\nPassed over " + start_ + "/zip.exe: not a file.")) +
           "\n",
       Leaves::kNothing},
      {"folder does not exist",
       [] {},
       {root_ / "apps/Gone", root_ / "apps/Gone/run"},
       "ovpack: Unable to enter the folder \"" + root_ / "apps/Gone" + "\":\n" +
           SystemReason(root_ / "apps/Gone", "No such file or directory") + aborted,
       Leaves::kNothing},
      {"folder is a file",
       [] {},
       {a_file, a_file + "/run"},
       "ovpack: Unable to enter the folder \"" + a_file + "\":\n" +
           SystemReason(a_file, "Not a directory") + aborted,
       Leaves::kNothing},
      {"executable missing",
       [] {},
       {folder_, folder_ + "/bin/gone"},
       "ovpack: The executable file \"" + folder_ + "/bin/gone\" was not found." + aborted,
       Leaves::kNothing},
      {"packer's interpreter missing",
       [&] { WriteFile(start_ + "/zip.exe", "#!/no/such/interpreter\n", 0755); },
       {folder_, executable_},
       std::string(kPackerFailed) + "zip.exe could not be started: No such file or directory.\n" +
           kNotCreated,
       Leaves::kNothing,
       /*posix_only=*/true},
      // A packer that reports an error may have left files out of the archive it made; that
      // archive is no package, and another program's by now for all ovpack knows.
      {"packer fails but leaves an archive",
       [&] { WriteFile(start_ + "/zip.exe", "#!/bin/sh\necho partial > \"$2\"\nexit 12\n", 0755); },
       {folder_, executable_},
       std::string(kPackerFailed) + kNotCreated,
       Leaves::kArchive,
       /*posix_only=*/true},
  };

  for (const Case& c : cases) {
    if (c.posix_only && kOnWindows) continue;
    SCOPED_TRACE(c.name);
    for (const std::string& name : NewFilesInStart()) fs::remove_all(start_ + "/" + name);
    fs::remove_all(start_ + "/zip.exe");
    testing::CopyPrograms(start_, {"zip.exe"});
    c.arrange();

    ProgramResult result = Ovpack(c.arguments);

    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, SystemPath(c.message));  // paths as the system writes them
    std::vector<std::string> left = NewFilesInStart();
    switch (c.leaves) {
      case Leaves::kNothing:
        EXPECT_EQ(left, std::vector<std::string>{});
        break;
      case Leaves::kArchive:
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(left[0].ends_with(".ov"));
        break;
    }
    EXPECT_EQ(DescribeTree(folder_), original_tree_);
  }
}

// A file the packer cannot read: the real zip.exe fails, and the folder stays whole.
TEST_F(OvpackTest, FolderWithAnUnreadableFileIsKept) {
  if (kOnWindows) GTEST_SKIP() << "Windows keeps no permission to read in a file's mode";
  if (testing::RunningAsRoot()) GTEST_SKIP() << "root reads every file";
  WriteFile(folder_ + "/data/secret", "secret\n", 0000);
  std::string tree = DescribeTree(folder_ + "/bin");

  ProgramResult result = Ovpack({folder_, executable_});

  EXPECT_EQ(result.exit_code, 1);
  // zip.exe's own reason comes between the two.
  EXPECT_TRUE(result.err.starts_with(kPackerFailed)) << result.err;
  EXPECT_NE(result.err.find("data/secret"), std::string::npos) << result.err;
  EXPECT_TRUE(result.err.ends_with(kNotCreated)) << result.err;
  EXPECT_EQ(DescribeTree(folder_ + "/bin"), tree);
  EXPECT_TRUE(fs::exists(folder_ + "/data/secret"));
}

// Another package's archive or companion file has the name this package would get, in whatever
// second it is made: that package is neither updated nor overwritten, and nothing is left. On
// Windows a folder whose name differs only in letter case gets that name too.
TEST_F(OvpackTest, PackageNameTakenByAnotherIsRefused) {
  std::string shouted = folder_;
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    std::string other_folder;  // whose package has the name
    bool archive_taken;        // or its companion file
  };
  const Case cases[] = {
      {"archive", folder_, true},
      {"companion file", folder_, false},
      {"archive of the folder in capitals", shouted, true},
  };
  for (const Case& c : cases) {
    if (c.other_folder != folder_ && !kOnWindows) continue;  // another name here
    SCOPED_TRACE(c.name);
    std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    for (std::int64_t seconds = now - 1; seconds <= now + 60; ++seconds) {
      std::string archive = MakeArchivePath(start_, c.other_folder, seconds);
      WriteFile(c.archive_taken ? archive : MakeCompanionPath(archive), "another package's\n");
    }
    const std::string before = DescribeTree(start_);

    ProgramResult result = Ovpack({folder_, executable_});

    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.err.starts_with("ovpack: Another package has the name of this one: \"" +
                                       SystemPath(start_)))
        << result.err;
    EXPECT_TRUE(result.err.ends_with("\" was not removed. Try again in a second.\n")) << result.err;
    EXPECT_EQ(DescribeTree(start_), before);
    EXPECT_EQ(DescribeTree(folder_), original_tree_);
    for (const std::string& name : NewFilesInStart()) fs::remove(start_ + "/" + name);
  }
}

// A folder that is a symbolic link is neither packed nor removed (nor followed): it is refused
// before anything is written.
TEST_F(OvpackTest, FolderThatIsALinkIsRefusedBeforePacking) {
  if (!testing::SymlinksWork(root_.path())) GTEST_SKIP() << "this system makes no symbolic links";
  const std::string link = root_ / "apps/Linked App";
  fs::create_directory_symlink(folder_, link);
  const std::string start_before = DescribeTree(start_);

  ProgramResult result = Ovpack({link, link + "/bin/run app"});

  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "ovpack: Unable to enter the folder \"" + link + "\":\n" +
                            "is a symbolic link, not a folder\n");
  EXPECT_EQ(DescribeTree(start_), start_before) << "a package file was made";
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(DescribeTree(folder_), original_tree_);
}

TEST_F(OvpackTest, CommandLine) {
  ProgramResult help = Ovpack({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(help.out.starts_with("usage: ovpack <folder> <executable>\n")) << help.out;

  for (const auto& arguments :
       std::vector<std::vector<std::string>>{{}, {folder_}, {"a", "b", "c"}}) {
    ProgramResult wrong = Ovpack(arguments);
    EXPECT_EQ(wrong.exit_code, 1);
    EXPECT_EQ(wrong.err, "usage: ovpack <folder> <executable>\n");
  }
  for (const auto& arguments :
       std::vector<std::vector<std::string>>{{"", ""}, {folder_, ""}, {"", executable_}}) {
    ProgramResult empty = Ovpack(arguments);
    EXPECT_EQ(empty.exit_code, 1);
    EXPECT_EQ(empty.err,
              "ovpack: an empty argument names no folder or program\n"
              "usage: ovpack <folder> <executable>\n");
  }
  EXPECT_EQ(DescribeTree(folder_), original_tree_);
}

}  // namespace
}  // namespace orvane
