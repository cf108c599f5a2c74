// What every FileLock must do, on real temporary folders.
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "platform/replacement_file.h"
#include "testsupport/test_support.h"

namespace orvane::platform {
namespace {

using testing::TempDir;
using testing::WriteFile;

using Acquire = Status (*)(const std::string&, FileLock*);

Status AcquireCurrent(const std::string& path, FileLock* lock) {
  return FileLock::TryAcquireCurrent(path, lock);
}

// Every way of taking a lock finds it busy while any of them holds it, and free after release.
TEST(FileLockTest, BusyWhileHeldFreeAfterRelease) {
  TempDir temp;
  std::string path = temp / "app.lock";
  WriteFile(path, "");
  const std::pair<const char*, Acquire> ways[] = {
      {"TryAcquire", FileLock::TryAcquire},
      {"TryAcquireCreating", FileLock::TryAcquireCreating},
      {"TryAcquireCurrent", AcquireCurrent},
  };
  for (const auto& [holder_name, hold] : ways) {
    FileLock holder;
    ASSERT_TRUE(hold(path, &holder).ok()) << holder_name;
    EXPECT_TRUE(holder.held());
    for (const auto& [taker_name, take] : ways) {
      FileLock taker;
      Status status = take(path, &taker);
      EXPECT_EQ(status.kind(), ErrorKind::kBusy) << holder_name << " then " << taker_name;
      EXPECT_FALSE(taker.held());
    }
    holder = FileLock();
    for (const auto& [taker_name, take] : ways) {
      FileLock taker;
      EXPECT_TRUE(take(path, &taker).ok()) << holder_name << " released, " << taker_name;
    }
  }
}

TEST(FileLockTest, LockFileRemovedByItsHolderIsNotWhatTheNextTakerLocks) {
  TempDir temp;
  std::string path = temp / "app.lock";
  FileLock holder;
  ASSERT_TRUE(FileLock::TryAcquireCreating(path, &holder).ok());
  ASSERT_TRUE(holder.RemoveFile().ok());
  // The holder still locks the removed file; the next taker locks a new file at the path.
  FileLock next;
  Status taken = FileLock::TryAcquireCreating(path, &next);
  ASSERT_TRUE(taken.ok()) << taken.message();
  EXPECT_TRUE(Exists(path));
  FileLock third;
  EXPECT_EQ(FileLock::TryAcquireCreating(path, &third).kind(), ErrorKind::kBusy);
  holder = FileLock();
  EXPECT_EQ(FileLock::TryAcquireCreating(path, &third).kind(), ErrorKind::kBusy);
}

// A holder that removes its lock file races a taker that may have opened that file already: what
// the taker gets is always the lock on the file at the path, which no one else can take.
TEST(FileLockTest, TakerNeverLocksAFileItsHolderRemoved) {
  TempDir temp;
  std::string path = temp / "app.lock";
  std::atomic<bool> done = false;
  std::thread holder([&] {
    while (!done) {
      FileLock lock;
      if (FileLock::TryAcquireCreating(path, &lock).ok()) {
        EXPECT_TRUE(lock.RemoveFile().ok());
      }
    }
  });
  for (int round = 0; round < 2000; ++round) {
    FileLock taker;
    if (!FileLock::TryAcquireCreating(path, &taker).ok()) continue;
    FileLock other;
    EXPECT_EQ(FileLock::TryAcquireCreating(path, &other).kind(), ErrorKind::kBusy);
  }
  done = true;
  holder.join();
}

TEST(FileLockTest, CreatingRefusesALink) {
  TempDir temp;
  if (!testing::SymlinksWork(temp.path())) GTEST_SKIP() << "this system makes no symbolic links";
  WriteFile(temp / "target", "");
  std::filesystem::create_symlink("target", temp / "link");
  FileLock lock;
  EXPECT_FALSE(FileLock::TryAcquireCreating(temp / "link", &lock).ok());
  EXPECT_FALSE(lock.held());
}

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
  Status committed = file.Commit();
  ASSERT_TRUE(committed.ok()) << committed.message();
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
  if (!testing::SymlinksWork(temp.path())) return;  // nothing more to try
  std::filesystem::create_symlink("none.zip", temp / "link.zip");
  EXPECT_EQ(FileLock::TryAcquireCurrent(temp / "link.zip", &lock).kind(), ErrorKind::kNotFound);
}

}  // namespace
}  // namespace orvane::platform
