// A stand-in for zip.exe or unzip.exe that tells which copy of it ran: it appends the line that
// NAME.say beside itself holds (NAME being its own file name) to the log file that NAME.say names
// first, then runs the real tool NAME of the build with its own arguments in its own working
// directory, as the programs run their tools, passes on its figures and ends with its exit status.
// Usage: copy it under the tool's name into a folder, and write NAME.say there: "LOG\nLINE\n".
#include <filesystem>
#include <fstream>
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
  std::string folder;
  if (!platform::RunningProgramFolder(&folder).ok()) return 126;
  const std::string name = std::filesystem::path(argv[0]).filename().string();
  const std::string say =
      testing::TextOutput(testing::ReadFile(platform::JoinPath(folder, name + ".say")));
  const std::size_t end_of_log = say.find('\n');
  if (end_of_log == std::string::npos) return 125;
  std::ofstream(say.substr(0, end_of_log), std::ios::app | std::ios::binary)
      << say.substr(end_of_log + 1);
  std::vector<std::string> arguments(argv, argv + argc);
  platform::ChildOptions options;
  options.progress = platform::SendProgress;
  // Without a console, as the programs start a tool: no console host of its own that would
  // work on in the folder and keep it from being removed.
  options.hidden = true;
  return platform::RunAndWait(platform::JoinPath(testing::BinDir(), name), arguments, options);
}
