// Drives the windows of programs that a test starts on Windows (or under Wine), through the
// messages that a user's input sends: a click on a button, a key in a window, a text typed into
// a field. The test and its programs work on a desktop of their own, so that no other program's
// windows are met and, under Wine, the desktop takes the display that the test was given (see
// on_private_display.sh). Every wait has a deadline; a failure names what was awaited and the
// windows shown, and leaves a screenshot beside the test.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace orvane::testing {

class DesktopDriver {
 public:
  // Makes a desktop of this test program's own and works on it: the programs it starts from now
  // on show their windows there.
  DesktopDriver();
  ~DesktopDriver();
  DesktopDriver(const DesktopDriver&) = delete;
  DesktopDriver& operator=(const DesktopDriver&) = delete;

  // Waits until a window titled `title` other than the `known` ones is shown, and names it.
  ::testing::AssertionResult WaitForWindow(const std::string& title, HWND* window,
                                           const std::vector<HWND>& known = {}) const;
  // Waits until `window` is gone.
  ::testing::AssertionResult WaitUntilGone(HWND window) const;
  // Waits until `holds` returns true; `what` says what that means.
  ::testing::AssertionResult WaitUntil(const std::string& what,
                                       const std::function<bool()>& holds) const;

  // A failure saying `what`, with the windows shown, after a screenshot.
  ::testing::AssertionResult Failure(const std::string& what) const;

 private:
  HDESK desktop_ = nullptr;
};

// The shown top-level windows titled `title`.
std::vector<HWND> WindowsTitled(const std::string& title);

// The titles of the shown top-level windows on every desktop that have one, but `except`'s.
std::vector<std::string> OtherShownWindowTitles(HWND except);

// The names of the programs running now that a running program named `name` ("run.exe")
// started, such as the console host Windows starts for a console program that it gives a console
// of its own.
std::vector<std::string> ProgramsStartedBy(const std::string& name);

// The path of the system's program `name` ("cmd.exe").
std::string SystemProgram(const std::string& name);

// Starts `program` with `argument` in `folder` as Explorer starts one (a double-click, an
// association, a shortcut): through the shell, with no console of the caller's to share. The
// process, which the caller closes, or null.
HANDLE StartAsFromTheDesktop(const std::string& program, const std::string& argument,
                             const std::string& folder);

// Ends the user's session for `process` as Windows does at logoff: each of its top-level
// windows is asked (WM_QUERYENDSESSION) and told (WM_ENDSESSION), and once all of them have
// answered within the time Windows grants, the process is ended. True when it was ended.
bool EndSessionOf(HANDLE process);

// The text of a window of any program: a title, a label, a field.
std::string WindowText(HWND window);
// Types `text` into a field of another program, replacing what it held.
void SetWindowText(HWND field, const std::string& text);
// The text of a message box.
std::string MessageBoxText(HWND box);

// What a progress window (progress_window.h) shows: its heading, its figures, and how much of
// its bar is full (-1 when it shows no position).
struct ProgressView {
  std::string heading;
  std::string figures;
  int bar = -1;
  bool operator==(const ProgressView&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ProgressView& view);
// What the progress window `window` of any program shows.
ProgressView ViewProgressWindow(HWND window);

// Success when `window` sits in the middle of `area`, to a pixel.
::testing::AssertionResult CentredOn(HWND window, const RECT& area);

// Clicks `button` as the mouse does, without waiting for what the click starts.
void Click(HWND button);
// Presses and releases `key` (VK_RETURN, VK_ESCAPE, ...) in `window`, as the keyboard does when
// `window` has the focus.
void PressKey(HWND window, UINT key);

// Selects `folder` in the folder chooser `chooser` of another program (SHBrowseForFolder);
// false when it could not be passed to that program.
bool SelectFolder(HWND chooser, const std::string& folder);

}  // namespace orvane::testing
