// UnOV on Windows without a display: it says so and changes nothing, rather than taking the
// open-file dialog that cannot be shown for a cancel.
#include <gtest/gtest.h>

#include "testsupport/test_support.h"

namespace orvane {
namespace {

TEST(WindowsRestorerTest, WithoutADisplayItSaysSoAndExitsWithOne) {
  if (!testing::kOnWindows) GTEST_SKIP() << "unov_test drives UnOV on this system";
  testing::TempDir start;
  testing::ProgramResult result =
      testing::RunProgram(testing::BinDir() + "/UnOV.exe", {}, {.working_dir = start.path()});
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_NE(result.err.find("could not start: no display is available"), std::string::npos)
      << result.err;
}

}  // namespace
}  // namespace orvane
