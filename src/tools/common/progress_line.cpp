/*
 * Counts progress and publishes it in two ways. Report sends the figures over the progress channel
 * at construction, at most every 50 ms after that, and once at Finish. Draw rewrites one terminal
 * line, only when standard error is a terminal, never in the first 500 ms, and at most every 100
 * ms. Finish, which the destructor also runs, ends the line with a newline only if it was ever
 * drawn.
 */
#include "tools/common/progress_line.h"

#include "platform/progress_channel.h"
#include "platform/terminal.h"
#include "ui/display_text.h"

namespace orvane::tools {
namespace {

using ui::FormatBytes;

constexpr auto kQuietStart = std::chrono::milliseconds(500);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr auto kReportInterval = std::chrono::milliseconds(50);

}  // namespace

ProgressLine::ProgressLine(std::string verb, std::uint64_t total_files, std::uint64_t total_bytes)
    : verb_(std::move(verb)),
      total_files_(total_files),
      total_bytes_(total_bytes),
      enabled_(platform::StandardErrorIsTerminal()) {
  Report();
}

ProgressLine::~ProgressLine() { Finish(); }

void ProgressLine::Advance(std::uint64_t files, std::uint64_t bytes) {
  done_files_ += files;
  done_bytes_ += bytes;
  Clock::time_point now = Clock::now();
  // Reports go on even when drawing is off; after Finish none are sent, so the final figures stay
  // the last.
  if (!finished_ && now - last_report_ >= kReportInterval) Report();
  if (!enabled_) return;
  // last_draw_ starts at the clock's epoch, so once the quiet start has passed the first draw is
  // not held back by the interval.
  if (now - start_ < kQuietStart || now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  Draw();
}

void ProgressLine::Finish() {
  // finished_ keeps a second call, such as the destructor's after an explicit Finish, from sending
  // another report.
  if (!finished_) Report();
  finished_ = true;
  if (!shown_) return;
  Draw();
  platform::WriteToStandardError("\n");
  shown_ = false;
  // Drawing is turned off so that a later Advance cannot reopen a line that has already been
  // ended.
  enabled_ = false;
}

void ProgressLine::Report() {
  last_report_ = Clock::now();
  platform::SendProgress({.files_done = done_files_,
                          .files_total = total_files_,
                          .bytes_done = done_bytes_,
                          .bytes_total = total_bytes_});
}

void ProgressLine::Draw() {
  std::string line = "\r" + verb_ + ": files " + std::to_string(done_files_) + "/" +
                     std::to_string(total_files_) + ", " + FormatBytes(done_bytes_) + " of " +
                     FormatBytes(total_bytes_) + "\033[K";
  platform::WriteToStandardError(line);
  shown_ = true;
}

}  // namespace orvane::tools
