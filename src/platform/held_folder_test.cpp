// What every HeldFolder must do, on real temporary folders.
#include "platform/held_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testsupport/test_support.h"

namespace orvane::platform {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(HeldFolderTest, MadeFolderIsRemovedWithEverythingInIt) {
  TempDir temp;
  HeldFolder folder;
  ASSERT_TRUE(HeldFolder::Create(temp / "App", &folder).ok());
  EXPECT_EQ(HeldFolder::Create(temp / "App", &folder).kind(), ErrorKind::kExists);
  WriteFile(temp / "App/sub/deeper/file", "x");
  WriteFile(temp / "App/top", "y");
  EXPECT_TRUE(folder.CheckStillAtPath().ok());

  Status removed = folder.Remove();

  EXPECT_TRUE(removed.ok()) << removed.message();
  EXPECT_FALSE(Exists(temp / "App"));
}

// Someone renames the folder away and puts another folder in its place: the path no longer
// leads to the held folder, and the removal takes nothing from either.
TEST(HeldFolderTest, FolderRenamedAwayIsNoticedAndNothingIsRemoved) {
  TempDir temp;
  HeldFolder folder;
  ASSERT_TRUE(HeldFolder::Create(temp / "App", &folder).ok());
  WriteFile(temp / "App/work", "the application's");
  std::error_code refused;
  std::filesystem::rename(temp / "App", temp / "Moved", refused);
  // Windows keeps a held folder from being renamed where its file system enforces sharing.
  if (refused) return;
  WriteFile(temp / "App/other", "someone else's");

  Status still = folder.CheckStillAtPath();
  EXPECT_EQ(still.kind(), ErrorKind::kExists);
  EXPECT_NE(still.reason().find("no longer names the folder"), std::string::npos)
      << still.reason();
  EXPECT_EQ(folder.Remove().kind(), ErrorKind::kExists);
  EXPECT_EQ(ReadFile(temp / "App/other"), "someone else's");
  EXPECT_EQ(ReadFile(temp / "Moved/work"), "the application's");
}

TEST(HeldFolderTest, LinkInThePlaceOfTheFolderIsNotOpened) {
  TempDir temp;
  std::filesystem::create_directory(temp / "target");
  std::error_code no_links;
  std::filesystem::create_directory_symlink(temp / "target", temp / "App", no_links);
  if (no_links) GTEST_SKIP() << "this system makes no links here: " << no_links.message();
  HeldFolder folder;
  EXPECT_FALSE(HeldFolder::Open(temp / "App", &folder).ok());
}

}  // namespace
}  // namespace orvane::platform
