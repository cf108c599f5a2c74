// The restore steps driven through scripted dialogs, with the real unzip.exe extracting real
// packages (made with Info-ZIP's zip, on Windows with zip.exe) into real temporary folders. Every
// path here holds blanks.
#include "restorer/restore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "menu/package_menu.h"
#include "package/folder_lock.h"
#include "package/package_files.h"
#include "platform/file_lock.h"
#include "platform/filesystem.h"
#include "platform/menu_entries.h"
#include "testsupport/program_test_names.h"
#include "testsupport/recording_interface.h"
#include "testsupport/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace testing::program_test_names;
using testing::ChangeCurrentDirectory;
using testing::DescribeTree;
using testing::kOnWindows;
using testing::SymlinksWork;
using testing::SystemPath;
using ui::MessageIcon;

constexpr char kNotice[] = "box UnOV: See readme.txt for details about this program.";

constexpr char kScriptedTool[] = "the stand-in unzip.exe is a shell script";

// The root of the file system that holds the tests' folders.
const std::string kRoot = kOnWindows ? "C:\\" : "/";

// The time `seconds` ago, in seconds since the epoch.
std::int64_t SecondsAgo(std::int64_t seconds) {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
             .count() -
         seconds;
}

std::string FolderError(const std::string& folder,
                        const std::string& advice = "Make sure the parent directory exists.") {
  return "box Orvane Launcher [error]: Unable to create folder \"" + folder + "\"\n" + advice;
}

// Why the missing file `path` cannot be read: as POSIX systems say it, or on Windows in the
// system's own words, which differ between its versions and Wine.
std::string MissingFileReason(const std::string& path) {
  platform::FileInfo info;
  return kOnWindows ? platform::GetFileInfo(path, &info).reason() : "No such file or directory";
}

// Public, so the tables of cases below can arrange and name things with its paths.
class RestoreTest : public ::testing::Test {
 public:
  RestoreTest()
      : start_(root_ / "start dir"),
        packages_(root_ / "my packages"),
        source_(root_ / "as packed"),
        // Windows takes the home folder from the user's profile, not from HOME.
        home_(kOnWindows ? platform::HomeDirectory() : root_ / "home"),
        folder_(root_ / "apps/My App"),
        archive_(packages_ + "/My App-42.ov"),
        companion_(archive_ + "2") {
    MakeDirs(start_);
    testing::CopyPrograms(start_, {"unzip.exe"});
    MakeDirs(root_ / "apps");
    WriteFile(source_ + "/run app", "#!/bin/sh\necho hello\n", 0755);
    WriteFile(source_ + "/data/settings.ini", "volume=3\n");
    WriteFile(source_ + "/.hidden", "dot\n", 0600);
    MakeDirs(source_ + "/empty");
    if (SymlinksWork(source_)) fs::create_symlink("data/settings.ini", source_ + "/settings link");
    // Packed a day ago, so that a file changed in the folder since is clearly newer.
    for (const auto& entry : fs::recursive_directory_iterator(source_)) {
      if (!entry.is_symlink()) testing::SetFileTime(entry.path().string(), SecondsAgo(86400));
    }
    MakeDirs(packages_);
    auto packed = testing::PackFolder(source_, archive_);
    EXPECT_EQ(packed.exit_code, 0) << packed.err;
    EXPECT_TRUE(WriteCompanionFile(companion_, folder_, folder_ + "/run app").ok());

    if (const char* home = std::getenv("HOME")) previous_home_ = home;
    MakeDirs(home_);
    testing::SetEnvironment("HOME", home_);
    previous_dir_ = fs::current_path();
    fs::current_path(start_);
    ui_.answer = archive_;
  }

  ~RestoreTest() override {
    fs::current_path(previous_dir_);
    if (previous_home_) {
      testing::SetEnvironment("HOME", *previous_home_);
    } else {
      testing::UnsetEnvironment("HOME");
    }
  }

  // Runs the restore and checks that the package came through untouched, whatever the path.
  int Run() {
    std::string package_before = DescribeTree(packages_);
    int exit_code = Restore(SystemPath(start_), ui_);  // as main reads it
    EXPECT_EQ(DescribeTree(packages_), package_before) << "the package changed";
    return exit_code;
  }

  void WriteFirstLine(const std::string& line) { WriteFile(companion_, line + "\r\n"); }

