// The listing of the folder being packed, taken once before anything is compressed: what the
// archive must hold when the packer is done.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "platform/status.h"

namespace orvane::tools {

struct FolderEntry {
  std::string name;         // the archive name: path from the root with '/', folders end in '/'
  platform::FileInfo info;  // as the scan saw it (links not followed)
  std::string link_target;  // for a symbolic link
};

struct FolderScan {
  // A folder before its contents, names in byte order. A deque: no copying as it grows, and the
  // entries stay where they are for those who point to them.
  std::deque<FolderEntry> entries;
  std::vector<std::string> skipped;  // sockets, FIFOs and devices: they hold no data to pack
};

// Lists everything below `root` except the entries `excluded` names (the archive itself when it
// lies inside the folder). Stops at the first entry that cannot be read.
Status ScanFolder(const std::string& root,
                  const std::function<bool(const platform::TreeEntry&)>& excluded,
                  FolderScan* scan);

}  // namespace orvane::tools
