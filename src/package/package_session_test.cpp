// The session's decisions, step by step, in this process: what is on disk before a step, what
// the step answers and what it leaves. The real zip.exe and unzip.exe do the packing; the user
// interface is a recording fake.
#include "package/package_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "package/folder_lock.h"
#include "package/messages.h"
#include "package/package_files.h"
#include "platform/file_lock.h"
#include "platform/filesystem.h"
#include "testsupport/recording_interface.h"
#include "testsupport/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::DescribeTree;
using testing::kOnWindows;
using testing::MakeDirs;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The application: a batch file on Windows, as Windows starts any program; else a shell script.
const std::string kApplication = kOnWindows ? "run.bat" : "run";

// A package made with Info-ZIP's zip where it runs beside the tests, on Windows with zip.exe.
// Public, so the table of cases below can arrange and name things with its paths.
class PackageSessionTest : public ::testing::Test {
 public:
  // SetUp copies zip.exe and unzip.exe into the start directory and gives the source folder an
  // application and a settings file. It packs that folder into the archive and then writes the
  // companion file, so every test begins with a complete package and no folder under apps.
  void SetUp() override {
    MakeDirs(start_);
    MakeDirs(root_ / "apps");
    testing::CopyPrograms(start_, {"zip.exe", "unzip.exe"});
    WriteFile(source_ + "/" + kApplication,
              kOnWindows ? "@echo off\r\nexit 0\r\n" : "#!/bin/sh\nexit 0\n", 0755);
    WriteFile(source_ + "/data/settings.ini", "volume=3\n");
    auto packed = testing::PackFolder(source_, archive_);
    EXPECT_EQ(packed.exit_code, 0) << packed.err;
    WriteCompanion();
  }

  // The companion file's name is the archive's path with "2" appended. It names the folder under
  // apps and the application inside it, and the Open cases call this again to undo whatever their
  // arrangement changed.
  void WriteCompanion() {
    EXPECT_TRUE(WriteCompanionFile(archive_ + "2", folder_, folder_ + "/" + kApplication).ok());
  }

  // Opens and unpacks the package as `use` says; the result of the first step that fails.
  StepResult OpenAndUnpack(PackageSession& session, FolderUse use) {
    // Unpack runs only when Open succeeded; otherwise Open's own result is what the caller sees.
    StepResult result = session.Open(archive_);
    return result.ok() ? session.Unpack(use) : result;
  }

  // The record sits beside the folder in apps, named after it with a leading dot, so for "My App"
  // it is "apps/.My App.ovlock".
  std::string LockFile() const { return root_ / "apps/.My App.ovlock"; }
  std::string UsersFile() const { return folder_ + "/letter.txt"; }

  // Leaves the user's file in the folder and the record of a launch of `archive` beside it.
  void LeaveLaunchOf(const std::string& archive) {
    // The user's file is written first so the case can later prove it survived. The record is one
    // line: the archive path as given, then a newline.
    WriteFile(UsersFile(), "mine");
    WriteFile(LockFile(), archive + "\n");
  }

  // root_ is declared before the paths because members are initialized in declaration order, and
  // every path below is built from root_.
  TempDir root_;
  const std::string start_ = root_ / "start";
  const std::string source_ = root_ / "as packed";
  const std::string archive_ = root_ / "My App-42.ov";
  const std::string folder_ = root_ / "apps/My App";
  testing::RecordingInterface ui_;
};

// What Open and Unpack decide about a folder that is already there, for a launch and a restore.
struct ExistingFolder {
  const char* name;
  std::function<void(PackageSessionTest&)> arrange;
  FolderUse use;
  // A function of the fixture, because the expected text needs the fixture's paths, which exist
  // only once a test object does.
  std::function<std::string(PackageSessionTest&)> text;  // of the result; empty: it went well
  bool about_folder = false;  // shown under the launcher's caption by the restorer
  // Cases that need a symbolic link are skipped where the temporary directory cannot hold one.
  bool needs_links = false;
};

// Lets googletest print a failing case by its name instead of its raw bytes.
void PrintTo(const ExistingFolder& c, std::ostream* out) { *out << c.name; }

class ExistingFolderTest : public PackageSessionTest,
                           public ::testing::WithParamInterface<ExistingFolder> {};

