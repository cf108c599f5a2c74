// The progress channel: how zip.exe and unzip.exe tell the program that started them how far
// they have come. The caller hands the tool the writing end of a pipe, inherited, and names its
// number (on Windows the handle's value) in the environment variable ORVANE_PROGRESS_FD; the
// tool writes one line "FILES_DONE FILES_TOTAL BYTES_DONE BYTES_TOTAL\n" at its start, at most
// every 50 ms while it works, and at its end. A tool that does not know the variable ignores it:
// the tools' command lines and their output stay the same either way. RunAndWait reads the channel
// for the caller (see ChildOptions::progress in process.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::platform {

inline constexpr char kProgressChannelVariable[] = "ORVANE_PROGRESS_FD";

// How far a piece of work has come. A total of 0 bytes means the work counts files only.
struct WorkCounts {
  std::uint64_t files_done = 0;
  std::uint64_t files_total = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;

  bool operator==(const WorkCounts&) const = default;
};

// One line of the channel, line feed included.
std::string FormatProgressLine(const WorkCounts& counts);

// Reads one line of the channel (without its line feed); false when it is not one.
bool ParseProgressLine(std::string_view line, WorkCounts* counts);

// The tool's end. Takes over the channel that the environment names, if there is one: a pipe or
// a socket open under that number (on Windows a pipe's handle). Call it first thing in main, before
// the program opens a file of its own, which could get the number of a channel that was never
// there.
void OpenProgressChannel();

// Sends `counts` through the channel taken by OpenProgressChannel; nothing when there is none.
// After a write that fails (the reader has gone) nothing more is sent: it never fails the program
// nor ends it with a signal. Safe from any thread.
void SendProgress(const WorkCounts& counts);

}  // namespace orvane::platform
