// The launcher with a display: its error is a real message box, titled "Orvane Launcher", that
// closes with Return; the launcher then exits with 1 and prints nothing of the message.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "testsupport/test_support.h"
#include "testsupport/window_driver.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::Input;

TEST(OvlaunchOnDisplay, ErrorIsAMessageBoxThatReturnCloses) {
  testing::WindowDriver driver;
  testing::TempDir start;
  testing::BackgroundProgram launcher(testing::BinDir() + "/ovlaunch", {"missing.ov"},
                                      {.working_dir = start.path()});

  ASSERT_TRUE(driver.CloseWith("Orvane Launcher", Input().Keys({"Return"})))
      << "ovlaunch " << launcher.Describe();

  EXPECT_EQ(launcher.Wait(30s), 1) << launcher.Err();
  EXPECT_EQ(launcher.Err().find("Orvane Launcher:"), std::string::npos)
      << "the message went to standard error although a display was there: " << launcher.Err();
}

}  // namespace
}  // namespace orvane
