// The real Orvane program: without a display it says so and exits 1; on a private X server its
// window is found by its title and driven with real key presses through xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "testsupport/test_support.h"
#include "testsupport/window_driver.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::Input;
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
  // Waits for the dialog, the one window titled "Orvane" at first.
  void WaitForDialog(testing::Window* dialog) {
    ASSERT_TRUE(driver_.WaitForWindow("Orvane", dialog)) << "Orvane " << orvane_.Describe();
  }

  // Presses Escape in the dialog until it has closed, then waits for Orvane to end.
  void QuitWithEscape(const testing::Window& dialog) {
    ASSERT_TRUE(driver_.SendUntil(dialog, Input().Keys({"Escape"}), driver_.WindowGone(dialog)));
    EXPECT_EQ(orvane_.Wait(30s), 0) << orvane_.Err();
  }

  testing::WindowDriver driver_;
  TempDir start_;
  testing::BackgroundProgram orvane_{kOrvane, {}, {.working_dir = start_.path()}};
};

TEST_F(OrvaneOnDisplay, EscapeQuitsWithExitCode0) {
  testing::Window dialog;
  ASSERT_NO_FATAL_FAILURE(WaitForDialog(&dialog));

  QuitWithEscape(dialog);
}

// Return in a field starts the creation, which asks for the two steps first; the dialog stays
// open afterwards.
TEST_F(OrvaneOnDisplay, ReturnInAFieldStartsTheCreation) {
  testing::Window dialog;
  ASSERT_NO_FATAL_FAILURE(WaitForDialog(&dialog));

  // The folder field has the focus at first; the message box is titled "Orvane" too.
  ASSERT_TRUE(
      driver_.SendUntil(dialog, Input().Keys({"Return"}), driver_.WindowShown("Orvane", {dialog})));
  testing::Window box;
  ASSERT_TRUE(driver_.WaitForWindow("Orvane", &box, {dialog}));
  ASSERT_TRUE(driver_.SendUntil(box, Input().Keys({"Return"}), driver_.WindowGone(box)));
  ASSERT_EQ(driver_.Windows("Orvane"), std::vector<testing::Window>{dialog});

  QuitWithEscape(dialog);
  EXPECT_TRUE(std::filesystem::is_empty(start_.path()));
}

// Return on a focused button presses that button: on "Quit" it quits, whatever the fields hold.
TEST_F(OrvaneOnDisplay, ReturnOnQuitQuits) {
  testing::Window dialog;
  ASSERT_NO_FATAL_FAILURE(WaitForDialog(&dialog));

  // From the folder field past "Browse...", the executable field, "Browse..." and "Create
  // Orvane!" to "Quit".
  ASSERT_TRUE(driver_.SendUntil(dialog, Input().Keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Return"}),
                                driver_.WindowGone(dialog)));
  EXPECT_EQ(orvane_.Wait(30s), 0) << orvane_.Err();
  EXPECT_TRUE(std::filesystem::is_empty(start_.path()));
}

}  // namespace
}  // namespace orvane
