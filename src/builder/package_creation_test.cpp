// Which executables the Builder takes as lying inside the application folder.
#include "builder/package_creation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/messages.h"
#include "testsupport/recording_interface.h"
#include "testsupport/test_support.h"

namespace orvane {
namespace {

// A folder typed as "App/." or "App/.." is refused for what is wrong with it, before anything
// else is said about it or done with it.
TEST(CreatePackage, FolderNamedThroughADotIsRefusedSayingSo) {
  testing::TempDir dir;
  testing::WriteFile(dir / "App/run", "#!/bin/sh\n", 0755);
  const std::string before = testing::DescribeTree(dir.path());
  for (const std::string& folder : {dir / "App/.", dir / "App/..", dir / "App/../App"}) {
    SCOPED_TRACE(folder);
    testing::RecordingInterface ui;
    EXPECT_EQ(CreatePackage(dir.path(), folder, dir / "App/run", ui), CreationResult::kNotCreated);
    EXPECT_EQ(ui.log, std::vector<std::string>{
                          "box Orvane [error]: The folder \"" + folder +
                          "\" cannot be compressed and removed:\nits path goes through \".\" or "
                          "\"..\"; name the folder by its path without them.\nProcess aborted!"});
  }
  EXPECT_EQ(testing::DescribeTree(dir.path()), before);
}

}  // namespace
}  // namespace orvane
