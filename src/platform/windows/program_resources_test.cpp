// What Explorer shows of the Windows programs: each carries its version block (the description
// in its properties, the version) and the programs a user meets on the desktop carry an icon.
#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "orvane/version.h"
#include "platform/win32_text.h"
#include "testsupport/test_support.h"

namespace orvane {
namespace {

// One program to check: its file name under BinDir(), the FileDescription it must carry, and
// whether it must have an icon.
struct Program {
  const char* file;
  const char* description;
  bool has_icon;
};

// A .com and the .exe of the same name must carry the same description.
const Program kPrograms[] = {
    {"Orvane.exe", "Orvane", true},
    {"ovlaunch.exe", "Orvane Launcher", true},
    {"ovlaunch.com", "Orvane Launcher", true},
    {"UnOV.exe", "UnOV for Orvane", true},
    {"UnOV.com", "UnOV for Orvane", true},
    {"ovpack.exe", "Orvane Builder for scripts", false},
    {"ovmenu.exe", "Orvane menu entries", false},
    {"ovmenu.com", "Orvane menu entries", false},
    {"zip.exe", "Orvane packer", false},
    {"unzip.exe", "Orvane extractor", false},
};

// The text `name` of the version block `block`, or "(none)".
std::string VersionText(const std::vector<char>& block, const std::wstring& name) {
  void* text = nullptr;
  UINT length = 0;
  // The string table is read only under this one key; a text under any other key gives (none).
  const std::wstring path = L"\\StringFileInfo\\040904b0\\" + name;
  if (!VerQueryValueW(block.data(), path.c_str(), &text, &length) || length == 0) return "(none)";
  // The text VerQueryValueW gives points into `block` and ends in a zero.
  return platform::Narrow(static_cast<const wchar_t*>(text));
}

TEST(ProgramResourcesTest, EveryProgramCarriesItsVersionAndTheDesktopOnesAnIcon) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.file);
    const std::wstring path = platform::Widen(testing::BinDir() + "/" + program.file);
    // GetFileVersionInfoSizeW gives 0 for a file without a version block, or one it cannot read,
    // so the vector is then empty.
    std::vector<char> block(GetFileVersionInfoSizeW(path.c_str(), nullptr));
    ASSERT_FALSE(block.empty()) << "no version block";
    ASSERT_TRUE(
        GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));
    EXPECT_EQ(VersionText(block, L"FileDescription"), program.description);
    EXPECT_EQ(VersionText(block, L"ProductName"), "Orvane");
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root query gives the fixed part, which holds the version as four 16-bit numbers.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // Example: dwFileVersionMS 0x00010002 and dwFileVersionLS 0x00030004 give 1.2.3.4.
    const std::string version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(version, kVersion);
    // With index -1 and no output arrays, ExtractIconExW returns how many icons the file holds.
    const UINT icons = ExtractIconExW(path.c_str(), -1, nullptr, nullptr, 0);
    EXPECT_EQ(icons > 0, program.has_icon) << icons << " icons";
  }
}

}  // namespace
}  // namespace orvane
