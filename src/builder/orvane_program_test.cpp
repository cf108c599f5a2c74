// The real Orvane program: without a display it says so and exits 1; on a private X server its
// window is found by its title and driven with real key presses through xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "testsupport/private_display.h"
#include "testsupport/test_support.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::ProgramResult;
using testing::RunProgram;
using testing::TempDir;

const std::string kOrvane = testing::BinDir() + "/Orvane";

TEST(OrvaneProgram, WithoutADisplaySaysSoAndExits1) {
  for (const char* display : {"", ":4711"}) {
    SCOPED_TRACE(display);
    ProgramResult result = RunProgram(kOrvane, {}, {.env = {{"DISPLAY", display}}});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              "Orvane: no graphical display could be opened (check DISPLAY).\n"
              "To make a package without a display, use ovpack.\n");
  }
}

class OrvaneOnDisplay : public ::testing::Test {
 protected:
  OrvaneOnDisplay() {
    orvane_ = std::async(std::launch::async, [this] {
      return RunProgram(kOrvane, {}, {.working_dir = start_.path()});
    });
  }
  ~OrvaneOnDisplay() override {
    // A program still running here means a test failed: end it so the test does not hang.
    if (orvane_.valid() && orvane_.wait_for(0s) != std::future_status::ready) {
      for (const std::string& window : VisibleWindows()) Xdotool({"windowkill", window});
    }
  }

  static std::string Xdotool(const std::vector<std::string>& arguments) {
    return RunProgram("/usr/bin/xdotool", arguments).out;
  }

  // Ids of the visible windows titled "Orvane" (the dialog and its message boxes).
  static std::vector<std::string> VisibleWindows() {
    std::istringstream ids(Xdotool({"search", "--onlyvisible", "--name", "^Orvane$"}));
    std::vector<std::string> windows;
    for (std::string id; ids >> id;) windows.push_back(id);
    return windows;
  }

  static std::vector<std::string> WaitForWindows(std::size_t count,
                                                 std::chrono::seconds patience = 20s) {
    auto give_up = std::chrono::steady_clock::now() + patience;
    std::vector<std::string> windows = VisibleWindows();
    while (windows.size() != count && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(100ms);
      windows = VisibleWindows();
    }
    return windows;
  }

  // Real key presses into `window` (GTK ignores keys sent to a window directly).
  static void PressKeys(const std::string& window, const std::vector<std::string>& keys) {
    Xdotool({"windowfocus", "--sync", window});
    std::this_thread::sleep_for(300ms);
    for (const std::string& key : keys) Xdotool({"key", key});
  }

  // Presses Escape in `window` until Orvane has ended: GTK may drop a key that comes while a
  // window is still settling.
  ProgramResult QuitWithEscape(const std::string& window) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      PressKeys(window, {"Escape"});
      if (orvane_.wait_for(4s) == std::future_status::ready) return orvane_.get();
    }
    ADD_FAILURE() << "Orvane did not end on Escape";
    return {};
  }

  testing::PrivateDisplay display_;
  TempDir start_;
  std::future<ProgramResult> orvane_;
};

TEST_F(OrvaneOnDisplay, EscapeQuitsWithExitCode0) {
  std::vector<std::string> windows = WaitForWindows(1);
  ASSERT_EQ(windows.size(), 1u);

  ProgramResult result = QuitWithEscape(windows[0]);
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

// Return in a field starts the creation, which asks for the two steps first; the dialog stays
// open afterwards.
TEST_F(OrvaneOnDisplay, ReturnInAFieldStartsTheCreation) {
  std::vector<std::string> windows = WaitForWindows(1);
  ASSERT_EQ(windows.size(), 1u);
  const std::string dialog = windows[0];

  // The folder field has the focus at first. GTK may drop a key that comes while the window is
  // still settling: press again until the box is there.
  for (int attempt = 0; attempt < 5 && windows.size() != 2; ++attempt) {
    PressKeys(dialog, {"Return"});
    windows = WaitForWindows(2, 4s);  // the message box is titled "Orvane" too
  }
  ASSERT_EQ(windows.size(), 2u);
  const std::string box = windows[0] == dialog ? windows[1] : windows[0];
  PressKeys(box, {"Return"});
  ASSERT_EQ(WaitForWindows(1), std::vector<std::string>{dialog});

  ProgramResult result = QuitWithEscape(dialog);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(std::filesystem::is_empty(start_.path()));
}

// Return on a focused button presses that button: on "Quit" it quits, whatever the fields hold.
TEST_F(OrvaneOnDisplay, ReturnOnQuitQuits) {
  std::vector<std::string> windows = WaitForWindows(1);
  ASSERT_EQ(windows.size(), 1u);

  // From the folder field past "Browse...", the executable field, "Browse..." and "Create
  // Orvane!" to "Quit".
  PressKeys(windows[0], {"Tab", "Tab", "Tab", "Tab", "Tab", "Return"});

  ASSERT_EQ(orvane_.wait_for(20s), std::future_status::ready) << "Orvane did not quit";
  ProgramResult result = orvane_.get();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(std::filesystem::is_empty(start_.path()));
}

}  // namespace
}  // namespace orvane