// Arranges the folder, notes whether the user's file is there, and snapshots apps unless the
// folder is a real directory. It then opens and unpacks, compares the result text, and checks that
// neither the user's file nor a link or file in the folder's place was changed.
TEST_P(ExistingFolderTest, IsUsedOnlyWhenNothingOfTheUsersCanBeLost) {
  if (GetParam().needs_links && !testing::SymlinksWork(root_.path())) {
    GTEST_SKIP() << "this system makes no symbolic links";
  }
  GetParam().arrange(*this);
  const bool users_file_there = platform::Exists(UsersFile());
  // symlink_status does not follow a link. A link to a directory therefore counts as not a
  // directory, and the tree of apps is recorded for it just as for a plain file.
  const std::string link_or_file_before =
      fs::is_directory(fs::symlink_status(folder_)) ? "" : DescribeTree(root_ / "apps");
  {
    // The session lives only in this block, so its locks and its hold on the folder end before the
    // files are checked afterwards.
    PackageSession session(start_, "test", ui_);
    StepResult result = OpenAndUnpack(session, GetParam().use);

    EXPECT_EQ(result.text, GetParam().text(*this));
    EXPECT_EQ(result.about_folder, GetParam().about_folder);
    if (result.ok()) {
      // On success, the settings file with its packed contents shows the archive really was
      // extracted into the folder.
      EXPECT_EQ(ReadFile(folder_ + "/data/settings.ini"), "volume=3\n");
    }
  }
  if (users_file_there) {
    EXPECT_EQ(ReadFile(UsersFile()), "mine");
  }
  if (!link_or_file_before.empty()) {
    EXPECT_EQ(DescribeTree(root_ / "apps"), link_or_file_before);
  }
}

// An empty expected text means the step went well, since StepResult::ok is true exactly when its
// text is empty.
std::string WentWell(PackageSessionTest&) { return ""; }

// Absent folders unpack for both uses. The user's own folder is refused to a launch with no
// recorded archive but used by a restore. A record naming another archive is refused, while one
// naming this archive is taken back. A link or a file in the folder's place is refused as already
// existing.
INSTANTIATE_TEST_SUITE_P(
    PackageSession, ExistingFolderTest,
    ::testing::Values(
        ExistingFolder{"AbsentLaunch", [](auto&) {}, FolderUse::kLaunch, WentWell},
        ExistingFolder{"AbsentRestore", [](auto&) {}, FolderUse::kRestore, WentWell},
        ExistingFolder{"TheUsersLaunch", [](auto& t) { WriteFile(t.UsersFile(), "mine"); },
                       FolderUse::kLaunch,
                       [](auto& t) { return messages::FolderNotLeftByThisPackage(t.folder_, ""); }},
        ExistingFolder{"TheUsersRestore", [](auto& t) { WriteFile(t.UsersFile(), "mine"); },
                       FolderUse::kRestore, WentWell},
        ExistingFolder{"LeftByAnotherPackagesLaunch",
                       [](auto& t) { t.LeaveLaunchOf(t.root_ / "Other-7.ov"); }, FolderUse::kLaunch,
                       [](auto& t) {
                         // The refusal names the archive that the record holds, so the user learns
                         // which package left the folder.
                         return messages::FolderNotLeftByThisPackage(t.folder_,
                                                                     t.root_ / "Other-7.ov");
                       }},
        ExistingFolder{"LeftByThisPackagesLaunch",
                       [](auto& t) {
                         // Recorded under the name the folder lock keeps.
                         std::string identity;
                         // The record must hold the archive's path resolved as the folder lock
                         // keeps it; otherwise it would not name this same package.
                         ASSERT_TRUE(platform::CanonicalPath(t.archive_, &identity).ok());
                         t.LeaveLaunchOf(identity);
                       },
                       FolderUse::kLaunch, WentWell},
        ExistingFolder{"ALink", [](auto& t) { fs::create_directory_symlink(t.source_, t.folder_); },
                       FolderUse::kRestore,
                       [](auto& t) {
                         return messages::FolderError(
                             t.folder_,
                             Status::Error(t.folder_, "a symbolic link", ErrorKind::kExists));
                       },
                       /*about_folder=*/true, /*needs_links=*/true},
        ExistingFolder{"AFile", [](auto& t) { WriteFile(t.folder_, "mine"); }, FolderUse::kLaunch,
                       [](auto& t) {
                         return messages::FolderError(
                             t.folder_, Status::Error(t.folder_, "a file", ErrorKind::kExists));
                       },
                       /*about_folder=*/true}),
    [](const ::testing::TestParamInfo<ExistingFolder>& info) { return info.param.name; });

