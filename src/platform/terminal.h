// Whether a person is watching the standard error stream, and how to draw one line on it.
#pragma once

#include <string_view>

namespace orvane::platform {

// True when standard error is a terminal (not a file, a pipe or /dev/null).
bool StandardErrorIsTerminal();

// Writes `text` to standard error unbuffered, in full.
void WriteToStandardError(std::string_view text);

}  // namespace orvane::platform
