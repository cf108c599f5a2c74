/*
 * Drives the windows of programs under test through xdotool: it finds visible windows by exact
 * title, sends keys and text, and checks conditions such as a window appearing, closing or lying
 * wholly on the screen. Each condition is an Effect, a description paired with a check function.
 * WaitFor polls an Effect until it holds, and SendUntil uses one to decide whether input must be
 * sent again, at doubling intervals, all within a 30-second patience. Every failure goes through
 * Failure, which adds the titles of the visible windows and a screenshot of the whole screen to
 * the message.
 */
#include "testsupport/window_driver.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string_view>

#include "testsupport/test_support.h"

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long a window may take to appear, and input to take effect, on a busy machine.
constexpr std::chrono::milliseconds kPatience = 30s;
// How long input may take to show its effect before it is sent again; doubled each time.
constexpr std::chrono::milliseconds kFirstResend = 2s;

// Runs xdotool on the private display; a call that hangs (a window that never takes the
// keyboard) ends after ten seconds with a failing exit code.
ProgramResult Xdotool(const std::vector<std::string>& arguments) {
  // timeout's first argument is the limit in seconds; when it ends xdotool, timeout exits with a
  // non-zero code.
  std::vector<std::string> command = {"10", "xdotool"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunProgram("/usr/bin/timeout", command);
}

// xdotool matches names as extended regular expressions (ignoring case): `title` whole, as plain
// text.
std::string ExactName(const std::string& title) {
  std::string pattern = "^";
  for (char c : title) {
    // Example: "Save (1)" becomes "^Save \(1\)$". xdotool still ignores case, so a title with
    // other capitals matches too.
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

std::vector<std::string> Lines(const std::string& text) {
  std::istringstream stream(text);
  std::vector<std::string> lines;
  // getline drops each '\n'; a last line without one is still taken, and a final newline adds no
  // empty entry.
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::string Describe(const Window& window) {
  return "the window \"" + window.title + "\" (" + window.id + ")";
}

std::string NotWithinPatience(const Effect& effect) {
  // kPatience / 1s is the whole number of seconds, 30.
  return "not within " + std::to_string(kPatience / 1s) + " s: " + effect.description;
}

bool Contains(const std::vector<Window>& windows, const Window& window) {
  // Windows match by Window's operator==.
  return std::find(windows.begin(), windows.end(), window) != windows.end();
}

// The first of `windows` that is not among `known`.
std::optional<Window> FirstNew(const std::vector<Window>& windows,
                               const std::vector<Window>& known) {
  for (const Window& window : windows) {
    if (!Contains(known, window)) return window;
  }
  return std::nullopt;
}

}  // namespace

Input& Input::Keys(const std::vector<std::string>& names) {
  std::vector<std::string> step = {"key"};
  step.insert(step.end(), names.begin(), names.end());
  steps_.push_back(step);
  // Each Keys call is a single xdotool step naming all its keys. The description joins everything
  // with spaces, so Keys({"ctrl+s"}) then Text("a") gives: ctrl+s "a".
  for (const std::string& name : names) description_ += (description_.empty() ? "" : " ") + name;
  return *this;
}

Input& Input::Text(const std::string& text) {
  // "--" ends xdotool's options, so text that begins with '-' is typed, not parsed.
  steps_.push_back({"type", "--", text});
  description_ += (description_.empty() ? "\"" : " \"") + text + "\"";
  return *this;
}

WindowDriver::WindowDriver() = default;

std::vector<Window> WindowDriver::Windows(const std::string& title) const {
  std::vector<Window> windows;
  // Each output line of the search is one window id; a search that fails or finds nothing gives no
  // lines and an empty list. Every window found keeps the title that was searched for.
  for (const std::string& id :
       Lines(Xdotool({"search", "--onlyvisible", "--name", ExactName(title)}).out)) {
    windows.push_back({title, id});
  }
  return windows;
}

Effect WindowDriver::WindowShown(const std::string& title, const std::vector<Window>& known) const {
  // Example: with two known windows the description reads: a window "X" besides the 2 is shown.
  std::string besides = known.empty() ? "" : " besides the " + std::to_string(known.size());
  return {"a window \"" + title + "\"" + besides + " is shown",
          [this, title, known] { return FirstNew(Windows(title), known).has_value(); }};
}

Effect WindowDriver::WindowGone(const Window& window) const {
  // The window counts as gone once no visible window with its title has its id.
  return {Describe(window) + " has closed",
          [this, window] { return !Contains(Windows(window.title), window); }};
}

Effect WindowDriver::WindowOnScreen(const Window& window) const {
  return {Describe(window) + " lies wholly on the screen", [window] {
            std::istringstream screen(Xdotool({"getdisplaygeometry"}).out);
            long screen_width = 0, screen_height = 0;
            // getdisplaygeometry prints the width and the height, separated by a space.
            screen >> screen_width >> screen_height;
            // Lines "X=0", "Y=0", "WIDTH=900", "HEIGHT=600", ...
            long x = -1, y = -1, width = 0, height = 0;
            for (const std::string& line :
                 Lines(Xdotool({"getwindowgeometry", "--shell", window.id}).out)) {
              for (auto [name, value] :
                   {std::pair{"X=", &x}, {"Y=", &y}, {"WIDTH=", &width}, {"HEIGHT=", &height}}) {
                // stol throws if a value is not a number.
                if (line.starts_with(name)) *value = std::stol(line.substr(std::strlen(name)));
              }
            }
            // A position left unparsed stays -1 and fails. Example: 900x600 at 50,40 on a 1024x768
            // screen holds, since 950 <= 1024 and 640 <= 768.
            return x >= 0 && y >= 0 && width > 0 && x + width <= screen_width &&
                   y + height <= screen_height;
          }};
}

::testing::AssertionResult WindowDriver::WaitFor(const Effect& effect) const {
  if (PollUntil(effect.happened, kPatience)) return ::testing::AssertionSuccess();
  return Failure(NotWithinPatience(effect));
}

::testing::AssertionResult WindowDriver::WaitForWindow(const std::string& title, Window* window,
                                                       const std::vector<Window>& known) const {
  // Writes the window it finds into *window, so the caller learns which new window appeared.
  auto found = [&] {
    std::optional<Window> shown = FirstNew(Windows(title), known);
    if (shown) *window = *shown;
    return shown.has_value();
  };
  if (PollUntil(found, kPatience)) return ::testing::AssertionSuccess();
  // WindowShown is built here only for its description.
  return Failure(NotWithinPatience(WindowShown(title, known)));
}

::testing::AssertionResult WindowDriver::SendUntil(const Window& window, const Input& input,
                                                   const Effect& effect) const {
  const Clock::time_point give_up = Clock::now() + kPatience;
  int sent = 0;
  // Sends, then waits 2 s, 4 s, 8 s and so on, each wait capped by the time left. Input that was
  // lost, for example because the window was not ready yet, is sent again without piling up.
  for (std::chrono::milliseconds interval = kFirstResend; !effect.happened(); interval *= 2) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now());
    if (left <= 0ms) {
      return Failure(NotWithinPatience(effect) + "; " + input.description() + " sent " +
                     std::to_string(sent) + " times to " + Describe(window));
    }
    // Input goes only to a window still visible with this id; sent counts only complete Send
    // calls, for the message.
    if (Contains(Windows(window.title), window) && Send(window, input)) ++sent;
    // The result is not needed, because the loop condition checks the effect again.
    PollUntil(effect.happened, std::min(interval, left));
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult WindowDriver::CloseWith(const std::string& title,
                                                   const Input& input) const {
  Window window;
  // A window that never appears ends the call with that failure.
  if (::testing::AssertionResult found = WaitForWindow(title, &window); !found) return found;
  // Example: Keys({"Escape"}) is sent again until the window has closed.
  return SendUntil(window, input, WindowGone(window));
}

bool WindowDriver::Send(const Window& window, const Input& input) const {
  for (const std::vector<std::string>& step : input.steps()) {
    // Each step first gives the window the keyboard, so no key reaches another window.
    std::vector<std::string> arguments = {"windowfocus", "--sync", window.id};
    arguments.insert(arguments.end(), step.begin(), step.end());
    // A failing step leaves the later steps unsent and makes Send return false.
    if (Xdotool(arguments).exit_code != 0) return false;
  }
  return true;
}

::testing::AssertionResult WindowDriver::Failure(const std::string& what) const {
  std::string shown;
  for (const std::string& name :
       Lines(Xdotool({"search", "--onlyvisible", "--name", ".", "getwindowname", "%@"}).out)) {
    shown += (shown.empty() ? "\"" : ", \"") + name + "\"";
  }
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name =
      test == nullptr ? "window-driver" : std::string(test->test_suite_name()) + "." + test->name();
  // The '/' in parameterized test names would make part of the file name a folder.
  std::replace(name.begin(), name.end(), '/', '_');
  // Counts across all failures in this process, so screenshots of one test do not overwrite each
  // other.
  static int screenshots = 0;
  // The screenshot goes into the current folder.
  const std::string screenshot =
      (std::filesystem::current_path() / (name + "-" + std::to_string(++screenshots) + ".png"))
          .string();
  // import with "-window root" captures the whole screen.
  ProgramResult taken = RunProgram("/usr/bin/import", {"-window", "root", screenshot});
  return ::testing::AssertionFailure()
         << what << "\nwindows shown on " << display() << ": " << (shown.empty() ? "none" : shown)
         << "\nscreenshot: " << (taken.exit_code == 0 ? screenshot : "not taken: " + taken.err);
}

}  // namespace orvane::testing
