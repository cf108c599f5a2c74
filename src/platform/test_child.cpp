// A child for the contract tests of RunAndWait: writes what it was given and where it runs to a
// report file, or ends the way it is told to.
//
//   test_child REPORT arguments ARG...  each argument, each followed by a zero byte
//   test_child REPORT directory         its current directory
//   test_child REPORT environment NAME... NAME=VALUE (or NAME unset) per line
//   test_child REPORT descriptors       per descriptor above the standard streams: "FD TARGET",
//                                       and whether it holds a lock shared with the caller
//   test_child REPORT progress          sends reports through the progress channel, a line that
//                                       is none, and a report in two writes; "ok", or "none"
//                                       when there is no channel
//   test_child REPORT linger            leaves a program running that keeps the descriptors (and
//                                       so the progress channel) open; its pid
//   test_child - exit CODE              ends with CODE
//   test_child - complain TEXT          writes TEXT to standard error and ends with 3
//   test_child - signal NUMBER          ends by the signal NUMBER
#include <dirent.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

// "FD TARGET" lines for the descriptors above 2 (the listing's own left out), and for each
// whether a lock on it is taken at once (so the caller's lock is shared, not merely copied).
std::string Descriptors() {
  std::string lines;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    int fd = std::stoi(entry->d_name);
    if (fd <= 2 || fd == dirfd(dir)) continue;
    std::string target = std::filesystem::read_symlink("/proc/self/fd/" + std::string(name));
    bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
    lines += std::string(name) + " " + target + (locked ? " locked\n" : " not locked\n");
  }
  closedir(dir);
  return lines;
}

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
    text = Descriptors();
  } else if (command == "progress") {
    const char* channel = std::getenv("ORVANE_PROGRESS_FD");
    if (channel == nullptr) return "none";
    int fd = std::atoi(channel);
    for (const char* piece : {"1 3 10 30\n", "not a report\n", "2 3 2", "0 30\n3 3 30 30\n"}) {
      if (write(fd, piece, std::strlen(piece)) < 0) return "write failed";
    }
    text = "ok";
  } else if (command == "linger") {
    pid_t pid = fork();
    if (pid == 0) {
      sleep(60);
      _exit(0);
    }
    text = std::to_string(pid);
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
