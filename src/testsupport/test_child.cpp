// A child for the contract tests of RunAndWait: writes what it was given and where it runs to a
// report file, or ends the way it is told to; or a caller that hands a lock on to such a child.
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
//   test_child REPORT wait RELEASE      writes REPORT at once, then ends with 0 when the file
//                                       RELEASE exists (with 1 when it still does not after a
//                                       minute)
//   test_child REPORT hold-lock LOCK RELEASE
//                                       takes the lock on LOCK (creating the file) and runs
//                                       "test_child REPORT wait RELEASE" with it as a shared
//                                       lock; ends as that child ends
//   test_child REPORT leave-writer      starts "test_child REPORT-late late-write" and does not
//                                       wait for it; "started"
//   test_child REPORT late-write        writes "late" to REPORT after a second
//   test_child REPORT await-interruption
//                                       writes "started" to REPORT, waits (at most 30 s) for a
//                                       request to stop, writes "flag seen" when it came, and
//                                       ends as interruption.h says
//   test_child - exit CODE              ends with CODE
//   test_child - complain TEXT          writes TEXT to standard error and ends with 3
//   test_child - signal NUMBER          ends by the signal NUMBER
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "platform/file_lock.h"
#include "platform/interruption.h"
#include "platform/process.h"
#include "testsupport/test_child_descriptors.h"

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
  } else if (command == "leave-writer") {
    text = orvane::platform::StartWithoutWaiting(
        argv[0], {argv[0], std::string(argv[1]) + "-late", "late-write"});
  }
  return text;
}

// Ends with 0 once `release` exists, with 1 when it does not within a minute.
int WaitFor(const std::string& release) {
  for (auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
       std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    if (std::filesystem::exists(release)) return 0;
  }
  return 1;
}

// Holds the lock on `lock_path` and runs this program again, waiting for `release`, sharing it.
int HoldLock(const std::string& self, const std::string& report, const std::string& lock_path,
             const std::string& release) {
  orvane::platform::FileLock lock;
  if (!orvane::platform::FileLock::TryAcquireCreating(lock_path, &lock).ok()) return 3;
  return orvane::platform::RunAndWait(self, {self, report, "wait", release},
                                      {.shared_locks = {&lock}});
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
  if (command == "wait") {
    std::ofstream(argv[1]) << "started\n";
    return WaitFor(argv[3]);
  }
  if (command == "late-write") {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::ofstream(argv[1]) << "late";
    return 0;
  }
  if (command == "await-interruption") {
    orvane::platform::InstallInterruptionFlag();
    std::ofstream(argv[1], std::ios::binary) << "started\n";
    for (int i = 0; i < 3000 && !orvane::platform::InterruptionRequested(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (orvane::platform::InterruptionRequested()) {
      std::ofstream(argv[1], std::ios::binary) << "flag seen\n";
    }
    return orvane::platform::InterruptedExitStatus();
  }
  if (command == "hold-lock") return HoldLock(argv[0], argv[1], argv[3], argv[4]);
  if (command == "signal") {
    std::signal(std::atoi(argv[3]), SIG_DFL);
    std::raise(std::atoi(argv[3]));
    return 2;
  }
  std::string text = Report(argc, argv);
  std::ofstream(argv[1], std::ios::binary) << text;
  return 0;
}
