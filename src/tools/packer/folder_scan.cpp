#include "tools/packer/folder_scan.h"

#include "platform/source_file.h"

namespace orvane::tools {

Status ScanFolder(const std::string& root,
                  const std::function<bool(const platform::TreeEntry&)>& excluded,
                  FolderScan* scan) {
  return platform::WalkTree(root, [&](const platform::TreeEntry& tree_entry) {
    if (excluded(tree_entry)) return Status();
    FolderEntry entry;
    entry.name = tree_entry.relative_path;
    entry.info = tree_entry.info;
    auto path = [&] { return platform::JoinPath(root, tree_entry.relative_path); };
    switch (entry.info.kind) {
      case platform::EntryKind::kDirectory:
        entry.name += '/';
        break;
      case platform::EntryKind::kSymlink: {
        std::string& target = scan->link_targets.emplace_back();
        if (Status status = platform::ReadSymbolicLink(path(), &target); !status.ok()) {
          return status;
        }
        entry.link_target = target;
        entry.info.size = target.size();
        break;
      }
      case platform::EntryKind::kFile:
        break;
      default:
        scan->skipped.push_back(path());
        return Status();
    }
    scan->entries.push_back(std::move(entry));
    return Status();
  });
}

}  // namespace orvane::tools
