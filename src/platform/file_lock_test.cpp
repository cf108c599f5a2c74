// What every FileLock must do, on real temporary folders.
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/replacement_file.h"
#include "testsupport/test_support.h"

namespace orvane::platform {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(FileLockTest, CurrentFileIsLockedByOneHolderAtATime) {
  TempDir temp;
  std::string path = temp / "archive.zip";
  WriteFile(path, "old");
  FileLock first;
  FileInfo info;
  ASSERT_TRUE(FileLock::TryAcquireCurrent(path, &first, &info).ok());
  FileInfo named;
  ASSERT_TRUE(GetFileInfo(path, &named).ok());
  EXPECT_EQ(info.inode, named.inode);

  FileLock second;
  Status status = FileLock::TryAcquireCurrent(path, &second);
  EXPECT_EQ(status.kind(), ErrorKind::kBusy);
  EXPECT_EQ(status.path(), path);

  first = FileLock();  // released
  EXPECT_TRUE(FileLock::TryAcquireCurrent(path, &second).ok());
}

TEST(FileLockTest, FileReplacedByItsHolderIsFreeAtOnce) {
  TempDir temp;
  std::string path = temp / "archive.zip";
  WriteFile(path, "old");
  FileLock holder;
  ASSERT_TRUE(FileLock::TryAcquireCurrent(path, &holder).ok());
  // The holder renames its new file over the old one, and still holds the lock on the old one.
  ReplacementFile file;
  ASSERT_TRUE(ReplacementFile::Create(path, &file).ok());
  ASSERT_TRUE(file.Commit().ok());
  FileLock next;
  FileInfo info;
  EXPECT_TRUE(FileLock::TryAcquireCurrent(path, &next, &info).ok());
  FileInfo named;
  ASSERT_TRUE(GetFileInfo(path, &named).ok());
  EXPECT_EQ(info.inode, named.inode);
}

TEST(FileLockTest, MissingFileIsToldApart) {
  TempDir temp;
  FileLock lock;
  EXPECT_EQ(FileLock::TryAcquireCurrent(temp / "none.zip", &lock).kind(), ErrorKind::kNotFound);
  std::filesystem::create_symlink("none.zip", temp / "link.zip");
  EXPECT_EQ(FileLock::TryAcquireCurrent(temp / "link.zip", &lock).kind(), ErrorKind::kNotFound);
}

}  // namespace
}  // namespace orvane::platform
