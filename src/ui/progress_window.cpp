/*
 * Maps a step's work counts to how full the progress bar is: by bytes when they are counted, else
 * by files, else -1.
 */
#include "ui/progress_window.h"

#include <algorithm>

namespace orvane::ui {

int ProgressBarPosition(const std::optional<platform::WorkCounts>& counts) {
  if (!counts) return -1;
  auto part = [](std::uint64_t done, std::uint64_t total) {
    // Done is capped at the total, so the bar never overfills; 1000 of 4000 bytes gives 250.
    return static_cast<int>(static_cast<double>(std::min(done, total)) / total * kProgressBarRange);
  };
  if (counts->bytes_total > 0) return part(counts->bytes_done, counts->bytes_total);
  if (counts->files_total > 0) return part(counts->files_done, counts->files_total);
  return -1;
}

}  // namespace orvane::ui
