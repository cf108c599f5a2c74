/*
 * Writes and reads one progress line: four unsigned decimal counts, files done and total then
 * bytes done and total, separated by single spaces and written with a closing newline.
 */
#include "platform/progress_channel.h"

#include <charconv>

namespace orvane::platform {

std::string FormatProgressLine(const WorkCounts& counts) {
  return std::to_string(counts.files_done) + " " + std::to_string(counts.files_total) + " " +
         std::to_string(counts.bytes_done) + " " + std::to_string(counts.bytes_total) + "\n";
}

bool ParseProgressLine(std::string_view line, WorkCounts* counts) {
  WorkCounts parsed;
  const char* next = line.data();
  const char* end = line.data() + line.size();
  for (std::uint64_t* field :
       {&parsed.files_done, &parsed.files_total, &parsed.bytes_done, &parsed.bytes_total}) {
    if (field != &parsed.files_done) {
      if (next == end || *next != ' ') return false;
      ++next;
    }
    auto [past, error] = std::from_chars(next, end, *field);
    if (error != std::errc()) return false;
    next = past;
  }
  // Anything left, even that newline, rejects the line: "3 10 4096 65536" parses, with the newline
  // it does not, and counts stays untouched.
  if (next != end) return false;
  *counts = parsed;
  return true;
}

}  // namespace orvane::platform
