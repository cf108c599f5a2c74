#include <dirent.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>

#include "platform/test_child_descriptors.h"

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

}  // namespace orvane::platform
