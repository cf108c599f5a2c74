// The extractor's command line: `unzip.exe ARCHIVE` extracts into the working folder, `-l`
// lists, `-t` tests, `--help` explains, `--version` tells the version. Anything else is a usage
// error.
#pragma once

#include <string>
#include <vector>

namespace orvane::tools {

enum class Command { kExtract, kList, kTest, kHelp, kVersion, kUsageError };

struct CommandLine {
  Command command = Command::kUsageError;
  std::string archive;
  std::string problem;  // for kUsageError: what is wrong
};

// `arguments` are those after the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

std::string UsageText();

}  // namespace orvane::tools
