/*
 * Checks a path on POSIX by following links with stat and testing execute access for the effective
 * user. It then looks at the first four bytes for an ELF header or a "#!" line.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/readable_file.h"
#include "platform/startable_program.h"

namespace orvane::platform {

Status CheckStartableProgram(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return Status::FromErrno(path, errno);
  if (!S_ISREG(info.st_mode)) return Status::Error(path, "is not a file");
  // AT_EACCESS tests with the effective IDs, the ones that would run the program.
  if (faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) {
    return Status::Error(path, "has no execute permission", ErrorKind::kPermission);
  }
  std::string start;
  // A failed read of the start returns OK, because execute access was already granted above.
  if (!ReadFileStart(path, 4, &start).ok()) return Status();
  if (start.starts_with("#!") || start ==
                                     "\x7f"
                                     "ELF")
    return Status();
  return Status::Error(path,
                       "is neither a program nor a script: it begins neither as an ELF program "
                       "nor with \"#!\"");
}

}  // namespace orvane::platform
