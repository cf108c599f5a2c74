/*
 * Keeps one opened subfolder handle and the path it was opened for, and reopens only when a
 * different path is asked for; the empty path always yields the root handle itself.
 */
#include "tools/extractor/folder_cache.h"

namespace orvane::tools {

std::pair<std::string_view, std::string_view> SplitParent(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {std::string_view(), path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

Status FolderCache::Get(std::string_view relative_path, const platform::FolderHandle** folder) {
  if (relative_path.empty()) {
    *folder = &root_;
    return Status();
  }
  if (!has_cached_ || cached_path_ != relative_path) {
    // Cleared before the open, so a failed open never leaves the old path matching a handle that
    // may no longer belong to it.
    has_cached_ = false;
    if (Status status = root_.OpenSubfolder(relative_path, &cached_); !status.ok()) return status;
    cached_path_ = relative_path;
    has_cached_ = true;
  }
  *folder = &cached_;
  return Status();
}

}  // namespace orvane::tools
