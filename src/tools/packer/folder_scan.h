// The listing of the folder being packed, taken once before anything is compressed: what the
// archive must hold when the packer is done.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/filesystem.h"
#include "platform/status.h"
#include "tools/common/name_arena.h"

namespace orvane::tools {

struct FolderEntry {
  // The archive name: path from the root with '/', folders end in '/'; held by the scan's names.
  std::string_view name;
  platform::FileInfo info;       // as the scan saw it (links not followed)
  std::string_view link_target;  // for a symbolic link; held by the scan's names too
};

// A deque: no copying as it grows, and what it holds stays where it is for those who point to
// it. There is one entry per file (hundreds of thousands in a large application), so entries
// stay small and their names share the arena.
struct FolderScan {
  std::deque<FolderEntry> entries;  // a folder before its contents, names in byte order
  NameArena names;
  std::vector<std::string> skipped;  // sockets, FIFOs and devices: they hold no data to pack
};

// Lists everything below `root` except the entries `excluded` names (the archive itself when it
// lies inside the folder). Stops at the first entry that cannot be read, and at a mount point.
Status ScanFolder(const std::string& root,
                  const std::function<bool(const platform::TreeEntry&)>& excluded,
                  FolderScan* scan);

}  // namespace orvane::tools
