/*
 * Decides whether a folder may be filled, packed and then removed with everything in it.
 * CheckRemovableFolder first rejects relative and dotted spellings on their text. It then resolves
 * the folder once and compares the result with the root, the top-level folders (where the platform
 * reserves them), the home folder, the protected folders and each path that must survive.
 * HoldsPath resolves each of those other paths in turn, and the first rule broken returns its
 * error.
 */
#include "package/folder_safety.h"

#include <algorithm>
#include <string_view>

#include "platform/filesystem.h"
#include "platform/system_folders.h"

namespace orvane {
namespace {

// True when `outer` equals `inner` or is a folder above it (both canonical).
bool Holds(const std::string& outer, const std::string& inner) {
  // Equal paths count as held, as well as paths below `outer`.
  return platform::ComparablePath(outer) == platform::ComparablePath(inner) ||
         platform::IsInsideFolder(outer, inner);
}

// An empty path, or one that CanonicalPath cannot resolve, counts as not held, so that rule passes
// instead of refusing the folder.
bool HoldsPath(const std::string& canonical_folder, const std::string& path) {
  std::string inner;
  return !path.empty() && platform::CanonicalPath(path, &inner).ok() &&
         Holds(canonical_folder, inner);
}

// The root prefix that RootLength reports spans the whole path, so nothing lies below it.
bool IsRoot(const std::string& canonical) {
  return canonical.size() == platform::RootLength(canonical);
}

// True when a component of `path` is "." or "..": such a path names its folder only through
// other folders, and cannot be made as it stands when one of those is missing.
bool HasDotComponent(std::string_view path) {
  std::size_t start = 0;
  // Runs one step past the end so the component after the last separator is checked too; in
  // "apps/./tool" the component ending at the second separator is ".". A trailing separator yields
  // an empty component, which is not a dot one.
  for (std::size_t end = 0; end <= path.size(); ++end) {
    if (end < path.size() && !platform::IsPathSeparator(path[end])) continue;
    std::string_view component = path.substr(start, end - start);
    if (component == "." || component == "..") return true;
    start = end + 1;
  }
  return false;
}

// No separator follows the root prefix, so the path has a single component below the root.
bool IsTopLevel(const std::string& canonical) {
  auto below_root = canonical.begin() + platform::RootLength(canonical);
  return std::none_of(below_root, canonical.end(), platform::IsPathSeparator);
}

}  // namespace

Status CheckNoDotComponents(const std::string& folder) {
  if (!HasDotComponent(folder)) return Status();
  return Status::Error(
      folder, "its path goes through \".\" or \"..\"; name the folder by its path without them");
}

Status CheckRemovableFolder(const std::string& folder,
                            const std::vector<SurvivingPath>& must_survive) {
  if (!platform::IsAbsolutePath(folder)) {
    return Status::Error(folder, "the application folder must be an absolute path");
  }
  // Checked on the spelling given, before CanonicalPath resolves the dots away.
  if (Status status = CheckNoDotComponents(folder); !status.ok()) return status;
  std::string canonical;
  if (Status status = platform::CanonicalPath(folder, &canonical); !status.ok()) return status;
  // Tested on the resolved path, so a link that leads to the root is refused like the root.
  if (IsRoot(canonical)) return Status::Error(folder, "it is the root of the file system");
  if (platform::TopLevelFoldersBelongToTheSystem() && IsTopLevel(canonical)) {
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
