// Open folders for work that goes through many entries in path order: the handle last used is
// kept and reopened only when an entry lies in another folder, since neighbours in path order
// mostly share their folder.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/folder_handle.h"

namespace orvane::tools {

// The folder part and the last component of an entry path ("a/b/c" gives "a/b" and "c").
std::pair<std::string_view, std::string_view> SplitParent(std::string_view path);

class FolderCache {
 public:
  explicit FolderCache(const platform::FolderHandle& root) : root_(root) {}

  // The folder at `relative_path` below the root ("" for the root itself), opened without
  // following any symbolic link. The pointer stays valid until the next call.
  Status Get(std::string_view relative_path, const platform::FolderHandle** folder);

 private:
  const platform::FolderHandle& root_;
  std::string cached_path_;
  platform::FolderHandle cached_;
  bool has_cached_ = false;
};

}  // namespace orvane::tools
