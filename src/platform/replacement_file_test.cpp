// What every ReplacementFile must do, on real temporary folders.
#include "platform/replacement_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/filesystem.h"
#include "testsupport/test_support.h"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Lists the folder's entry names, so tests can see whether a temporary file is left beside the
// target.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) {
    names.insert(item.path().filename().string());
  }
  return names;
}

Status Write(ReplacementFile& file, const std::string& text) {
  return file.WriteAt(0, text.data(), text.size());
}

// On Windows every ReplacementFile gets a name, so checks that hold only for nameless files are
// skipped there.
constexpr bool kSystemMakesNamelessFiles = !testing::kOnWindows;

// Each test runs for a file made without a name (where the system makes such files) and for one
// named from the start.
class ReplacementFileTest : public ::testing::TestWithParam<bool> {
 protected:
  TempDir temp;
  std::string target = temp / "archive.zip";
  ReplacementOptions Options(bool create_only = false) {
    // The test parameter becomes named_from_start, so true is the named run.
    return {.create_only = create_only, .named_from_start = GetParam()};
  }
};

TEST_P(ReplacementFileTest, ReplacesTheTargetOnlyAtTheCommit) {
  WriteFile(target, "old");
  ReplacementFile file;
  ASSERT_TRUE(ReplacementFile::Create(target, &file, Options()).ok());
  ASSERT_TRUE(Write(file, "new contents").ok());
  char read[3];
  // Offset 4 of "new contents" gives "con": reads see what WriteAt wrote before any commit.
  ASSERT_TRUE(file.ReadAt(4, read, 3).ok());
  EXPECT_EQ(std::string(read, 3), "con");
  // Offsets 10 to 12 reach past the 12 bytes written, so the exact read fails.
  EXPECT_FALSE(file.ReadAt(10, read, 3).ok());  // beyond what was written
  EXPECT_EQ(ReadFile(target), "old");
  // Only a nameless file leaves the target as the folder's sole entry before the commit; a named
  // file shows its temporary name too.
  if (!GetParam() && kSystemMakesNamelessFiles) {
    EXPECT_EQ(Names(temp.path()), std::set<std::string>{"archive.zip"});
  }
  ASSERT_TRUE(file.Commit().ok());
  EXPECT_EQ(ReadFile(target), "new contents");
  // After the commit no temporary name stays beside the target.
  EXPECT_EQ(Names(temp.path()), std::set<std::string>{"archive.zip"});
}

TEST_P(ReplacementFileTest, DiscardedFileLeavesNothing) {
  {
    ReplacementFile file;
    ASSERT_TRUE(ReplacementFile::Create(target, &file, Options()).ok());
    ASSERT_TRUE(Write(file, "never committed").ok());
  }
  // The destructor's Discard unlinks a temporary name, and a nameless file never had one, so the
  // folder stays empty.
  EXPECT_TRUE(Names(temp.path()).empty());
}

TEST_P(ReplacementFileTest, CreateOnlyMakesTheTarget) {
  ReplacementFile file;
  ASSERT_TRUE(ReplacementFile::Create(target, &file, Options(true)).ok());
  ASSERT_TRUE(Write(file, "first").ok());
  // Starts true, so the check below shows that Commit reset it.
  bool taken = true;
  ASSERT_TRUE(file.Commit(&taken).ok());
  EXPECT_FALSE(taken);
  EXPECT_EQ(ReadFile(target), "first");
  EXPECT_EQ(Names(temp.path()), std::set<std::string>{"archive.zip"});
}

TEST_P(ReplacementFileTest, CreateOnlyNeverReplacesAFileMadeMeanwhile) {
  ReplacementFile file;
  ASSERT_TRUE(ReplacementFile::Create(target, &file, Options(true)).ok());
  ASSERT_TRUE(Write(file, "mine").ok());
  // The target appears between Create and Commit, as another program's file would.
  WriteFile(target, "theirs");
  bool taken = false;
  Status status = file.Commit(&taken);
  EXPECT_FALSE(status.ok());
  EXPECT_TRUE(taken);
  EXPECT_EQ(status.message(), target + ": another program created this file meanwhile");
  EXPECT_EQ(ReadFile(target), "theirs");
  // The losing file is gone as well: neither its temporary name nor a second link stays.
  EXPECT_EQ(Names(temp.path()), std::set<std::string>{"archive.zip"});
}

INSTANTIATE_TEST_SUITE_P(NamelessAndNamed, ReplacementFileTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Named" : "Nameless"; });

TEST(ReplacementFileLeftoversTest, OnlyFilesWithItsOwnNamesAreRemoved) {
  TempDir temp;
  std::string target = temp / "a.zip";
  WriteFile(target, "archive");
  // Each name has exactly eight characters from 0-9 and a-z after "a.zip.new-".
  const std::set<std::string> leftovers = {"a.zip.new-0a1b2c3d", "a.zip.new-zzzzzzzz"};
  // Each kept name breaks one rule: the target itself, capitals, seven or nine characters, another
  // base, a longer base, or a dot among the eight.
  std::set<std::string> others = {"a.zip",
                                  "a.zip.new-0A1B2C3D",
                                  "a.zip.new-0a1b2c3",
                                  "a.zip.new-0a1b2c3dd",
                                  "b.zip.new-0a1b2c3d",
                                  "xa.zip.new-0a1b2c3d",
                                  "a.zip.new-0a1b.c3d"};
  // Where names differ in case only they name one file, and such a name is no other file.
  if (Exists(temp / "A.ZIP")) others.erase("a.zip.new-0A1B2C3D");
  for (const std::string& name : leftovers) WriteFile(temp / name, "left");
  for (const std::string& name : others) WriteFile(temp / name, "kept");
  // A folder with a valid name is kept, as only regular files are removed.
  fs::create_directory(temp / "a.zip.new-00000000");
  std::set<std::string> expected = others;
  expected.insert("a.zip.new-00000000");
  // A symbolic link with a valid name is kept too, where the folder allows links at all.
  if (testing::SymlinksWork(temp.path())) {
    fs::create_symlink("a.zip", temp / "a.zip.new-11111111");
    expected.insert("a.zip.new-11111111");
  }
  int removed = 0;
  ASSERT_TRUE(ReplacementFile::RemoveLeftovers(target, &removed).ok());
  // Only the two valid regular files count, whatever else the folder holds.
  EXPECT_EQ(removed, 2);
  EXPECT_EQ(Names(temp.path()), expected);
}

}  // namespace
}  // namespace orvane::platform
