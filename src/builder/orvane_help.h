// What the Orvane program answers to --help, on every system.
#pragma once

#include <string>

namespace orvane {

std::string OrvaneHelp();

}  // namespace orvane
