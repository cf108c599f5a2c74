#include "package/folder_safety.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "testsupport/test_support.h"

namespace orvane {
namespace {

using testing::MakeDirs;
using testing::TempDir;

TEST(FolderSafety, RefusesFoldersWhoseRemovalTakesMoreThanTheApplication) {
  TempDir dir;
  const std::string home = dir / "home/user";
  MakeDirs(home + "/apps/tool");
  MakeDirs(dir / "packages");
  MakeDirs(dir / "tools/bin");
  std::filesystem::create_directory_symlink(dir / "home", dir / "link-to-home");
  setenv("HOME", home.c_str(), 1);
  const std::string path = std::string(std::getenv("PATH")) + ":" + (dir / "tools/bin");
  setenv("PATH", path.c_str(), 1);
  const std::vector<SurvivingPath> survivors = {
      {"the archive file", dir / "packages/tool-1.ov"},
      {"the start directory", dir / "start"},
  };

  struct Case {
    std::string folder;
    bool allowed;
  };
  const Case cases[] = {
      {home + "/apps/tool", true},
      {home + "/apps/new-folder", true},  // not created yet
      {dir / "other", true},
      {"relative/tool", false},
      {"", false},
      {"/", false},
      {"//", false},
      {home, false},
      {home + "/", false},
      {dir / "home", false},
      {home + "/apps/..", false},  // home, spelled another way
      {dir / "link-to-home", false},
      {dir / "packages", false},
      {dir.path(), false},
      {dir / "start", false},
      {dir / "packages-old", true},  // a sibling whose name only begins alike
      // The system's own folders, and everything above them.
      {"/opt", false},
      {"/tmp", false},
      {"/home", false},
      {"/usr/local", false},
      {"/usr/local/bin", false},
      {"/var/lib", false},
      {"/opt/Editor", true},
      {"/usr/local/Editor", true},
      // A folder on the search path for programs, and one above it.
      {dir / "tools/bin", false},
      {dir / "tools", false},
      {dir / "tools/bin/app", true},
      // Every user's home folder, whatever HOME says.
      {"/root", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Status status = CheckRemovableFolder(c.folder, survivors);
    EXPECT_EQ(status.ok(), c.allowed) << status.message();
    if (!status.ok()) {
      EXPECT_EQ(status.path(), c.folder);
    }
  }
}

}  // namespace
}  // namespace orvane
