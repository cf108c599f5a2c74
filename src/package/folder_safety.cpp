#include "package/folder_safety.h"

#include <algorithm>

#include "platform/filesystem.h"
#include "platform/system_folders.h"

namespace orvane {
namespace {

// True when `outer` equals `inner` or is a folder above it (both canonical).
bool Holds(const std::string& outer, const std::string& inner) {
  if (outer == "/") return true;
  return inner == outer || (inner.size() > outer.size() && inner.starts_with(outer) &&
                            platform::IsPathSeparator(inner[outer.size()]));
}

bool HoldsPath(const std::string& canonical_folder, const std::string& path) {
  std::string inner;
  return !path.empty() && platform::CanonicalPath(path, &inner).ok() &&
         Holds(canonical_folder, inner);
}

bool IsTopLevel(const std::string& canonical) {
  return std::count_if(canonical.begin(), canonical.end(), platform::IsPathSeparator) == 1;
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
  if (IsTopLevel(canonical)) {
    return Status::Error(folder, "it is a folder at the top level of the file system");
  }
  if (HoldsPath(canonical, platform::HomeDirectory())) {
    return Status::Error(folder, "it is your home folder or holds it");
  }
  for (const std::string& protected_folder : platform::ProtectedFolders()) {
    if (HoldsPath(canonical, protected_folder)) {
      return Status::Error(
          folder, "it is a folder of the system or of a user, or holds one: " + protected_folder);
    }
  }
  for (const SurvivingPath& survivor : must_survive) {
    if (HoldsPath(canonical, survivor.path)) {
      return Status::Error(folder, "it holds " + survivor.description + " " + survivor.path);
    }
  }
  return Status();
}

}  // namespace orvane
