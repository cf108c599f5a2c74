// The parts of the file system interface that every platform shares.
#include "platform/filesystem.h"

namespace orvane::platform {

std::string JoinPath(std::string_view base, std::string_view name) {
  std::string joined(base);
  joined += PathSeparator();
  joined += name;
  return joined;
}

std::string MakeAbsolute(std::string_view base, std::string_view path) {
  return IsAbsolutePath(path) ? std::string(path) : JoinPath(base, path);
}

}  // namespace orvane::platform
