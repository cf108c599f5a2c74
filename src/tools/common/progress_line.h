// The progress display of the packer and the extractor. On a terminal, one line "VERB: files
// F/FT, bytes B/BT" redrawn in place on standard error, and closed with a newline so that the
// calling program's next line starts clean; shown only when standard error is a terminal and the
// work has taken more than a moment, otherwise nothing is written there at all. To a calling
// program that opened a progress channel (platform/progress_channel.h), the same figures as
// reports: at the start, at most every 50 ms, and at the end.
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

  // Reports the final figures, and draws them and ends the line if the line was ever shown.
  void Finish();

 private:
  void Draw();
  void Report();

  using Clock = std::chrono::steady_clock;
  std::string verb_;
  std::uint64_t total_files_, total_bytes_;
  std::uint64_t done_files_ = 0, done_bytes_ = 0;
  bool enabled_;
  bool shown_ = false;
  bool finished_ = false;
  Clock::time_point start_ = Clock::now();
  Clock::time_point last_draw_{};
  Clock::time_point last_report_{};
};

}  // namespace orvane::tools
