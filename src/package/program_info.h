// What the programs with a package to work on (Orvane, ovpack, ovlaunch, UnOV) answer to --help
// (or -h) and --version given as the only argument, before anything else and without a display.
#pragma once

#include <optional>
#include <string>

namespace orvane {

// The answer for standard output when `arguments` (argument 0 not included) ask for help or for
// the version: `help` with the list of these two options, or the version line of `program`.
// Nothing for any other arguments.
std::optional<std::string> HelpOrVersionAnswer(int argc, char** argv, const std::string& program,
                                         const std::string& help);

}  // namespace orvane
