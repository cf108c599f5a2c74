// The real Orvane.exe on Windows (or under Wine), driven as a user would through its windows: the
// dialog as its template lays it out, both choosers, the message boxes, and the creation of a
// package with the real zip.exe on real temporary folders.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "builder/orvane_help.h"
#include "builder/resource.h"
#include "package/messages.h"
#include "platform/filesystem.h"
#include "platform/win32_text.h"
#include "testsupport/desktop_driver_win32.h"
#include "testsupport/test_support.h"
#include "ui/display_text.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Click;
using testing::MessageBoxText;
using testing::PressKey;
using testing::TempDir;
using testing::WindowText;
using testing::WriteFile;

// A control of the dialog's template: where it is in dialog units, its styles and its text.
struct Control {
  const char* window_class;
  int id;
  int x, y, width, height;
  LONG style;  // beyond WS_CHILD and WS_VISIBLE
  const char* text;
};

const LONG kLabel = SS_LEFT | WS_GROUP;
// The fields' WS_BORDER becomes a sunken edge (WS_EX_CLIENTEDGE) in a dialog, as is checked
// apart.
const LONG kField = WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL;
const Control kTemplate[] = {
    {"Static", IDC_STATIC, 7, 7, 236, 18, kLabel | SS_SUNKEN,
     "Orvane lets you compress complete applications into a single file, and uncompress them "
     "on-the-fly when you execute them."},
    {"Static", IDC_STATIC, 7, 27, 236, 17, kLabel,
     "Step 1: Choose the program folder of the application you wish to compress.\n"
     "eg. C:\\Program Files\\Movie Maker"},
    {"Edit", IDC_FOLDER, 7, 45, 196, 14, kField, ""},
    {"Button", IDC_BROWSE_FOLDER, 204, 45, 39, 14, WS_TABSTOP, "&Browse..."},
    {"Static", IDC_STATIC, 7, 61, 236, 24, kLabel,
     "Step 2: Choose the executable file for the application, i.e. the program which is to be "
     "launched when the package is uncompressed.\n"
     "eg. C:\\Program Files\\Movie Maker\\moviemk.exe"},
    {"Edit", IDC_EXE, 7, 86, 196, 14, kField, ""},
    {"Button", IDC_BROWSE_EXE, 204, 86, 39, 14, WS_TABSTOP, "B&rowse..."},
    {"Button", IDOK, 130, 103, 55, 14, WS_TABSTOP, "&Create Orvane!"},
    {"Button", IDCANCEL, 188, 103, 55, 14, WS_TABSTOP, "&Quit"},
    {"Static", IDC_NOTICE, 7, 103, 121, 14, SS_CENTER | SS_CENTERIMAGE | SS_SUNKEN | WS_GROUP,
     "Run packages with ovlaunch."},
};

