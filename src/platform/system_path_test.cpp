// Windows only: every path reaches the system in the form that has no length limit (\\?\),
// made whole and plain first, since the system takes such a path as it stands. Wine accepts
// paths over 260 characters in any form, so a run under Wine cannot show that a long path
// works: these cases show the form instead.
#include <gtest/gtest.h>

#include <string>

#include "platform/windows_support_win32.h"

namespace orvane::platform {
namespace {

TEST(SystemPathTest, EveryPathTakesTheFormWithoutALengthLimit) {
  const std::string long_name(300, 'n');
  const struct {
    std::string path;
    std::wstring expected;
  } cases[] = {
      {R"(C:\Apps\Notes)", LR"(\\?\C:\Apps\Notes)"},
      {"C:/Apps/Notes/run.bat", LR"(\\?\C:\Apps\Notes\run.bat)"},
      {R"(C:\Apps\Old\..\Notes\.\run.bat)", LR"(\\?\C:\Apps\Notes\run.bat)"},
      {R"(\\server\share\Notes)", LR"(\\?\UNC\server\share\Notes)"},
      {R"(\\?\C:\Apps\Notes)", LR"(\\?\C:\Apps\Notes)"},
      {R"(C:\)" + long_name, LR"(\\?\C:\)" + Widen(long_name)},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(SystemPath(path), expected) << path;
  }
}

TEST(SystemPathTest, RelativePathIsTakenFromTheCurrentDirectory) {
  wchar_t current[4096];
  DWORD length = GetCurrentDirectoryW(4096, current);
  ASSERT_GT(length, 0u);
  std::wstring folder(current, length);
  if (!folder.ends_with(L'\\')) folder += L'\\';
  EXPECT_EQ(SystemPath(R"(Notes\run.bat)"), LR"(\\?\)" + folder + LR"(Notes\run.bat)");
}

}  // namespace
}  // namespace orvane::platform
