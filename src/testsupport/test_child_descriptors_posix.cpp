#include <dirent.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "testsupport/test_child_descriptors.h"

namespace orvane::platform {

// The descriptors above 2 (the listing's own left out). A lock on one is taken at once when it
// shares the open file with the caller's lock, rather than being a copy that the lock is not on.
std::string DescribeOpenFiles() {
  std::string lines;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    int fd = std::stoi(entry->d_name);
    if (fd <= 2 || fd == dirfd(dir)) continue;
    std::string target = std::filesystem::read_symlink("/proc/self/fd/" + std::string(name));
    bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
    lines += target + (locked ? " locked\n" : " not locked\n");
  }
  closedir(dir);
  return lines;
}

std::string SendProgressReports() {
  const char* channel = std::getenv("ORVANE_PROGRESS_FD");
  if (channel == nullptr) return "none";
  int fd = std::atoi(channel);
  for (const char* piece : {"1 3 10 30\n", "not a report\n", "2 3 2", "0 30\n3 3 30 30\n"}) {
    if (write(fd, piece, std::strlen(piece)) < 0) return "write failed";
  }
  return "ok";
}

std::string LeaveAProgramRunning() {
  pid_t pid = fork();
  if (pid == 0) {
    sleep(60);
    _exit(0);
  }
  return std::to_string(pid);
}

std::string StartWithoutWaiting(const std::string& program,
                                const std::vector<std::string>& arguments) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid > 0 ? "started" : "not started";
}

}  // namespace orvane::platform