// Runs `measure` on the screen with the dialog's font, MS Sans Serif of 10 points, selected.
template <typename Measure>
auto InDialogFont(Measure measure) {
  HDC screen = GetDC(nullptr);
  HFONT font = CreateFontW(-MulDiv(10, GetDeviceCaps(screen, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL,
                           FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, L"MS Sans Serif");
  HGDIOBJ before = SelectObject(screen, font);
  auto result = measure(screen);
  SelectObject(screen, before);
  DeleteObject(font);
  ReleaseDC(nullptr, screen);
  return result;
}

// Pixels per 4 horizontal and per 8 vertical dialog units in the dialog's font, reckoned as the
// dialog manager does.
SIZE DialogBaseUnits() {
  return InDialogFont([](HDC screen) {
    TEXTMETRICW metrics;
    GetTextMetricsW(screen, &metrics);
    SIZE letters;
    const wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    GetTextExtentPoint32W(screen, kAlphabet, 52, &letters);
    return SIZE{(letters.cx / 26 + 1) / 2, metrics.tmHeight};
  });
}

// The height in pixels that a label's `text` takes, wrapped as a label wraps it at `width`.
LONG WrappedTextHeight(const std::string& text, LONG width) {
  return InDialogFont([&](HDC screen) {
    RECT place{0, 0, width, 0};
    DrawTextW(screen, platform::Widen(text).c_str(), -1, &place,
              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_LEFT);
    return place.bottom;
  });
}

// Left, top, width and height in pixels of a place in dialog units.
std::string Pixels(int x, int y, int width, int height) {
  static const SIZE base = DialogBaseUnits();
  return std::to_string(MulDiv(x, base.cx, 4)) + "," + std::to_string(MulDiv(y, base.cy, 8)) + " " +
         std::to_string(MulDiv(width, base.cx, 4)) + "x" +
         std::to_string(MulDiv(height, base.cy, 8));
}

std::string Describe(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " +
         std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

std::string ClassName(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return platform::Narrow(name);
}

// `window`'s place in the client area of `dialog`.
RECT PlaceIn(HWND dialog, HWND window) {
  RECT place;
  GetWindowRect(window, &place);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
  return place;
}

class OrvaneWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::MakeDirs(start_);
    testing::CopyPrograms(start_, {"Orvane.exe", "zip.exe"});
    WriteFile(folder_ + "\\run.exe", "MZ: begins as a program does");
    WriteFile(folder_ + "\\data\\settings.ini", "volume=3\r\n");
    WriteFile(sibling_ + "\\other.exe", "another application");
  }

  // Starts Orvane in the start directory and waits for its dialog.
  void Start() {
    orvane_.emplace(start_ + "\\Orvane.exe", std::vector<std::string>{},
                    testing::RunOptions{.working_dir = start_});
    ASSERT_TRUE(driver_.WaitForWindow("Orvane", &dialog_)) << orvane_->Describe();
  }

  // Waits until the dialog is gone and Orvane has ended with exit code 0.
  void ExpectQuit() {
    ASSERT_TRUE(driver_.WaitUntilGone(dialog_));
    EXPECT_EQ(orvane_->Wait(30s), 0) << orvane_->Describe();
  }

  // Step 1 with the folder chooser, choosing `folder`. The chooser rebuilds its tree when it
  // learns that folders have changed, which may undo a selection made just before: the step is
  // done again until the field shows the folder.
  void ChooseFolder(const std::string& folder) {
    HWND field = GetDlgItem(dialog_, IDC_FOLDER);
    ASSERT_TRUE(driver_.WaitUntil("the folder field shows " + folder, [&] {
      Click(GetDlgItem(dialog_, IDC_BROWSE_FOLDER));
      HWND chooser = nullptr;
      if (!driver_.WaitForWindow("Browse for Folder", &chooser)) return false;
      testing::SelectFolder(chooser, folder);
      Click(GetDlgItem(chooser, IDOK));
      return driver_.WaitUntilGone(chooser) && WindowText(field) == folder;
    }));
  }

  // Step 2 with the file chooser, typing `file` into its name field.
  void ChooseExecutable(const std::string& file) {
    Click(GetDlgItem(dialog_, IDC_BROWSE_EXE));
    HWND chooser = nullptr;
    ASSERT_TRUE(driver_.WaitForWindow("Open", &chooser));
    HWND name = GetDlgItem(chooser, cmb13);
    if (name == nullptr) name = GetDlgItem(chooser, edt1);
    testing::SetWindowText(name, file);
    Click(GetDlgItem(chooser, IDOK));
    ASSERT_TRUE(driver_.WaitUntilGone(chooser));
  }

  // Both steps: the folder `folder_` and its run.exe.
  void ChooseBothSteps() {
    ASSERT_NO_FATAL_FAILURE(ChooseFolder(folder_));
    ASSERT_NO_FATAL_FAILURE(ChooseExecutable(folder_ + "\\run.exe"));
    HWND field = GetDlgItem(dialog_, IDC_EXE);
    ASSERT_TRUE(driver_.WaitUntil("the executable field shows run.exe",
                                  [&] { return WindowText(field) == folder_ + "\\run.exe"; }));
  }

  // Waits for a message box titled `caption` and returns its text once OK has closed it.
  std::string CloseMessageBox(const std::string& caption) {
    HWND box = nullptr;
    EXPECT_TRUE(driver_.WaitForWindow(caption, &box, {dialog_}));
    if (box == nullptr) return "(no message box)";
    std::string text = MessageBoxText(box);
    EXPECT_EQ(GetWindow(box, GW_OWNER), dialog_) << "the box is not owned by the dialog";
    Click(GetDlgItem(box, IDOK));
    EXPECT_TRUE(driver_.WaitUntilGone(box));
    return text;
  }

  testing::DesktopDriver driver_;
  TempDir root_;
  const std::string start_ = root_.path() + "\\start dir";
  const std::string folder_ = root_.path() + "\\Apps\\Movie";
  const std::string sibling_ = root_.path() + "\\Apps\\Movie Maker";
  std::optional<testing::BackgroundProgram> orvane_;
  HWND dialog_ = nullptr;
};

TEST_F(OrvaneWindowsTest, DialogIsLaidOutAsItsTemplate) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const LONG style = GetWindowLongW(dialog_, GWL_STYLE);
  const LONG expected_style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  EXPECT_EQ(style & expected_style, expected_style);
  EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
  EXPECT_NE(GetWindowLongW(dialog_, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
  EXPECT_EQ(GetMenu(dialog_), nullptr);
  RECT client;
  GetClientRect(dialog_, &client);
  EXPECT_EQ(Describe(client), Pixels(0, 0, 250, 124));

  // The controls in the template's order, which is the order of the windows.
  HWND control = GetWindow(dialog_, GW_CHILD);
  for (const Control& expected : kTemplate) {
    SCOPED_TRACE(expected.text);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(ClassName(control), expected.window_class);
    EXPECT_EQ(static_cast<SHORT>(GetDlgCtrlID(control)), expected.id);
    EXPECT_EQ(Describe(PlaceIn(dialog_, control)),
              Pixels(expected.x, expected.y, expected.width, expected.height));
    const LONG control_style = GetWindowLongW(control, GWL_STYLE);
    EXPECT_EQ(control_style & (expected.style | WS_CHILD | WS_VISIBLE),
              expected.style | WS_CHILD | WS_VISIBLE);
    EXPECT_EQ(WindowText(control), expected.text);
    if (expected.id == IDC_STATIC) {
      RECT inside;
      GetClientRect(control, &inside);
      EXPECT_LE(WrappedTextHeight(expected.text, inside.right), inside.bottom)
          << "a line of the label is cut off";
    }
    if (expected.window_class == std::string("Edit")) {
      EXPECT_TRUE((control_style & WS_BORDER) != 0 ||
                  (GetWindowLongW(control, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0);
    }
    control = GetWindow(control, GW_HWNDNEXT);
  }
  EXPECT_EQ(control, nullptr) << "more controls than the template's ten";

  // Tab goes through the fields and buttons in order, and round again.
  std::vector<int> order;
  HWND stop = GetNextDlgTabItem(dialog_, nullptr, FALSE);
  for (HWND at = stop; order.size() < 7; at = GetNextDlgTabItem(dialog_, at, FALSE)) {
    order.push_back(GetDlgCtrlID(at));
  }
  EXPECT_EQ(order, (std::vector<int>{IDC_FOLDER, IDC_BROWSE_FOLDER, IDC_EXE, IDC_BROWSE_EXE, IDOK,
                                     IDCANCEL, IDC_FOLDER}));

  PressKey(dialog_, VK_ESCAPE);
  ExpectQuit();
}

TEST_F(OrvaneWindowsTest, CreatesAPackageThroughBothChoosers) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(ChooseBothSteps());

  Click(GetDlgItem(dialog_, IDOK));
  std::string text = CloseMessageBox("Orvane");

  std::vector<std::string> made;
  for (const auto& entry : fs::directory_iterator(start_)) {
    if (entry.path().filename() != "Orvane.exe" && entry.path().filename() != "zip.exe") {
      made.push_back(entry.path().string());
    }
  }
  ASSERT_EQ(made.size(), 2u) << text;
  EXPECT_EQ(text, messages::PackageCreated(made[0], made[1])) << "names the two files";
  EXPECT_TRUE(made[0].ends_with(".ov")) << made[0];
  EXPECT_FALSE(platform::Exists(folder_));
  EXPECT_TRUE(platform::Exists(sibling_));
  // The dialog stays, with both fields as they were.
  EXPECT_EQ(WindowText(GetDlgItem(dialog_, IDC_FOLDER)), folder_);
  EXPECT_EQ(WindowText(GetDlgItem(dialog_, IDC_EXE)), folder_ + "\\run.exe");
  PressKey(dialog_, VK_ESCAPE);
  ExpectQuit();
}

// The standard help command (F1 in the dialog) shows what Orvane does in a box owned by the
// dialog.
TEST_F(OrvaneWindowsTest, HelpCommandShowsTheHelp) {
  ASSERT_NO_FATAL_FAILURE(Start());
  PostMessageW(dialog_, WM_COMMAND, ID_HELP, 0);
  EXPECT_EQ(CloseMessageBox("Orvane"), OrvaneHelp());
  PressKey(dialog_, VK_ESCAPE);
  ExpectQuit();
}

// Step 2's chooser lists the folder's programs and the scripts that Windows runs as programs,
// not its other files.
TEST_F(OrvaneWindowsTest, ProgramChooserListsProgramsAndBatchFiles) {
  WriteFile(folder_ + "\\start.bat", "@echo off\r\n");
  WriteFile(folder_ + "\\start.cmd", "@echo off\r\n");
  WriteFile(folder_ + "\\readme.txt", "notes\r\n");
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(ChooseFolder(folder_));
  Click(GetDlgItem(dialog_, IDC_BROWSE_EXE));
  HWND chooser = nullptr;
  ASSERT_TRUE(driver_.WaitForWindow("Open", &chooser));
  HWND list = FindWindowExW(FindWindowExW(chooser, nullptr, L"SHELLDLL_DefView", nullptr), nullptr,
                            L"SysListView32", nullptr);
  ASSERT_NE(list, nullptr);
  // data, run.exe, start.bat and start.cmd.
  EXPECT_TRUE(driver_.WaitUntil("the chooser lists four items", [&] {
    return SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 4;
  })) << SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
  PressKey(chooser, VK_ESCAPE);
  ASSERT_TRUE(driver_.WaitUntilGone(chooser));
  PressKey(dialog_, VK_ESCAPE);
  ExpectQuit();
}

// "Movie Maker" begins like "Movie", but is another folder.
TEST_F(OrvaneWindowsTest, ExecutableOutsideTheFolderIsRefused) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(ChooseFolder(folder_));
  ASSERT_NO_FATAL_FAILURE(ChooseExecutable(sibling_ + "\\other.exe"));

  EXPECT_EQ(CloseMessageBox(messages::kErrorCaption), messages::kExecutableOutsideFolder);
  EXPECT_EQ(WindowText(GetDlgItem(dialog_, IDC_EXE)), "");
  PressKey(dialog_, VK_ESCAPE);
  ExpectQuit();
}

// Return in a field presses the default button, "Create Orvane!", which asks for both steps.
TEST_F(OrvaneWindowsTest, ReturnInAFieldStartsTheCreation) {
  ASSERT_NO_FATAL_FAILURE(Start());
  PressKey(GetDlgItem(dialog_, IDC_FOLDER), VK_RETURN);
  EXPECT_EQ(CloseMessageBox("Orvane"), messages::kStepsIncomplete);
  EXPECT_TRUE(IsWindow(dialog_));
  PressKey(dialog_, VK_ESCAPE);
  ExpectQuit();
  EXPECT_EQ(std::distance(fs::directory_iterator(start_), fs::directory_iterator()), 2);
}

TEST_F(OrvaneWindowsTest, CloseBoxQuits) {
  ASSERT_NO_FATAL_FAILURE(Start());
  PostMessageW(dialog_, WM_SYSCOMMAND, SC_CLOSE, 0);
  ExpectQuit();
}

// While zip.exe works (held by a stand-in until the test lets it go), the dialog answers, shows
// the step, takes no input and ignores a click, and the progress window shows over it; the
// package is made afterwards as ever.
TEST_F(OrvaneWindowsTest, StaysResponsiveShowsProgressAndTakesNoInputWhilePacking) {
  testing::MakeDirs(start_ + "\\real");
  fs::rename(start_ + "\\zip.exe", start_ + "\\real\\zip.exe");
  fs::copy_file(testing::TestProgramFolder() + "\\held_tool.exe", start_ + "\\zip.exe");
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(ChooseBothSteps());

  Click(GetDlgItem(dialog_, IDOK));
  ASSERT_TRUE(driver_.WaitUntil("zip.exe runs",
                                [&] { return platform::Exists(start_ + "\\zip.exe.running"); }));
  HWND notice = GetDlgItem(dialog_, IDC_NOTICE);
  EXPECT_TRUE(driver_.WaitUntil("the notice names the step",
                                [&] { return WindowText(notice) == messages::kCompressing; }));
  EXPECT_TRUE(
      driver_.WaitUntil("the dialog takes no input", [&] { return !IsWindowEnabled(dialog_); }));
  DWORD_PTR answer = 0;
  EXPECT_TRUE(SendMessageTimeoutW(dialog_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer));
  // A click that another program sends is ignored too.
  EXPECT_TRUE(SendMessageTimeoutW(GetDlgItem(dialog_, IDCANCEL), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG,
                                  5000, &answer));
  EXPECT_TRUE(IsWindow(dialog_));

  HWND progress = nullptr;
  ASSERT_TRUE(driver_.WaitForWindow(messages::kCompressing, &progress));
  EXPECT_EQ(GetWindow(progress, GW_OWNER), dialog_);
  RECT dialog_place;
  GetWindowRect(dialog_, &dialog_place);
  EXPECT_TRUE(testing::CentredOn(progress, dialog_place));
  // The stand-in's first figure: 1 of 3 files, 1000 of 4000 bytes.
  const testing::ProgressView expected{messages::kCompressing,
                                       ui::DescribeWorkCounts({1, 3, 1000, 4000}), 250};
  EXPECT_TRUE(driver_.WaitUntil("the window shows the heading, the figures and the bar",
                                [&] { return testing::ViewProgressWindow(progress) == expected; }));
  EXPECT_EQ(testing::ViewProgressWindow(progress), expected);

  WriteFile(start_ + "\\release", "");
  EXPECT_TRUE(CloseMessageBox("Orvane").starts_with("Successfully created:"));
  EXPECT_FALSE(IsWindow(progress)) << "the progress window is still there";
  EXPECT_FALSE(platform::Exists(folder_));
  EXPECT_TRUE(IsWindowEnabled(dialog_));
  EXPECT_EQ(WindowText(notice), "Run packages with ovlaunch.");
  PressKey(dialog_, VK_ESCAPE);
  ExpectQuit();
}

}  // namespace
}  // namespace orvane
