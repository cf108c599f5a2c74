/*
 * Tells whether standard error is a terminal and writes text to it with write(), looping until
 * every byte is out.
 */
#include <unistd.h>

#include <cerrno>

#include "platform/terminal.h"

namespace orvane::platform {

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void WriteToStandardError(std::string_view text) {
  while (!text.empty()) {
    ssize_t written = write(STDERR_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    // An error other than EINTR, or a write of nothing, ends the loop and drops the rest.
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace orvane::platform
