/*
 * Answers only a single argument: --help or -h gives the help text plus the two option lines,
 * --version gives VersionLine of the program, anything else nothing.
 */
#include "package/program_info.h"

#include <string_view>

#include "orvane/version.h"

namespace orvane {

std::optional<std::string> HelpOrVersionAnswer(int argc, char** argv, const std::string& program,
                                         const std::string& help) {
  if (argc != 2) return std::nullopt;
  const std::string_view argument = argv[1];
  if (argument == "--help" || argument == "-h") {
    return help +
           "\n"
           "  --help     this text\n"
           "  --version  the version\n";
  }
  if (argument == "--version") return VersionLine(program);
  return std::nullopt;
}

}  // namespace orvane