  std::vector<std::string> Restored() {
    return {kNotice, "dialog", "stderr Uncompressing application...\n", "stderr Done.\n",
            "box UnOV: The application was restored into the folder \"" + folder_ +
                "\".\nThe package was left as it was."};
  }

  TempDir root_;
  const std::string start_;
  const std::string packages_;
  const std::string source_;  // the application folder as it was packed
  const std::string home_;    // HOME while the test runs
  const std::string folder_;
  const std::string archive_;
  const std::string companion_;
  fs::path previous_dir_;
  std::optional<std::string> previous_home_;
  testing::RecordingInterface ui_;
};

TEST_F(RestoreTest, RestoresThePackageIntoANewFolder) {
  EXPECT_EQ(Run(), 0);

  EXPECT_EQ(ui_.log, Restored());
  EXPECT_EQ(DescribeTree(folder_), DescribeTree(source_));
  EXPECT_EQ(fs::current_path(), fs::path(start_));
  EXPECT_EQ(ui_.dialog.title, "Select the Orvane you wish to uncompress");
  EXPECT_EQ(ui_.dialog.filter_description, "Orvane Files (*.ov)");
  EXPECT_EQ(ui_.dialog.filter_pattern, "*.ov");
  EXPECT_EQ(ui_.dialog.default_extension, "ov");
  EXPECT_EQ(ui_.dialog.initial_dir, SystemPath(start_));
}

// The application lives in its folder again: the package's menu entry goes, without a word.
TEST_F(RestoreTest, ThePackagesMenuEntryGoes) {
  // Under the test's own home folder whatever the environment says (Windows: the user's menu).
  std::optional<std::string> data_home;
  if (const char* set = std::getenv("XDG_DATA_HOME")) data_home = set;
  testing::UnsetEnvironment("XDG_DATA_HOME");
  platform::MenuEntry entry{.id = MenuEntryId(archive_), .name = "My App", .program = archive_};
  platform::MenuEntry other = entry;
  other.id = MenuEntryId(archive_ + ".other");
  std::string entry_file, other_file;
  ASSERT_TRUE(platform::AddMenuEntry(entry, &entry_file).ok());
  ASSERT_TRUE(platform::AddMenuEntry(other, &other_file).ok());

  EXPECT_EQ(Run(), 0);

  EXPECT_EQ(ui_.log, Restored());
  EXPECT_FALSE(platform::Exists(entry_file));
  EXPECT_TRUE(platform::Exists(other_file));
  bool removed = false;
  EXPECT_TRUE(platform::RemoveMenuEntry(other.id, &removed).ok());
  if (data_home) testing::SetEnvironment("XDG_DATA_HOME", *data_home);
}

// Said before anything else is looked at, and with the file's own name: not a missing companion
// file, nor the extractor's failure.
TEST_F(RestoreTest, FileThatIsNoZipArchiveIsNamedFirst) {
  WriteFile(archive_, "a text file named like a package\n");
  fs::remove(companion_);
  const std::string before = DescribeTree(root_.path());

  EXPECT_EQ(Run(), 1);

  EXPECT_EQ(ui_.log, (std::vector<std::string>{
                         kNotice, "dialog",
                         "box UnOV [error]: The file \"" + archive_ +
                             "\" is not a zip archive, so it is no Orvane package.\nOpen a "
                             "package's archive file: the .ov file that the Builder made, with "
                             "its companion file beside it.\nProcess aborted!"}));
  EXPECT_EQ(DescribeTree(root_.path()), before);
}

// The desktop's Restore action for package files offers the package: the dialog opens at it,
// chosen, for the user to confirm; the start directory stays where the tools are looked for.
TEST_F(RestoreTest, AnOfferedPackageIsChosenInTheDialog) {
  testing::SetEnvironment(kOfferedPackageVariable, SystemPath(archive_));  // as a desktop gives it

  EXPECT_EQ(Run(), 0);
  testing::UnsetEnvironment(kOfferedPackageVariable);

  EXPECT_EQ(ui_.dialog.initial_dir, SystemPath(packages_ + "/"));
  EXPECT_EQ(ui_.dialog.initial_file, "My App-42.ov");
  EXPECT_EQ(ui_.log, Restored());
}

TEST_F(RestoreTest, CancellingTheDialogTouchesNothing) {
  ui_.answer = "";
  std::string before = DescribeTree(root_.path());

  EXPECT_EQ(Run(), 0);

  EXPECT_EQ(ui_.log, (std::vector<std::string>{kNotice, "dialog"}));
  EXPECT_EQ(DescribeTree(root_.path()), before);
}

