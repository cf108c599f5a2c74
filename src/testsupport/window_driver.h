// Drives the windows of programs on a private X server as a user would: finds a window by its
// title, gives it the keyboard, types, and waits for what the input must bring about (a window
// closes, another appears, a file is written). GTK may drop keys that come while a window is
// still settling, so the input is sent again, and only then, while its effect has not come and
// the window is still shown. Every wait has a deadline; a failure names what was awaited and the
// windows on the screen, and leaves a screenshot for the log.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testsupport/private_display.h"

namespace orvane::testing {

// A window on the screen: its title and its X id.
struct Window {
  std::string title;
  std::string id;
  bool operator==(const Window&) const = default;
};

// What a user types into a window, in order: key presses (xdotool's names, such as "Return",
// "Tab" or "ctrl+l") and text.
class Input {
 public:
  Input& Keys(const std::vector<std::string>& names);
  Input& Text(const std::string& text);

  // The xdotool command of each step, to follow "windowfocus --sync WINDOW".
  const std::vector<std::vector<std::string>>& steps() const { return steps_; }
  const std::string& description() const { return description_; }

 private:
  std::vector<std::vector<std::string>> steps_;
  std::string description_;
};

// A state that input must bring about, told in words for the failure message.
struct Effect {
  std::string description;
  std::function<bool()> happened;
};

class WindowDriver {
 public:
  // Starts the private X server; DISPLAY points at it for this process and what it starts.
  WindowDriver();

  const std::string& display() const { return display_.name(); }

  // The windows titled exactly `title` that are shown (mapped) now.
  std::vector<Window> Windows(const std::string& title) const;

  // A window titled `title` other than the `known` ones is shown.
  Effect WindowShown(const std::string& title, const std::vector<Window>& known = {}) const;
  // `window` is no longer shown.
  Effect WindowGone(const Window& window) const;

  // `window` lies wholly on the screen.
  Effect WindowOnScreen(const Window& window) const;

  // Waits until `effect` has come.
  ::testing::AssertionResult WaitFor(const Effect& effect) const;

  // Waits until a window titled `title` other than the `known` ones is shown, and names it.
  ::testing::AssertionResult WaitForWindow(const std::string& title, Window* window,
                                           const std::vector<Window>& known = {}) const;

  // Gives `window` the keyboard (waiting until it has it), sends `input` and waits for
  // `effect`. While the effect has not come and the window is still shown, sends the input
  // again, at growing intervals.
  ::testing::AssertionResult SendUntil(const Window& window, const Input& input,
                                       const Effect& effect) const;

  // Waits for the window titled `title` and sends `input` until that window has closed.
  ::testing::AssertionResult CloseWith(const std::string& title, const Input& input) const;

 private:
  // Sends every step of `input` to `window`; false when the window did not take the keyboard.
  bool Send(const Window& window, const Input& input) const;
  // A failure saying `what`, with the windows shown and a screenshot of the screen.
  ::testing::AssertionResult Failure(const std::string& what) const;

  PrivateDisplay display_;
};

}  // namespace orvane::testing
