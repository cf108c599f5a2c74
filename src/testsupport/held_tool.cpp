// A stand-in for zip.exe or unzip.exe in a start directory, for tests that must look at a program
// while its tool works: it reports a first figure through the progress channel, says that it
// runs by creating NAME.running beside itself, waits until a file "release" appears there, and
// then runs the real tool, real/NAME beside itself, with its own arguments in its own working
// directory, passes on its figures and ends with its exit status.
// Usage: copy it into the start directory under the tool's name, and the real tool into real/.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "platform/process.h"
#include "platform/program_files.h"
#include "platform/progress_channel.h"
#include "testsupport/test_support.h"

int main(int argc, char** argv) {
  using namespace orvane;
  platform::OpenProgressChannel();
  platform::SendProgress({1, 3, 1000, 4000});
  std::string folder;
  if (!platform::RunningProgramFolder(&folder).ok()) return 126;
  const std::string name = std::filesystem::path(argv[0]).filename().string();
  testing::WriteFile(platform::JoinPath(folder, name + ".running"), "");
  const std::string release = platform::JoinPath(folder, "release");
  // A test that never releases it has failed; the stand-in then ends on its own.
  if (!testing::PollUntil([&] { return platform::Exists(release); }, std::chrono::minutes(2))) {
    return 125;
  }
  std::vector<std::string> arguments(argv, argv + argc);
  platform::ChildOptions options;
  options.progress = platform::SendProgress;
  // Without a console, as the programs start a tool: no console host of its own that would
  // work on in the folder and keep it from being removed.
  options.hidden = true;
  return platform::RunAndWait(platform::JoinPath(folder, "real/" + name), arguments, options);
}
