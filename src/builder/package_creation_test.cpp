// Which executables the Builder takes as lying inside the application folder.
#include "builder/package_creation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/messages.h"
#include "testsupport/recording_interface.h"
#include "testsupport/test_support.h"

namespace orvane {
namespace {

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

// A folder typed as "App/." or "App/.." is refused for what is wrong with it, before anything
// else is said about it or done with it.
TEST(CreatePackage, FolderNamedThroughADotIsRefusedSayingSo) {
  testing::TempDir dir;
  testing::WriteFile(dir / "App/run", "#!/bin/sh\n", 0755);
  const std::string before = testing::DescribeTree(dir.path());
  for (const std::string& folder : {dir / "App/.", dir / "App/..", dir / "App/../App"}) {
    SCOPED_TRACE(folder);
    testing::RecordingInterface ui;
    EXPECT_EQ(CreatePackage(dir.path(), folder, dir / "App/run", ui), CreationResult::kNotCreated);
    EXPECT_EQ(ui.log, std::vector<std::string>{
                          "box Orvane [error]: The folder \"" + folder +
                          "\" cannot be compressed and removed:\nits path goes through \".\" or "
                          "\"..\"; name the folder by its path without them.\nProcess aborted!"});
  }
  EXPECT_EQ(testing::DescribeTree(dir.path()), before);
}

}  // namespace
}  // namespace orvane
