#include "package/folder_safety.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "platform/filesystem.h"
#include "testsupport/test_support.h"

namespace orvane {
namespace {

using testing::MakeDirs;
using testing::TempDir;

// Runs CheckRemovableFolder on each case, expecting it allowed or refused (naming the folder).
struct Case {
  std::string folder;
  bool allowed;
};

void ExpectVerdicts(const std::vector<Case>& cases, const std::vector<SurvivingPath>& survivors) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Status status = CheckRemovableFolder(c.folder, survivors);
    EXPECT_EQ(status.ok(), c.allowed) << status.message();
    if (!status.ok()) {
      EXPECT_EQ(status.path(), c.folder);
    }
  }
}

TEST(FolderSafety, RefusesFoldersWhoseRemovalTakesMoreThanTheApplication) {
  if (testing::kOnWindows) {
    GTEST_SKIP() << "names the folders of a POSIX system; Windows has a table of its own below";
  }
  TempDir dir;
  const std::string home = dir / "home/user";
  MakeDirs(home + "/apps/tool");
  MakeDirs(dir / "packages");
  MakeDirs(dir / "tools/bin");
  std::filesystem::create_directory_symlink(dir / "home", dir / "link-to-home");
  testing::SetEnvironment("HOME", home);
  testing::SetEnvironment("PATH", std::string(std::getenv("PATH")) + ":" + (dir / "tools/bin"));
  const std::vector<SurvivingPath> survivors = {
      {"the archive file", dir / "packages/tool-1.ov"},
      {"the start directory", dir / "start"},
  };
  ExpectVerdicts(
      {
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
      },
      survivors);
}

TEST(FolderSafety, RefusesPathsThroughDotComponentsSayingSo) {
  TempDir dir;
  MakeDirs(dir / "apps/tool");
  const std::string cases[] = {
      dir / "apps/tool/.", dir / "apps/tool/..",      dir / "apps/tool/./",
      dir / "apps/./tool", dir / "apps/../apps/tool", dir / "gone/../apps/tool",
  };
  for (const std::string& folder : cases) {
    SCOPED_TRACE(folder);
    Status status = CheckRemovableFolder(folder, {});
    EXPECT_EQ(status.path(), folder);
    EXPECT_EQ(status.reason(),
              "its path goes through \".\" or \"..\"; name the folder by its path without them");
  }
  ExpectVerdicts({{dir / "apps/.tool", true}, {dir / "apps/..tool", true}}, {});
}

// Drive roots, the Windows folder, the program folders, the users' folder and profiles, however
// their letters are cased and their separators written; a folder of the user's own directly
// under a drive root is used.
TEST(FolderSafety, RefusesTheFoldersOfWindowsInAnyCase) {
  if (!testing::kOnWindows) GTEST_SKIP() << "names the folders of Windows";
  TempDir dir;
  const std::string profile = platform::HomeDirectory();
  std::string shouted = profile;
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ExpectVerdicts(
      {
          {"C:\\", false},
          {"c:/", false},
          {"C:", false},
          {"C:\\Windows", false},
          {"c:\\WINDOWS\\system32", false},
          {"C:/windows/", false},
          {"C:\\Program Files", false},
          {"C:\\PROGRAM FILES\\", false},
          {"C:\\ProgramData", false},
          {"C:\\Users", false},
          {profile, false},
          {shouted, false},
          {profile + "\\Desktop", false},
          {"C:\\Program Files (x86)", false},
          {"\\\\server\\share", false},
          {"\\\\server\\share\\Apps", false},
          {"C:\\Program Files\\Editor", true},
          {"C:\\Apps\\Tool", true},
          {"C:\\Tools", true},
          {"c:/Tools/", true},
          {profile + "\\Apps\\Tool", true},
          {dir / "tool", true},
      },
      {});
}

}  // namespace
}  // namespace orvane
