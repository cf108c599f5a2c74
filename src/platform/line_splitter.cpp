/*
 * Collects bytes until a line feed, passes each complete line to the callback, and keeps the
 * unfinished rest for the next Add or Finish.
 */
#include "platform/line_splitter.h"

namespace orvane::platform {

void LineSplitter::Add(std::string_view bytes) {
  pending_.append(bytes);
  std::size_t start = 0;
  for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
    Pass(std::string_view(pending_).substr(start, end - start));
  }
  pending_.erase(0, start);
  if (pending_.size() > longest_) pending_.clear();
}

void LineSplitter::Finish() {
  if (!pending_.empty()) Pass(pending_);
  pending_.clear();
}

void LineSplitter::Pass(std::string_view line) {
  // A "\r\n" line end loses its '\r' too.
  if (line.ends_with('\r')) line.remove_suffix(1);
  line_(line);
}

}  // namespace orvane::platform