TEST_F(RestoreTest, ExistingFolderIsFilledAndKeepsFilesNewerThanTheArchive) {
  WriteFile(folder_ + "/data/settings.ini", "volume=9\n");  // changed after packing
  WriteFile(folder_ + "/run app", "stale\n", 0755);
  testing::SetFileTime(folder_ + "/run app", SecondsAgo(3650 * 86400));
  WriteFile(folder_ + "/notes.txt", "mine\n");

  EXPECT_EQ(Run(), 0);

  EXPECT_EQ(ui_.log, Restored());
  EXPECT_EQ(ReadFile(folder_ + "/data/settings.ini"), "volume=9\n");
  EXPECT_EQ(ReadFile(folder_ + "/run app"), "#!/bin/sh\necho hello\n");
  EXPECT_EQ(ReadFile(folder_ + "/notes.txt"), "mine\n");
}

TEST_F(RestoreTest, CompanionFileLayoutsThatRestoreNormally) {
  const std::vector<std::string> layouts = {
      folder_ + "\r\n",                            // one line: no application executable
      folder_ + "\n" + folder_ + "/run app\n",     // LF line ends
      folder_,                                     // no line end at all
      folder_ + "\r\n" + folder_ + "/run app\r\n"  // as the Builder writes it
  };
  for (const std::string& layout : layouts) {
    SCOPED_TRACE(layout);
    fs::remove_all(folder_);
    fs::current_path(start_);
    ui_.log.clear();
    WriteFile(companion_, layout);

    EXPECT_EQ(Run(), 0);

    EXPECT_EQ(ui_.log, Restored());
    EXPECT_EQ(DescribeTree(folder_), DescribeTree(source_));
  }
}

// Windows starts no program in a folder whose path is longer than 258 characters, and Wine
// starts it in the Windows folder instead: there the extraction is refused before it starts.
TEST_F(RestoreTest, FirstLineLongerThan255CharactersIsReadWhole) {
  std::string parent = root_ / ("apps/" + std::string(150, 'p'));
  std::string long_folder = parent + "/" + std::string(120, 'f');
  ASSERT_GT(long_folder.size(), 258u);
  MakeDirs(parent);
  WriteFirstLine(long_folder);

  if (kOnWindows) {
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(ui_.log.back().find("is longer than Windows allows"), std::string::npos)
        << ui_.log.back();
    std::vector<std::string> extracted;
    EXPECT_TRUE(platform::ListFolderNames(long_folder, &extracted).ok());
    EXPECT_TRUE(extracted.empty()) << "nothing is extracted";
    return;
  }
  EXPECT_EQ(Run(), 0);

  EXPECT_EQ(DescribeTree(long_folder), DescribeTree(source_));
  EXPECT_EQ(std::distance(fs::directory_iterator(parent), {}), 1) << "only the whole path is made";
}

TEST_F(RestoreTest, ExtractorComesFromTheStartDirectoryAfterBrowsingElsewhere) {
  std::string elsewhere = root_ / "browsed to";
  WriteFile(elsewhere + "/unzip.exe", "#!/bin/sh\ntouch '" + elsewhere + "/unzip.exe.ran'\n", 0755);
  ui_.while_choosing = [&] { EXPECT_TRUE(ChangeCurrentDirectory(elsewhere)); };

  EXPECT_EQ(Run(), 0);

  EXPECT_EQ(ui_.dialog.initial_dir, SystemPath(start_));
  EXPECT_EQ(DescribeTree(folder_), DescribeTree(source_));
  EXPECT_FALSE(platform::Exists(elsewhere + "/unzip.exe.ran"));
}

// Each way the application folder can be unusable: the box, exit code 1, and nothing on disk
// created or changed (so the extractor never ran).
struct UnusableFolder {
  const char* name;
  std::function<void(RestoreTest&)> arrange;  // on top of the fixture's package
  std::function<std::string(RestoreTest&)> box;
  bool needs_links = false;
};

void PrintTo(const UnusableFolder& c, std::ostream* out) { *out << c.name; }

class UnusableFolderTest : public RestoreTest,
                           public ::testing::WithParamInterface<UnusableFolder> {};

std::string CannotBeUsed(const std::string& folder, const std::string& reason) {
  return "box Orvane Launcher [error]: The package names the folder \"" + folder +
         "\", which cannot be used:\n" + reason + ".\nProcess aborted!";
}

