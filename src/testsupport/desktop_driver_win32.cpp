/*
 * Drives windows on Win32 for tests: the driver makes a private desktop and moves the constructing
 * thread onto it, then waits by polling for visible top-level windows by exact title, reads and
 * sets their text through window messages with timeouts, posts clicks and keys, reads progress
 * windows, and ends a process the way a logoff would. Windows that belong to other processes are
 * only reached through messages, and a pointer that a message carries is copied into the target
 * process first. When a wait runs out, the failure lists every shown window and saves a bitmap of
 * the screen in the current directory.
 */
#include "testsupport/desktop_driver_win32.h"

// After windows.h, which it needs.
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/win32_text.h"
#include "platform/windows_support_win32.h"
#include "testsupport/test_support.h"

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;
using platform::Narrow;
using platform::Widen;

// How long a window may take to appear, and input to take effect, on a busy machine.
constexpr std::chrono::milliseconds kPatience = 30s;
// How long another program may take to answer a message.
constexpr UINT kAnswerMilliseconds = 10000;
// Under Wine, a desktop with a size is drawn as one window with title bars in it.
constexpr wchar_t kWineDesktopSizes[] = L"Software\\Wine\\Explorer\\Desktops";
constexpr wchar_t kDesktopSize[] = L"1024x768";

// The process id keeps concurrent test processes on separate desktops and lets the constructor and
// destructor derive the same name without storing it.
std::wstring DesktopName() { return L"orvane-test-" + std::to_wstring(GetCurrentProcessId()); }

std::vector<HWND> ShownWindows() {
  std::vector<HWND> windows;
  EnumWindows(
      [](HWND window, LPARAM found) {
        // The LPARAM carries the vector's address; returning TRUE keeps the enumeration going over
        // every top-level window.
        if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  return windows;
}

// Saves what the desktop shows as a bitmap file at `path`.
void SaveScreenshot(const std::filesystem::path& path) {
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  HDC screen = GetDC(nullptr);
  HDC copy = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ before = SelectObject(copy, bitmap);
  BitBlt(copy, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  // The bitmap is selected out of the memory context again before GetDIBits reads it.
  SelectObject(copy, before);
  // A positive height asks for rows bottom-up, the order a BMP file stores them in, at 24 bits per
  // pixel and uncompressed.
  BITMAPINFOHEADER info{sizeof info, width, height, 1, 24, BI_RGB};
  // Each row is padded to a multiple of 4 bytes: a width of 1023 gives 3069 bytes, and (3069 + 3)
  // / 4 * 4 = 3072.
  std::string pixels(static_cast<std::size_t>((width * 3 + 3) / 4 * 4) * height, '\0');
  GetDIBits(copy, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
            DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(copy);
  ReleaseDC(nullptr, screen);
  // The pixel data starts right after the two headers, which is the last field's offset.
  BITMAPFILEHEADER file{0x4d42, static_cast<DWORD>(sizeof file + sizeof info + pixels.size()), 0, 0,
                        sizeof file + sizeof info};
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&info), sizeof info);
  out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
}

}  // namespace

// The Wine size is registered under the desktop's name before the desktop exists; the result of
// that write is not checked. Only this thread is moved to the new desktop, and either failure
// throws.
DesktopDriver::DesktopDriver() {
  std::wstring name = DesktopName();
  RegSetKeyValueW(HKEY_CURRENT_USER, kWineDesktopSizes, name.c_str(), REG_SZ, kDesktopSize,
                  sizeof kDesktopSize);
  desktop_ = CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
  if (desktop_ == nullptr || !SetThreadDesktop(desktop_)) {
    throw std::runtime_error("desktop: " + platform::LastErrorText());
  }
}

// Runs even when nothing was found; the registry value is removed by the same derived name.
DesktopDriver::~DesktopDriver() {
  CloseDesktop(desktop_);
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kWineDesktopSizes, DesktopName().c_str());
}

::testing::AssertionResult DesktopDriver::WaitForWindow(const std::string& title, HWND* window,
                                                        const std::vector<HWND>& known) const {
  // Windows listed in `known` are passed over, so a second window with an already seen title can
  // be awaited; the first new match wins.
  return WaitUntil("a window titled \"" + title + "\" is shown", [&] {
    for (HWND shown : WindowsTitled(title)) {
      if (std::find(known.begin(), known.end(), shown) == known.end()) {
        *window = shown;
        return true;
      }
    }
    return false;
  });
}

::testing::AssertionResult DesktopDriver::WaitUntilGone(HWND window) const {
  // The title is read once, before waiting, because a destroyed window has no text left to report.
  return WaitUntil("the window \"" + WindowText(window) + "\" is gone",
                   [window] { return !IsWindow(window); });
}

