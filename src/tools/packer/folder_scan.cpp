#include "tools/packer/folder_scan.h"

#include "platform/source_file.h"
#include "tools/common/entry_path.h"

namespace orvane::tools {

Status ScanFolder(const std::string& root,
                  const std::function<bool(const platform::TreeEntry&)>& excluded,
                  FolderScan* scan) {
  return platform::WalkTree(root, [&](const platform::TreeEntry& tree_entry) {
    if (excluded(tree_entry)) return Status();
    auto path = [&] { return platform::JoinPath(root, tree_entry.relative_path); };
    // What is mounted inside is not the application's: its files would be packed, and the
    // removal of the folder after packing would reach them too.
    if (tree_entry.mount_point) {
      return Status::Error(path(),
                           "is a mount point (another file system, or a folder mounted there a "
                           "second time), and zip.exe does not pack across a mount; unmount it "
                           "or move it out of the folder, then pack again");
    }
    // A name the extractor would refuse (a file called "C:x" or "a\..\b" is legal here) must
    // not reach the archive: the folder is removed after packing, and its only copy would then
    // be an archive that cannot be unpacked.
    if (EntryPath checked = MakeEntryPath(tree_entry.relative_path); !checked.problem.empty()) {
      return Status::Error(path(), "this name cannot be stored safely (an archive entry that " +
                                       checked.problem + " is refused when unpacked); rename it");
    }
    FolderEntry entry;
    entry.info = tree_entry.info;
    switch (entry.info.kind) {
      case platform::EntryKind::kDirectory:
        entry.name = scan->names.Add(tree_entry.relative_path, "/");
        break;
      case platform::EntryKind::kSymlink: {
        std::string target;
        if (Status status = platform::ReadSymbolicLink(path(), &target); !status.ok()) {
          return status;
        }
        if (target.size() > kMaxLinkTargetLength) {
          return Status::Error(path(), "its link target is longer than " +
                                           std::to_string(kMaxLinkTargetLength) +
                                           " bytes, which no archive entry may hold; shorten it");
        }
        entry.name = scan->names.Add(tree_entry.relative_path);
        entry.link_target = scan->names.Add(target);
        entry.info.size = target.size();
        break;
      }
      case platform::EntryKind::kFile:
        entry.name = scan->names.Add(tree_entry.relative_path);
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