TEST_P(UnusableFolderTest, IsReportedAndNothingIsTouched) {
  if (GetParam().needs_links && !SymlinksWork(root_.path())) {
    GTEST_SKIP() << "this system makes no symbolic links";
  }
  GetParam().arrange(*this);
  std::string before = DescribeTree(root_.path());

  EXPECT_EQ(Run(), 1);

  EXPECT_EQ(ui_.log, (std::vector<std::string>{kNotice, "dialog", GetParam().box(*this)}));
  EXPECT_EQ(DescribeTree(root_.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Restore, UnusableFolderTest,
    ::testing::Values(
        UnusableFolder{"CompanionMissing", [](RestoreTest& t) { fs::remove(t.companion_); },
                       [](RestoreTest& t) {
                         return "box UnOV [error]: Unable to read the package's companion file \"" +
                                t.companion_ + "\":\n" + MissingFileReason(t.companion_) +
                                ".\nA package is two files side "
                                "by side: the archive file and its companion file, whose name is "
                                "the archive's with \"2\" appended.\nProcess aborted!";
                       }},
        UnusableFolder{"FirstLineEmpty", [](RestoreTest& t) { t.WriteFirstLine(""); },
                       [](RestoreTest& t) {
                         return "box UnOV [error]: The package's companion file \"" + t.companion_ +
                                "\" names no application folder.\nProcess aborted!";
                       }},
        UnusableFolder{"ParentMissing",
                       [](RestoreTest& t) { t.WriteFirstLine(t.root_.path() + "/gone/My App"); },
                       [](RestoreTest& t) { return FolderError(t.root_.path() + "/gone/My App"); }},
        UnusableFolder{
            "PlainFile",
            [](RestoreTest& t) { WriteFile(t.root_.path() + "/apps/My App", "a file\n"); },
            [](RestoreTest& t) {
              return FolderError(t.root_.path() + "/apps/My App",
                                 "Something that is not a folder has that name: a file.");
            }},
        UnusableFolder{
            "SymbolicLink",
            [](RestoreTest& t) {
              fs::create_symlink(t.root_.path() + "/nowhere", t.root_.path() + "/apps/My App");
            },
            [](RestoreTest& t) {
              return FolderError(t.root_.path() + "/apps/My App",
                                 "Something that is not a folder has that name: a symbolic link.");
            },
            /*needs_links=*/true},
        UnusableFolder{"Relative", [](RestoreTest& t) { t.WriteFirstLine("apps/My App"); },
                       [](RestoreTest&) {
                         return CannotBeUsed("apps/My App",
                                             "the application folder must be an absolute path");
                       }},
        UnusableFolder{
            "Root", [](RestoreTest& t) { t.WriteFirstLine(kRoot); },
            [](RestoreTest&) { return CannotBeUsed(kRoot, "it is the root of the file system"); }},
        UnusableFolder{"HomeFolder", [](RestoreTest& t) { t.WriteFirstLine(t.home_); },
                       [](RestoreTest& t) {
                         return CannotBeUsed(t.home_, "it is your home folder or holds it");
                       }},
        UnusableFolder{"HoldsThePackage", [](RestoreTest& t) { t.WriteFirstLine(t.packages_); },
                       [](RestoreTest& t) {
                         return CannotBeUsed(t.packages_,
                                             "it holds the package's archive file " + t.archive_);
                       }},
        UnusableFolder{"HoldsTheStartDirectory", [](RestoreTest& t) { t.WriteFirstLine(t.start_); },
                       [](RestoreTest& t) {
                         return CannotBeUsed(t.start_,
                                             "it holds the directory UnOV was started from " +
                                                 SystemPath(t.start_));
                       }}),
    [](const ::testing::TestParamInfo<UnusableFolder>& info) { return info.param.name; });

// The sound ends for an extractor that is missing, cannot start or fails: an error box and exit
// code 1 instead of "Done.", with the folder left as the extraction left it.
struct ExtractorFault {
  const char* name;
  std::function<void(const std::string& start, const std::string& archive)> arrange;
  std::function<std::string(const std::string& start)> box;
  bool needs_execute_permission = false;
};

void PrintTo(const ExtractorFault& c, std::ostream* out) { *out << c.name; }

class ExtractorFaultTest : public RestoreTest,
                           public ::testing::WithParamInterface<ExtractorFault> {};

TEST_P(ExtractorFaultTest, IsReportedWithExitCode1) {
  if (GetParam().needs_execute_permission && kOnWindows) {
    GTEST_SKIP() << "Windows runs a file without an execute permission";
  }
  GetParam().arrange(start_, archive_);

  EXPECT_EQ(Run(), 1);

  ASSERT_EQ(ui_.log.size(), 4u);
  EXPECT_EQ(ui_.log[0], kNotice);
  EXPECT_EQ(ui_.log[2], "stderr Uncompressing application...\n");
  // The tool's status and last line of error output, where it ran, follow the message's start.
  EXPECT_TRUE(ui_.log[3].starts_with("box UnOV [error]: " + GetParam().box(start_))) << ui_.log[3];
  EXPECT_TRUE(fs::is_directory(folder_));
}

std::string NotFound(const std::string& start, const std::string& passed_over = "") {
  return testing::ToolNotFoundText("Decompression program unzip.exe not found.", SystemPath(start),
                                   testing::TestProgramFolder(), passed_over);
}
std::string Failed(const std::string& start) {
  return "Decompression did not complete successfully!\n\"" + SystemPath(start + "/unzip.exe") +
         "\" ended with exit status ";
}

INSTANTIATE_TEST_SUITE_P(
    Restore, ExtractorFaultTest,
    ::testing::Values(ExtractorFault{"Missing",
                                     [](auto& start, auto&) { fs::remove(start + "/unzip.exe"); },
                                     [](auto& start) { return NotFound(start); }},
                      ExtractorFault{"NotExecutable",
                                     [](auto& start, auto&) {
                                       fs::permissions(start + "/unzip.exe", fs::perms(0644));
                                     },
                                     [](auto& start) {
                                       return NotFound(start, "\nPassed over " + start +
                                                                  "/unzip.exe: not executable.");
                                     },
                                     /*needs_execute_permission=*/true},
                      ExtractorFault{"DamagedArchive",
                                     [](auto&, auto& archive) {
                                       std::string bytes = ReadFile(archive);
                                       WriteFile(archive, bytes.substr(0, bytes.size() / 2));
                                     },
                                     Failed}),
    [](const ::testing::TestParamInfo<ExtractorFault>& info) { return info.param.name; });

TEST_F(RestoreTest, PackageBeingLaunchedIsNotRestored) {
  platform::FileLock launch;  // what a running launch of this package holds
  ASSERT_TRUE(platform::FileLock::TryAcquire(companion_, &launch).ok());

  EXPECT_EQ(Run(), 1);

  EXPECT_EQ(ui_.log.back(), "box UnOV [error]: This package is already running:\n" + archive_ +
                                "\nWait until the application has ended, then try again.");
  EXPECT_FALSE(platform::Exists(folder_));
}

TEST_F(RestoreTest, FolderInUseByAnotherPackageIsNotRestoredInto) {
  FolderLock launch;  // what a launch of another package naming this folder holds
  std::string holder;
  ASSERT_TRUE(FolderLock::Acquire(folder_, &launch, &holder).ok());
  ASSERT_TRUE(launch.Record(root_ / "other.ov", FolderState::kUnpacked).ok());

  EXPECT_EQ(Run(), 1);

  EXPECT_EQ(ui_.log.back(), "box UnOV [error]: The folder \"" + folder_ +
                                "\" is in use right now by a launch of the package \"" +
                                root_ / "other.ov" +
                                "\".\nWait until the application has ended, then try again.");
  EXPECT_FALSE(platform::Exists(folder_));
}

TEST_F(RestoreTest, LaunchIsKeptOutWhileTheRestoreRuns) {
  if (kOnWindows) GTEST_SKIP() << kScriptedTool;
  // unzip.exe looks at the lock a launch would take, then extracts.
  fs::rename(start_ + "/unzip.exe", start_ + "/real unzip");
  WriteFile(start_ + "/unzip.exe",
            "#!/bin/sh\n"
            "if flock -n \"" +
                companion_ + "\" true; then echo free; else echo held; fi > \"" +
                root_ / "lock state" +
                "\"\n"
                "exec \"" +
                start_ + "/real unzip\" \"$@\"\n",
            0755);

  EXPECT_EQ(Run(), 0);

  EXPECT_EQ(ReadFile(root_ / "lock state"), "held\n");
  EXPECT_EQ(DescribeTree(folder_), DescribeTree(source_));
}

}  // namespace
}  // namespace orvane
