// Splits what a child program writes through a pipe into lines, for RunAndWait on every system.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace orvane::platform {

// Passes on each complete line of what is added, without its line end ("\n", or "\r\n" as
// Windows programs write it). A line longer than `longest` is dropped.
class LineSplitter {
 public:
  LineSplitter(std::size_t longest, std::function<void(std::string_view)> line)
      : longest_(longest), line_(std::move(line)) {}

  void Add(std::string_view bytes);
  // The last piece, when the child ended without a line feed.
  void Finish();

 private:
  void Pass(std::string_view line);

  const std::size_t longest_;
  std::function<void(std::string_view)> line_;
  std::string pending_;
};

// A child that writes a longer progress line is not listened to.
inline constexpr std::size_t kLongestProgressLine = 100;
inline constexpr std::size_t kLongestErrorLine = 4096;

}  // namespace orvane::platform