// What Open answers when the package or its folder cannot be had.
TEST_F(PackageSessionTest, OpenRefusesWhatAnotherProgramHoldsOrTheRuleForbids) {
  // The locks live outside the loop so a case's lock stays held while Open runs, and the loop
  // empties them after each case.
  platform::FileLock package_lock;
  FolderLock folder_lock;
  std::string holder;
  struct Case {
    const char* name;
    std::function<void()> arrange;
    // Only a prefix is compared, because the system's own error detail follows it.
    std::string text;  // how the result's text begins
    bool about_folder;
  };
  // The last case points the companion at the start directory itself, which Open refuses as a
  // folder problem.
  const Case cases[] = {
      {"no companion file", [&] { fs::remove(archive_ + "2"); },
       "Unable to read the package's companion file \"" + archive_ + "2\":\n", false},
      {"no archive file", [&] { fs::rename(archive_, archive_ + ".away"); },
       "The package \"" + archive_ + "\" does not exist (", false},
      {"a launch runs",
       [&] { ASSERT_TRUE(platform::FileLock::TryAcquire(archive_ + "2", &package_lock).ok()); },
       messages::PackageInUse(archive_), false},
      {"the folder is in use",
       [&] { ASSERT_TRUE(FolderLock::Acquire(folder_, &folder_lock, &holder).ok()); },
       messages::FolderInUse(folder_, ""), false},
      {"the folder is the start directory",
       [&] { ASSERT_TRUE(WriteCompanionFile(archive_ + "2", start_, start_ + "/run").ok()); },
       messages::UnusableFolder(
           start_, Status::Error(start_, "it holds the directory test was started from " + start_)),
       true},
  };
  // Each case arranges its obstacle, opens a fresh session and checks the answer. The locks are
  // then released, a moved archive is put back and the companion rewritten, so the next case
  // starts from SetUp's state.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    PackageSession session(start_, "test", ui_);
    StepResult result = session.Open(archive_);
    EXPECT_TRUE(result.text.starts_with(c.text)) << result.text;
    EXPECT_EQ(result.about_folder, c.about_folder);
    package_lock = {};
    folder_lock = {};
    if (platform::Exists(archive_ + ".away")) fs::rename(archive_ + ".away", archive_);
    WriteCompanion();
  }
}

// A whole launch: while filled the record exists, a new file is added, then the application runs,
// the folder is repacked and removed. The interface sees exactly three progress lines, and the
// archive ends up holding the new file.
TEST_F(PackageSessionTest, LaunchStepsReportProgressAndLeaveOnlyThePackage) {
  {
    PackageSession session(start_, "test", ui_);
    ASSERT_TRUE(OpenAndUnpack(session, FolderUse::kLaunch).ok());
    EXPECT_TRUE(platform::Exists(LockFile())) << "the record that a launch fills the folder";
    WriteFile(folder_ + "/data/new.txt", "new");
    ASSERT_TRUE(session.RunApplication().ok());
    ASSERT_TRUE(session.Repack().ok());
    ASSERT_TRUE(session.Remove().ok());
  }
  EXPECT_EQ(ui_.log, (std::vector<std::string>{"stderr Uncompressing application...\n",
                                               "stderr Recompressing application...\n",
                                               "stderr Removing uncompressed application...\n"}));
  EXPECT_FALSE(platform::Exists(folder_));
  EXPECT_FALSE(platform::Exists(LockFile()));
  // Adds the same file to the source so its tree is what the repacked archive must extract to.
  WriteFile(source_ + "/data/new.txt", "new");
  EXPECT_EQ(testing::ExtractedTree(archive_), DescribeTree(source_));
}

