/*
 * Tells from stat data and /proc who besides the current user and root could change a file.
 */
#include "platform/file_info_posix.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>

namespace orvane::platform {
namespace {

std::string UserName(uid_t uid) {
  if (const passwd* entry = getpwuid(uid); entry != nullptr && entry->pw_name != nullptr) {
    return entry->pw_name;
  }
  return "user " + std::to_string(uid);
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string PathOfOpenFile(int fd) {
  char buffer[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
  // A result that fills the whole buffer may be cut off, since readlink does not report that, so
  // it also gives empty.
  if (length <= 0 || static_cast<std::size_t>(length) == sizeof buffer) return "";
  return std::string(buffer, static_cast<std::size_t>(length));
}

std::string WhyOthersCanChange(const struct stat& st, bool sticky_ok) {
  // Ownership is checked first, so another owner is named whatever the mode; sticky_ok clears a
  // sticky folder before its write bits are looked at.
  if (st.st_uid != geteuid() && st.st_uid != 0) return "belongs to " + UserName(st.st_uid);
  if (sticky_ok && (st.st_mode & S_ISVTX) != 0) return "";
  if ((st.st_mode & S_IWOTH) != 0) return "is writable by every user";
  if ((st.st_mode & S_IWGRP) != 0) return "is writable by its group";
  return "";
}

}  // namespace orvane::platform
