// The package session tells its user interface how far each long step has come, with the real
// zip.exe and unzip.exe on real temporary folders: the reports of each step only grow and end
// at the step's totals, and the long steps come in the order the user sees them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "package/package_files.h"
#include "package/package_session.h"
#include "testsupport/recording_interface.h"
#include "testsupport/test_support.h"

namespace orvane {
namespace {

using platform::WorkCounts;
using testing::MakeDirs;
using testing::TempDir;
using testing::WriteFile;
using ui::Phase;

constexpr std::uint64_t kFiles = 5;

// The reports of one step: at least one, none going back, the last one `last`.
void ExpectGrowingTo(const std::vector<WorkCounts>& reports, const WorkCounts& last) {
  ASSERT_FALSE(reports.empty());
  for (std::size_t i = 1; i < reports.size(); ++i) {
    EXPECT_GE(reports[i].files_done, reports[i - 1].files_done);
    EXPECT_GE(reports[i].bytes_done, reports[i - 1].bytes_done);
  }
  EXPECT_EQ(reports.back(), last);
}

// An application folder "apps/My App" of kFiles files, and a start directory with both tools.
class SessionProgressTest : public ::testing::Test {
 protected:
  SessionProgressTest() : start_(root_ / "start"), folder_(root_ / "apps/My App") {
    MakeDirs(start_);
    testing::CopyPrograms(start_, {"zip.exe", "unzip.exe"});
    for (std::uint64_t i = 0; i < kFiles; ++i) {
      std::string data(1000 * (i + 1), static_cast<char>('a' + i));
      WriteFile(folder_ + "/data/file " + std::to_string(i), data);
      bytes_ += data.size();
    }
    MakeDirs(folder_ + "/empty");
  }

  TempDir root_;
  const std::string start_;
  const std::string folder_;
  std::uint64_t bytes_ = 0;
  testing::RecordingInterface ui_;
};

TEST_F(SessionProgressTest, ALaunchReportsEachLongStep) {
  std::string archive = root_ / "app.ov";
  ASSERT_EQ(
      testing::RunProgram(start_ + "/zip.exe", {"-1r", archive, "*.*"}, {.working_dir = folder_})
          .exit_code,
      0);
  ASSERT_TRUE(WriteCompanionFile(archive + "2", folder_, folder_ + "/run").ok());
  std::filesystem::remove_all(folder_);

  PackageSession session(start_, "ovlaunch", ui_);
  ASSERT_TRUE(session.Open(archive).ok());
  ASSERT_TRUE(session.Unpack(FolderUse::kLaunch).ok());
  WriteFile(folder_ + "/settings", "changed by the application\n");  // the one file to pack
  ASSERT_TRUE(session.Repack().ok());
  ASSERT_TRUE(session.Remove().ok());

  EXPECT_EQ(ui_.log, (std::vector<std::string>{"stderr Uncompressing application...\n",
                                               "stderr Recompressing application...\n",
                                               "stderr Removing uncompressed application...\n"}));
  // The windows name the application: several may be launched at once.
  const std::string name = platform::LastComponent(folder_) + ": ";
  EXPECT_EQ(ui_.long_steps,
            (std::vector<std::string>{name + "Uncompressing application...",
                                      name + "Recompressing application...",
                                      name + "Removing uncompressed application..."}));
  ExpectGrowingTo(ui_.ReportsOf(Phase::kExtracting), {kFiles, kFiles, bytes_, bytes_});
  ExpectGrowingTo(ui_.ReportsOf(Phase::kPacking), {1, 1, 27, 27});
  ExpectGrowingTo(ui_.ReportsOf(Phase::kRemovingFolder), {kFiles + 1, kFiles + 1, 0, 0});
}

TEST_F(SessionProgressTest, TheBuilderReportsPackingAndRemoval) {
  // Windows starts a program by its name's extension.
  const std::string run = folder_ + (testing::kOnWindows ? "/run.bat" : "/run");
  WriteFile(run, "#!/bin/sh\n", 0755);
  PackageSession session(start_, "Orvane", ui_);
  ASSERT_TRUE(session.OpenForNewPackage(folder_, run).ok());
  ASSERT_TRUE(session.Pack().ok());
  ASSERT_TRUE(session.Remove().ok());

  EXPECT_TRUE(ui_.log.empty());
  EXPECT_EQ(ui_.long_steps, (std::vector<std::string>{"Compressing application...",
                                                      "Removing the application folder..."}));
  ExpectGrowingTo(ui_.ReportsOf(Phase::kPacking),
                  {kFiles + 1, kFiles + 1, bytes_ + 10, bytes_ + 10});
  ExpectGrowingTo(ui_.ReportsOf(Phase::kRemovingFolder), {kFiles + 1, kFiles + 1, 0, 0});
}

}  // namespace
}  // namespace orvane
