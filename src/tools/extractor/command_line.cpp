/*
 * Turns the arguments into one command: --help or --version only when given alone, otherwise an
 * optional -l or -t followed by exactly one archive name. Every other shape becomes a usage error
 * with a problem text.
 */
#include "tools/extractor/command_line.h"

namespace orvane::tools {

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  // Only as the sole argument: `-l --help` falls through, and --help is then refused as an unknown
  // option.
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "--version")) {
    line.command = arguments[0] == "--help" ? Command::kHelp : Command::kVersion;
    return line;
  }
  std::vector<std::string> rest = arguments;
  Command command = Command::kExtract;
  if (!rest.empty() && (rest[0] == "-l" || rest[0] == "-t")) {
    command = rest[0] == "-l" ? Command::kList : Command::kTest;
    rest.erase(rest.begin());
  }
  if (rest.size() != 1) {
    line.problem = rest.empty() ? "no archive given" : "too many arguments";
  } else if (rest[0].empty()) {
    line.problem = "the archive's name is empty";
  } else if (rest[0][0] == '-') {
    line.problem = "unknown option \"" + rest[0] + "\"";
  } else {
    line.command = command;
    line.archive = rest[0];
  }
  return line;
}

std::string UsageText() {
  return "Usage: unzip.exe ARCHIVE      extract ARCHIVE into the current folder\n"
         "       unzip.exe -l ARCHIVE   list the entries of ARCHIVE\n"
         "       unzip.exe -t ARCHIVE   test ARCHIVE: read every entry and check its CRC\n"
         "       unzip.exe --help       show this help\n"
         "       unzip.exe --version    show the version\n";
}

}  // namespace orvane::tools
