// What every RemoveTree and WalkTree must do, on real temporary folders.
#include "platform/filesystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/test_support.h"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;
using testing::MakeDirs;
using testing::SymlinksWork;
using testing::TempDir;
using testing::WriteFile;

struct InsideCase {
  const char* folder;
  const char* path;
  bool inside;
};

TEST(IsInsideFolder, ComparesWholeComponents) {
  const InsideCase kCases[] = {
      {"/opt/Movie", "/opt/Movie/run", true},
      {"/opt/Movie", "/opt/Movie/bin/run", true},
      {"/opt/Movie", "/opt/Movie Maker/run", false},  // a sibling that begins alike
      {"/opt/Movie", "/opt/MovieMaker", false},
      {"/opt/Movie", "/opt/Movie", false},  // the folder itself
      {"/opt/Movie", "/opt/run", false},
      {"/", "/run", true},  // a root ends in its separator
      {"", "/opt/run", false},
  };
  for (const InsideCase& c : kCases) {
    EXPECT_EQ(IsInsideFolder(c.folder, c.path), c.inside) << c.folder << " " << c.path;
  }
}

// Windows names files without regard to letter case and takes both separators; elsewhere '\\'
// is a character like any other.
TEST(IsInsideFolder, ComparesNamesAsTheFileSystemDoes) {
  const InsideCase kCases[] = {
      {"C:\\Program Files\\Movie", "C:\\Program Files\\Movie\\moviemk.exe", testing::kOnWindows},
      {"C:\\Program Files\\Movie", "c:\\program files\\MOVIE\\moviemk.exe", testing::kOnWindows},
      {"C:\\Program Files\\Movie", "C:/Program Files/Movie/moviemk.exe", testing::kOnWindows},
      {"C:\\Program Files\\Movie", "C:\\Program Files\\Movie Maker\\moviemk.exe", false},
      {"C:\\Program Files\\Movie", "C:\\PROGRAM FILES\\MOVIE MAKER\\moviemk.exe", false},
      {"C:\\", "C:\\moviemk.exe", testing::kOnWindows},
  };
  for (const InsideCase& c : kCases) {
    EXPECT_EQ(IsInsideFolder(c.folder, c.path), c.inside) << c.folder << " " << c.path;
  }
}

// A folder outside the tree that links inside the tree lead to.
class RemoveTreeTest : public ::testing::Test {
 protected:
  TempDir temp;
  std::string tree = temp / "tree";
  std::string outside = temp / "outside";

  void SetUp() override {
    WriteFile(outside + "/keep/file", "kept");
    WriteFile(tree + "/a/b/file", "gone");
    WriteFile(tree + "/top", "gone");
  }
  void ExpectOutsideIntact() { EXPECT_EQ(testing::ReadFile(outside + "/keep/file"), "kept"); }
};

TEST_F(RemoveTreeTest, RemovesEverything) {
  ASSERT_TRUE(RemoveTree(tree).ok());
  EXPECT_FALSE(Exists(tree));
  ExpectOutsideIntact();
}

TEST_F(RemoveTreeTest, RemovesEverythingAndFollowsNoLink) {
  if (!SymlinksWork(temp.path())) GTEST_SKIP() << "this system makes no symbolic links";
  fs::create_directory_symlink(outside, tree + "/a/to_outside");
  fs::create_symlink(outside + "/keep/file", tree + "/a/b/to_file");
  fs::create_symlink("missing", tree + "/dangling");
  ASSERT_TRUE(RemoveTree(tree).ok());
  EXPECT_FALSE(Exists(tree));
  ExpectOutsideIntact();
}

TEST_F(RemoveTreeTest, FolderReplacedByALinkIsRemovedAsALink) {
  if (!SymlinksWork(temp.path())) GTEST_SKIP() << "this system makes no symbolic links";
  fs::remove_all(tree + "/a");
  fs::create_directory_symlink(outside, tree + "/a");
  ASSERT_TRUE(RemoveTree(tree).ok());
  EXPECT_FALSE(Exists(tree));
  ExpectOutsideIntact();
}

TEST_F(RemoveTreeTest, RootThatIsALinkIsRefused) {
  if (!SymlinksWork(temp.path())) GTEST_SKIP() << "this system makes no symbolic links";
  std::string link = temp / "link";
  fs::create_directory_symlink(outside, link);
  EXPECT_FALSE(RemoveTree(link).ok());
  EXPECT_EQ(GetEntryKind(link), EntryKind::kSymlink);
  ExpectOutsideIntact();
}