TEST_F(PackageSessionTest, ArchiveChangedByAnotherProgramKeepsTheFolder) {
  PackageSession session(start_, "test", ui_);
  ASSERT_TRUE(OpenAndUnpack(session, FolderUse::kLaunch).ok());
  WriteFile(folder_ + "/data/new.txt", "new");
  // Appending one byte makes the archive differ from the one that was unpacked, as if another
  // program had rewritten it.
  const std::string other_archive = ReadFile(archive_) + "?";
  WriteFile(archive_, other_archive);

  // Repack refuses, and both the other program's archive and the folder's new file stay as they
  // are.
  EXPECT_EQ(session.Repack().text, messages::ArchiveChangedMeanwhile(archive_, folder_));
  EXPECT_EQ(ReadFile(archive_), other_archive);
  EXPECT_EQ(ReadFile(folder_ + "/data/new.txt"), "new");
}

// Four refusals come first: no packer, a locked folder, a missing executable and one removed after
// OpenForNewPackage. Each leaves the folder. Then a full build leaves only the archive and
// companion in the start directory.
TEST_F(PackageSessionTest, NewPackageIsMadeOnlyWhenTheFolderCanBePackedAndRemoved) {
  const std::string folder = root_ / "apps/Tool";
  // Windows starts a program by its name's extension.
  const std::string tool = folder + (kOnWindows ? "/tool.bat" : "/tool");
  WriteFile(tool, "#!/bin/sh\n", 0755);
  {
    SCOPED_TRACE("no packer in the start directory");
    // Without zip.exe in the start directory the search fails, and the message lists both places
    // looked in; the packer is copied back at the end of the block.
    fs::remove(start_ + "/zip.exe");
    PackageSession session(start_, "test", ui_);
    EXPECT_EQ(
        session.OpenForNewPackage(folder, tool).text,
        testing::ToolNotFoundText(messages::kPackerMissing, start_, testing::TestProgramFolder()));
    testing::CopyPrograms(start_, {"zip.exe"});
  }
  {
    SCOPED_TRACE("the folder is in use");
    // The lock is held only for this block, so later sessions can lock the folder again.
    FolderLock lock;
    std::string holder;
    ASSERT_TRUE(FolderLock::Acquire(folder, &lock, &holder).ok());
    PackageSession session(start_, "test", ui_);
    StepResult result = session.OpenForNewPackage(folder, tool);
    EXPECT_EQ(result.text,
              messages::FolderNotLocked(folder, Status::Error(folder, "", ErrorKind::kBusy), ""));
  }
  {
    SCOPED_TRACE("the executable is missing");
    PackageSession session(start_, "test", ui_);
    EXPECT_EQ(session.OpenForNewPackage(folder, folder + "/gone").text,
              messages::ExecutableNotFound(folder + "/gone"));
  }
  {
    // The executable exists when the session opens, so only Pack can notice that it has gone.
    SCOPED_TRACE("the executable has gone since");
    const std::string going = folder + (kOnWindows ? "/going.bat" : "/going");
    WriteFile(going, "#!/bin/sh\n", 0755);
    PackageSession session(start_, "test", ui_);
    ASSERT_TRUE(session.OpenForNewPackage(folder, going).ok());
    fs::remove(going);
    EXPECT_EQ(session.Pack().text, messages::ExecutableNotFound(going));
  }
  EXPECT_TRUE(platform::Exists(tool)) << "every refusal leaves the folder";

  PackageSession session(start_, "test", ui_);
  ASSERT_TRUE(session.OpenForNewPackage(folder, tool).ok());
  ASSERT_TRUE(session.Pack().ok());
  ASSERT_TRUE(session.Remove().ok());
  EXPECT_FALSE(platform::Exists(folder));
  // Progress lines for a launch or restore only; building writes none through the interface.
  EXPECT_EQ(ui_.log, std::vector<std::string>{}) << "the Builder shows its own progress";
  CompanionContents companion;
  ASSERT_TRUE(ReadCompanionFile(session.companion(), &companion).ok());
  EXPECT_EQ(companion.folder, folder);
  EXPECT_EQ(companion.executable, tool);
  // The new archive's path begins with the start directory as JoinPath forms it with an empty
  // name.
  EXPECT_TRUE(session.archive().starts_with(platform::JoinPath(start_, "")));
}

}  // namespace
}  // namespace orvane
