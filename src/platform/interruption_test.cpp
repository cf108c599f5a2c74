// What InstallInterruptionFlag promises on every system: a user's request to stop (Ctrl+C at the
// program's console) sets the flag instead of ending the program, and the program, once it has
// seen the flag, ends with 128 + the request's number.
#include "platform/interruption.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/filesystem.h"
#include "testsupport/test_support.h"

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;
using testing::BackgroundProgram;
using testing::PollUntil;
using testing::ReadFile;
using testing::TempDir;

TEST(InterruptionFlagTest, RequestToStopIsSeenAndGivesTheExitStatus) {
  TempDir temp;
  const std::string report = temp / "report";
  BackgroundProgram child(ORVANE_TEST_CHILD, {report, "await-interruption"},
                          {.interruptible = true});
  ASSERT_TRUE(PollUntil([&] { return Exists(report) && ReadFile(report) == "started\n"; }, 10s))
      << child.Describe();

  child.Interrupt();

  EXPECT_EQ(child.Wait(20s), testing::kInterruptedExitCode) << child.Describe();
  EXPECT_EQ(ReadFile(report), "flag seen\n");  // the program, not the request, ended it
}

}  // namespace
}  // namespace orvane::platform