// Files and links are counted (the link to a folder as one, never followed), folders are not.
TEST_F(RemoveTreeTest, ReportsEachFileRemovedOfThoseCountedFirst) {
  // A link counts as a file, where the system makes links.
  const bool links = SymlinksWork(temp.path());
  if (links) fs::create_directory_symlink(outside, tree + "/a/to_outside");
  MakeDirs(tree + "/empty");
  std::vector<WorkCounts> reports;
  ASSERT_TRUE(RemoveTree(tree, [&](const WorkCounts& counts) { reports.push_back(counts); }).ok());
  const std::uint64_t total = links ? 3 : 2;
  std::vector<WorkCounts> expected;
  for (std::uint64_t done = 0; done <= total; ++done) expected.push_back({done, total});
  EXPECT_EQ(reports, expected);
  ExpectOutsideIntact();
}

TEST_F(RemoveTreeTest, RemovesReadOnlyFiles) {
  WriteFile(tree + "/a/b/locked", "gone", 0444);
  WriteFile(tree + "/locked", "gone", 0444);
  Status status = RemoveTree(tree);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_FALSE(Exists(tree));
}

TEST_F(RemoveTreeTest, MissingRootIsNotFound) {
  EXPECT_EQ(RemoveTree(temp / "none").kind(), ErrorKind::kNotFound);
}

// A mode recorded on a system that keeps every permission bit survives a run on one that keeps
// fewer (Windows: a file's read-only attribute only), changed only where that system can tell.
TEST(ModeToRecordTest, KeepsWhatThisSystemCannotHold) {
  struct Case {
    EntryKind kind;
    std::uint32_t recorded, on_disk;
    std::uint32_t expected_posix, expected_windows;
  };
  const Case cases[] = {
      {EntryKind::kFile, 0755, 0644, 0644, 0755},       // an executable, still writable
      {EntryKind::kFile, 0755, 0444, 0444, 0555},       // made read-only
      {EntryKind::kFile, 0555, 0644, 0644, 0755},       // made writable
      {EntryKind::kFile, 0664, 0644, 0644, 0664},       // group bits kept
      {EntryKind::kDirectory, 0700, 0755, 0755, 0700},  // folders keep no bits there
      {EntryKind::kSymlink, 0777, 0777, 0777, 0777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);  // the case's place in the table
    EXPECT_EQ(ModeToRecord(c.kind, c.recorded, c.on_disk),
              testing::kOnWindows ? c.expected_windows : c.expected_posix);
  }
}

TEST(WalkTreeTest, FolderBeforeItsContentsNamesInByteOrderLinksNotFollowed) {
  TempDir temp;
  WriteFile(temp / "a/x", "");
  WriteFile(temp / "a-b", "");
  WriteFile(temp / "B", "");
  MakeDirs(temp / "a/empty");
  // Links and FIFOs where the system makes them.
  bool links = SymlinksWork(temp.path());
  if (links) fs::create_directory_symlink(temp / "a", temp / "link");
  bool fifos = testing::MakeFifo(temp / "pipe");
  struct Visited {
    std::string path;
    EntryKind kind;
    bool operator==(const Visited&) const = default;
  };
  std::vector<Visited> visited;
  ASSERT_TRUE(WalkTree(temp.path(), [&](const TreeEntry& entry) {
                visited.push_back({entry.relative_path, entry.info.kind});
                return Status();
              }).ok());
  std::vector<Visited> expected = {
      {"B", EntryKind::kFile},   {"a", EntryKind::kDirectory}, {"a/empty", EntryKind::kDirectory},
      {"a/x", EntryKind::kFile}, {"a-b", EntryKind::kFile},
  };
  if (links) expected.push_back({"link", EntryKind::kSymlink});
  if (fifos) expected.push_back({"pipe", EntryKind::kOther});
  EXPECT_EQ(visited, expected);
}

TEST(WalkTreeTest, VisitorErrorEndsTheWalk) {
  TempDir temp;
  WriteFile(temp / "a", "");
  WriteFile(temp / "b", "");
  std::vector<std::string> visited;
  Status status = WalkTree(temp.path(), [&](const TreeEntry& entry) {
    visited.push_back(entry.relative_path);
    return Status::Error(entry.relative_path, "stop");
  });
  EXPECT_EQ(status.message(), "a: stop");
  EXPECT_EQ(visited, std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace orvane::platform
