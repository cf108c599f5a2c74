// What every FolderHandle must do, on real temporary folders.
#include "platform/folder_handle.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/test_support.h"

namespace orvane::platform {
namespace {

using testing::MakeDirs;
using testing::ReadFile;
using testing::SymlinksWork;
using testing::TempDir;
using testing::WriteFile;

// A folder's lock is busy for every other handle on that folder until its holder closes it,
// and the holder goes on working through its handle.
TEST(FolderHandleTest, LockIsBusyForOthersUntilItsHolderCloses) {
  TempDir temp;
  FolderHandle root, holder, other;
  ASSERT_TRUE(FolderHandle::Open(temp.path(), &root).ok());
  ASSERT_TRUE(root.CreateSubfolder("staging", 0700).ok());
  ASSERT_TRUE(root.OpenSubfolder("staging", &holder).ok());
  ASSERT_TRUE(root.OpenSubfolder("staging", &other).ok());
  bool busy = true;
  ASSERT_TRUE(holder.TryLock(&busy).ok());
  EXPECT_FALSE(busy);

  Status status = other.TryLock(&busy);
  EXPECT_FALSE(status.ok());
  EXPECT_TRUE(busy) << status.message();
  WritableFile file;
  ASSERT_TRUE(holder.MakeFile("data", 0644, &file).ok());
  ASSERT_TRUE(file.Write("x", 1).ok());
  ASSERT_TRUE(file.Close().ok());

  holder = FolderHandle();
  FolderHandle next;
  ASSERT_TRUE(root.OpenSubfolder("staging", &next).ok());
  EXPECT_TRUE(next.TryLock(&busy).ok());
  EXPECT_FALSE(busy);
}

// Work through a handle never goes through a symbolic link: a link to a folder outside, and a
// dangling link to a file outside, are links to every call, and what lies outside is untouched.
// Wine makes no links of any kind: CreateSymbolicLinkW reports success and makes nothing,
// FSCTL_SET_REPARSE_POINT (and so a junction, `mklink /J`) fails with ERROR_NOT_SUPPORTED, and a
// symbolic link of the host's file system is opened as what it leads to even with
// FILE_OPEN_REPARSE_POINT. There this case skips; reparse_data_test.cpp reads links as Windows
// keeps them.
TEST(FolderHandleTest, NoCallFollowsALink) {
  TempDir temp;
  if (!SymlinksWork(temp.path())) GTEST_SKIP() << "symbolic links cannot be made here";
  MakeDirs(temp / "outside");
  WriteFile(temp / "outside/kept", "outside");
  MakeDirs(temp / "work");
  WriteFile(temp / "work/file", "inside");
  FolderHandle root;
  ASSERT_TRUE(FolderHandle::Open(temp / "work", &root).ok());
  ASSERT_TRUE(root.CreateSymlink("to_folder", temp / "outside").ok());
  ASSERT_TRUE(root.CreateSymlink("dangling", temp / "outside/new").ok());

  FolderHandle sub;
  EXPECT_FALSE(root.OpenSubfolder("to_folder", &sub).ok());
  EXPECT_FALSE(root.OpenSubfolder("to_folder/kept", &sub).ok());
  FileInfo info;
  ASSERT_TRUE(root.Inspect("to_folder", &info).ok());
  EXPECT_EQ(info.kind, EntryKind::kSymlink);
  WritableFile file;
  EXPECT_EQ(root.MakeFile("dangling", 0644, &file).kind(), ErrorKind::kExists);
  EXPECT_EQ(root.CreateSubfolder("dangling", 0755).kind(), ErrorKind::kExists);
  ASSERT_TRUE(root.Rename("file", root, "dangling").ok());  // the link goes, not its target
  ASSERT_TRUE(root.RemoveFile("to_folder").ok());

  EXPECT_FALSE(Exists(temp / "outside/new"));
  EXPECT_EQ(ReadFile(temp / "outside/kept"), "outside");
  EXPECT_EQ(ReadFile(temp / "work/dangling"), "inside");
  EXPECT_FALSE(Exists(temp / "work/to_folder"));
}

TEST(FolderHandleTest, NewFilesNeverTakeAnExistingNameAndRenamesReplaceFiles) {
  TempDir temp;
  WriteFile(temp / "old", "old");
  WriteFile(temp / "new", "new");
  FolderHandle root;
  ASSERT_TRUE(FolderHandle::Open(temp.path(), &root).ok());
  WritableFile file;
  EXPECT_EQ(root.MakeFile("old", 0644, &file).kind(), ErrorKind::kExists);
  EXPECT_EQ(root.CreateSubfolder("old", 0755).kind(), ErrorKind::kExists);
  EXPECT_EQ(ReadFile(temp / "old"), "old");

  ASSERT_TRUE(root.Rename("new", root, "old").ok());
  EXPECT_EQ(ReadFile(temp / "old"), "new");
  EXPECT_FALSE(Exists(temp / "new"));
  ASSERT_TRUE(root.RemoveFile("old").ok());
  EXPECT_FALSE(Exists(temp / "old"));
}

// A file made without the owner's write bit is read-only (on Windows: the read-only attribute)
// yet written whole through its handle; read-only or not, it is replaced and removed as on POSIX
// systems, where the folder alone decides.
TEST(FolderHandleTest, ReadOnlyFilesAreWrittenReplacedAndRemoved) {
  TempDir temp;
  FolderHandle root;
  ASSERT_TRUE(FolderHandle::Open(temp.path(), &root).ok());
  for (const char* name : {"old", "new"}) {
    WritableFile file;
    ASSERT_TRUE(root.MakeFile(name, 0444, &file).ok());
    ASSERT_TRUE(file.Write(name, 3).ok());
    ASSERT_TRUE(file.SetTime(1600000000).ok());
    ASSERT_TRUE(file.Close().ok());
  }
  FileInfo info;
  ASSERT_TRUE(GetFileInfo(temp / "new", &info).ok());
  EXPECT_EQ(info.mode & 0222, 0u);
  EXPECT_EQ(info.mtime_seconds, 1600000000);

  Status renamed = root.Rename("new", root, "old");
  ASSERT_TRUE(renamed.ok()) << renamed.message();
  EXPECT_EQ(ReadFile(temp / "old"), "new");
  ASSERT_TRUE(GetFileInfo(temp / "old", &info).ok());
  EXPECT_EQ(info.mode & 0222, 0u);
  Status removed = root.RemoveFile("old");
  ASSERT_TRUE(removed.ok()) << removed.message();
  EXPECT_FALSE(Exists(temp / "old"));
}

}  // namespace
}  // namespace orvane::platform
