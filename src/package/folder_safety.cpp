#include "package/folder_safety.h"

#include "platform/filesystem.h"

namespace orvane {
namespace {

// True when `outer` equals `inner` or is a folder above it (both canonical).
bool Holds(const std::string& outer, const std::string& inner) {
  if (outer == "/") return true;
  return inner == outer || (inner.size() > outer.size() && inner.starts_with(outer) &&
                            platform::IsPathSeparator(inner[outer.size()]));
}

}  // namespace

Status CheckRemovableFolder(const std::string& folder,
                            const std::vector<SurvivingPath>& must_survive) {
  if (!platform::IsAbsolutePath(folder)) {
    return Status::Error(folder, "the application folder must be an absolute path");
  }
  std::string canonical;
  if (Status status = platform::CanonicalPath(folder, &canonical); !status.ok()) return status;
  if (canonical == "/") return Status::Error(folder, "it is the root of the file system");

  std::string home;
  if (std::string raw_home = platform::HomeDirectory();
      !raw_home.empty() && platform::CanonicalPath(raw_home, &home).ok() &&
      Holds(canonical, home)) {
    return Status::Error(folder, "it is your home folder or holds it");
  }
  for (const SurvivingPath& survivor : must_survive) {
    std::string inner;
    if (platform::CanonicalPath(survivor.path, &inner).ok() && Holds(canonical, inner)) {
      return Status::Error(folder, "it holds " + survivor.description + " " + survivor.path);
    }
  }
  return Status();
}

}  // namespace orvane