::testing::AssertionResult DesktopDriver::WaitUntil(const std::string& what,
                                                    const std::function<bool()>& holds) const {
  if (PollUntil(holds, kPatience)) return ::testing::AssertionSuccess();
  // kPatience / 1s yields the whole seconds, 30 here.
  return Failure("not within " + std::to_string(kPatience / 1s) + " s: " + what);
}

::testing::AssertionResult DesktopDriver::Failure(const std::string& what) const {
  std::string shown;
  for (HWND window : ShownWindows()) {
    shown += (shown.empty() ? "\"" : ", \"") + WindowText(window) + "\"";
  }
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test the screenshot gets a fixed prefix; a '/' in a parameterized test's
  // name would otherwise split the file path.
  std::string name = test == nullptr ? "desktop-driver"
                                     : std::string(test->test_suite_name()) + "." + test->name();
  std::replace(name.begin(), name.end(), '/', '_');
  // Counts across the whole process, so repeated failures in one test never overwrite each other's
  // screenshot.
  static int screenshots = 0;
  const std::filesystem::path screenshot =
      std::filesystem::current_path() / (name + "-" + std::to_string(++screenshots) + ".bmp");
  SaveScreenshot(screenshot);
  return ::testing::AssertionFailure()
         << what << "; windows shown: " << shown << "; screenshot: " << screenshot.string();
}

std::vector<HWND> WindowsTitled(const std::string& title) {
  std::vector<HWND> windows = ShownWindows();
  std::erase_if(windows, [&](HWND window) { return WindowText(window) != title; });
  return windows;
}

// Windows without a title are skipped, as is `except`.
std::vector<std::string> OtherShownWindowTitles(HWND except) {
  // On every desktop: a console window belongs to the console's host, which may show it on
  // another desktop than the program's.
  struct Search {
    HWND except;
    std::vector<std::string> titles;
  } search{except, {}};
  EnumDesktopsW(
      GetProcessWindowStation(),
      [](LPWSTR name, LPARAM found) {
        HDESK desktop = OpenDesktopW(name, 0, FALSE, DESKTOP_READOBJECTS | DESKTOP_ENUMERATE);
        // Desktops this process may not open are passed over, and the enumeration goes on.
        if (desktop == nullptr) return TRUE;
        EnumDesktopWindows(
            desktop,
            [](HWND window, LPARAM found) {
              auto* search = reinterpret_cast<Search*>(found);
              if (std::string title = WindowText(window);
                  window != search->except && IsWindowVisible(window) && !title.empty()) {
                search->titles.push_back(title);
              }
              return TRUE;
            },
            found);
        CloseDesktop(desktop);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.titles;
}

// The snapshot is copied first so both loops below walk the same list. Every process whose
// executable matches `name`, case-insensitively, contributes its direct children, so several
// parents of that name merge their lists.
std::vector<std::string> ProgramsStartedBy(const std::string& name) {
  std::vector<PROCESSENTRY32W> processes;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // A failed snapshot gives a marker entry rather than an empty list, which a caller would read as
  // no children.
  if (snapshot == INVALID_HANDLE_VALUE) return {"(no list of processes)"};
  PROCESSENTRY32W entry{sizeof entry};
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    processes.push_back(entry);
  }
  CloseHandle(snapshot);
  std::vector<std::string> started;
  for (const PROCESSENTRY32W& parent : processes) {
    if (_wcsicmp(parent.szExeFile, Widen(name).c_str()) != 0) continue;
    for (const PROCESSENTRY32W& child : processes) {
      if (child.th32ParentProcessID == parent.th32ProcessID) {
        started.push_back(Narrow(child.szExeFile));
      }
    }
  }
  return started;
}

std::string SystemProgram(const std::string& name) {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  // GetSystemDirectoryW returns the length without the terminating null, which bounds the view.
  return Narrow(std::wstring_view(folder, length)) + "\\" + name;
}

// Starts `program` the way the shell does and returns a process handle the caller must close, or
// nullptr; SEE_MASK_FLAG_NO_UI keeps the shell from showing its own error box on failure.
HANDLE StartAsFromTheDesktop(const std::string& program, const std::string& argument,
                             const std::string& folder) {
  const std::wstring file = Widen(program), parameters = platform::CommandLine({argument}),
                     directory = Widen(folder);
  SHELLEXECUTEINFOW start{sizeof start};
  start.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NO_CONSOLE | SEE_MASK_FLAG_NO_UI;
  start.lpFile = file.c_str();
  start.lpParameters = parameters.c_str();
  start.lpDirectory = directory.c_str();
  start.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&start) ? start.hProcess : nullptr;
}

