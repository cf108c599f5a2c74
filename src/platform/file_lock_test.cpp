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
  bool busy = true, missing = true;
  FileInfo info;
  ASSERT_TRUE(FileLock::TryAcquireCurrent(path, &first, &busy, &missing, &info).ok());
  EXPECT_FALSE(busy);
  EXPECT_FALSE(missing);
  FileInfo named;
  ASSERT_TRUE(GetFileInfo(path, &named).ok());
  EXPECT_EQ(info.inode, named.inode);

  FileLock second;
  Status status = FileLock::TryAcquireCurrent(path, &second, &busy, &missing);
  EXPECT_FALSE(status.ok());
  EXPECT_TRUE(busy);
  EXPECT_FALSE(missing);
  EXPECT_EQ(status.path(), path);

  first = FileLock();  // released
  EXPECT_TRUE(FileLock::TryAcquireCurrent(path, &second, &busy, &missing).ok());
}

TEST(FileLockTest, FileReplacedByItsHolderIsFreeAtOnce) {
  TempDir temp;
  std::string path = temp / "archive.zip";
  WriteFile(path, "old");
  FileLock holder;
  bool busy = false, missing = false;
  ASSERT_TRUE(FileLock::TryAcquireCurrent(path, &holder, &busy, &missing).ok());
  // The holder renames its new file over the old one, and still holds the lock on the old one.
  ReplacementFile file;
  ASSERT_TRUE(ReplacementFile::Create(path, &file).ok());
  ASSERT_TRUE(file.Commit().ok());
  FileLock next;
  FileInfo info;
  EXPECT_TRUE(FileLock::TryAcquireCurrent(path, &next, &busy, &missing, &info).ok());
  FileInfo named;
  ASSERT_TRUE(GetFileInfo(path, &named).ok());
  EXPECT_EQ(info.inode, named.inode);
}

TEST(FileLockTest, MissingFileIsToldApart) {
  TempDir temp;
  FileLock lock;
  bool busy = true, missing = false;
  EXPECT_FALSE(FileLock::TryAcquireCurrent(temp / "none.zip", &lock, &busy, &missing).ok());
  EXPECT_TRUE(missing);
  EXPECT_FALSE(busy);
}

}  // namespace
}  // namespace orvane::platform
