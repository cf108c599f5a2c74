// A child for the contract tests of RunAndWait: writes what it was given and where it runs to a
// report file, or ends the way it is told to.
//
//   test_child REPORT arguments ARG...  each argument, each followed by a zero byte
//   test_child REPORT directory         its current directory
//   test_child REPORT environment NAME... NAME=VALUE (or NAME unset) per line
//   test_child REPORT descriptors       per open file beside the standard streams: "PATH locked"
//                                       when another process holds a lock on it, "PATH not
//                                       locked" otherwise
//   test_child REPORT progress          sends reports through the progress channel, a line that
//                                       is none, and a report in two writes; "ok", or "none"
//                                       when there is no channel
//   test_child REPORT linger            leaves a program running that keeps the descriptors (and
//                                       so the progress channel) open; its pid
//   test_child - exit CODE              ends with CODE
//   test_child - complain TEXT          writes TEXT to standard error and ends with 3
//   test_child - signal NUMBER          ends by the signal NUMBER
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/test_child_descriptors.h"

namespace {

std::string Report(int argc, char** argv) {
  std::string_view command = argv[2];
  std::string text;
  if (command == "arguments") {
    for (int i = 3; i < argc; ++i)
      text.append(argv[i], std::char_traits<char>::length(argv[i]) + 1);
  } else if (command == "directory") {
    text = std::filesystem::current_path().string();
  } else if (command == "environment") {
    for (int i = 3; i < argc; ++i) {
      const char* value = std::getenv(argv[i]);
      text += std::string(argv[i]) + (value ? "=" + std::string(value) : " unset") + "\n";
    }
  } else if (command == "descriptors") {
    text = orvane::platform::DescribeOpenFiles();
  } else if (command == "progress") {
    text = orvane::platform::SendProgressReports();
  } else if (command == "linger") {
    text = orvane::platform::LeaveAProgramRunning();
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string_view command = argv[2];
  if (command == "exit") return std::atoi(argv[3]);
  if (command == "complain") {
    std::fputs(argv[3], stderr);
    return 3;
  }
  if (command == "signal") {
    std::signal(std::atoi(argv[3]), SIG_DFL);
    std::raise(std::atoi(argv[3]));
    return 2;
  }
  std::string text = Report(argc, argv);
  std::ofstream(argv[1], std::ios::binary) << text;
  return 0;
}