bool EndSessionOf(HANDLE process) {
  struct Search {
    DWORD id;
    std::vector<HWND> windows;
  } search{GetProcessId(process), {}};
  EnumWindows(
      [](HWND window, LPARAM found) {
        auto* search = reinterpret_cast<Search*>(found);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == search->id) search->windows.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  constexpr UINT kHungAppMilliseconds = 5000;  // Windows' own limit
  bool all_answered = true;
  // Every window of the process gets WM_QUERYENDSESSION before any gets WM_ENDSESSION, as at
  // logoff.
  for (UINT message : {WM_QUERYENDSESSION, WM_ENDSESSION}) {
    for (HWND window : search.windows) {
      DWORD_PTR answer = 0;
      // The send comes before `&& all_answered`, so a window that timed out does not stop the rest
      // from being asked.
      all_answered = SendMessageTimeoutW(window, message, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL,
                                         kHungAppMilliseconds, &answer) != 0 &&
                     all_answered;
    }
  }
  // The process is terminated only if every message was answered in time; otherwise it keeps
  // running and false is returned.
  return all_answered && TerminateProcess(process, kKilledExitCode);
}

std::string WindowText(HWND window) {
  // WM_GETTEXT, unlike GetWindowTextW, asks a field of another program for what it holds.
  std::wstring text(32768, L'\0');
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                           SMTO_ABORTIFHUNG, kAnswerMilliseconds, &length)) {
    // A window that is hung or takes longer than kAnswerMilliseconds reads as empty.
    return "";
  }
  return Narrow(std::wstring_view(text.data(), length));
}

void SetWindowText(HWND field, const std::string& text) {
  std::wstring wide = Widen(text);
  // The outcome is not reported; a caller checks by reading the text back.
  SendMessageTimeoutW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()),
                      SMTO_ABORTIFHUNG, kAnswerMilliseconds, nullptr);
}

std::string MessageBoxText(HWND box) {
  constexpr int kMessageBoxText = 0xffff;  // the box's label
  return WindowText(GetDlgItem(box, kMessageBoxText));
}

std::ostream& operator<<(std::ostream& out, const ProgressView& view) {
  return out << "\"" << view.heading << "\", \"" << view.figures << "\", bar at " << view.bar;
}

ProgressView ViewProgressWindow(HWND window) {
  ProgressView view;
  // The first static label in child order fills `heading` and the second `figures`; later labels
  // are ignored.
  std::vector<std::string*> labels{&view.heading, &view.figures};  // in the window's order
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t name[64] = {};
    GetClassNameW(child, name, 64);
    DWORD_PTR position = 0;
    if (lstrcmpiW(name, WC_STATICW) == 0 && !labels.empty()) {
      *labels.front() = WindowText(child);
      labels.erase(labels.begin());
    } else if (lstrcmpiW(name, PROGRESS_CLASSW) == 0 &&
               (GetWindowLongW(child, GWL_STYLE) & PBS_MARQUEE) == 0 &&
               SendMessageTimeoutW(child, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, kAnswerMilliseconds,
                                   &position)) {
      view.bar = static_cast<int>(position);
    }
  }
  return view;
}

::testing::AssertionResult CentredOn(HWND window, const RECT& area) {
  RECT place;
  GetWindowRect(window, &place);
  // Doubled centres are compared, so no halving rounds: a window spanning 0 to 100 in an area
  // spanning 0 to 102 gives dx = 100 - 102 = -2, which passes, a tolerance of one pixel.
  const LONG dx = (place.left + place.right) - (area.left + area.right);
  const LONG dy = (place.top + place.bottom) - (area.top + area.bottom);
  if (std::abs(dx) <= 2 && std::abs(dy) <= 2) return ::testing::AssertionSuccess();
  auto describe = [](const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " to " + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
  };
  return ::testing::AssertionFailure()
         << "the window at " << describe(place) << " is not centred on " << describe(area);
}

// Posted, so this returns before the button has acted; callers wait for the effect.
void Click(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

void PressKey(HWND window, UINT key) {
  // lParam 1 is a repeat count of one; the key-up value also sets the previous-state and
  // transition bits that a real release carries.
  PostMessageW(window, WM_KEYDOWN, key, 1);
  PostMessageW(window, WM_KEYUP, key, 0xc0000001);
}

bool SelectFolder(HWND chooser, const std::string& folder) {
  // The message carries a pointer, which must point into the chooser's own process.
  DWORD process_id = 0;
  GetWindowThreadProcessId(chooser, &process_id);
  // The rights asked for are exactly those needed to allocate and write memory in the chooser's
  // process.
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, process_id);
  if (process == nullptr) return false;
  std::wstring path = Widen(folder);
  const SIZE_T size = (path.size() + 1) * sizeof(wchar_t);
  void* there = VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE);
  // wParam TRUE tells the chooser that lParam is a path string. The remote copy is freed once the
  // send has returned or timed out.
  bool selected =
      there != nullptr && WriteProcessMemory(process, there, path.c_str(), size, nullptr) &&
      SendMessageTimeoutW(chooser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(there),
                          SMTO_ABORTIFHUNG, kAnswerMilliseconds, nullptr);
  if (there != nullptr) VirtualFreeEx(process, there, 0, MEM_RELEASE);
  CloseHandle(process);
  return selected;
}

}  // namespace orvane::testing
