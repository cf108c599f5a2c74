// The one-line progress display of the packer and the extractor: "VERB: files F/FT, bytes B/BT"
// redrawn in place on standard error, and closed with a newline so that the calling program's
// next line starts clean. Shown only when standard error is a terminal and the work has taken
// more than a moment; otherwise nothing is written at all.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace orvane::tools {

class ProgressLine {
 public:
  ProgressLine(std::string verb, std::uint64_t total_files, std::uint64_t total_bytes);
  ~ProgressLine();  // calls Finish()
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Counts work done since the last call; redraws at most a few times a second.
  void Advance(std::uint64_t files, std::uint64_t bytes);

  // Draws the final figures and ends the line, if the line was ever shown.
  void Finish();

 private:
  void Draw();

  using Clock = std::chrono::steady_clock;
  std::string verb_;
  std::uint64_t total_files_, total_bytes_;
  std::uint64_t done_files_ = 0, done_bytes_ = 0;
  bool enabled_;
  bool shown_ = false;
  Clock::time_point start_ = Clock::now();
  Clock::time_point last_draw_{};
};

}  // namespace orvane::tools
