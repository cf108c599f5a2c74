#include "tools/extractor/extraction_plan.h"

#include <zlib.h>

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "tools/common/entry_path.h"
#include "tools/extractor/folder_cache.h"
#include "tools/extractor/staging_folder.h"

namespace orvane::tools {
namespace {

Status Refuse(const ArchiveEntry& entry, const std::string& reason) {
  return Status::Error("entry " + QuotedEntryName(entry.name), reason);
}

Status RefuseOnDisk(const PlanItem& item, const std::string& reason) {
  return Status::Error(QuotedEntryName(item.path) + " in the folder", reason);
}

// The checks that concern one entry on its own; `item` receives its path (kept in `paths` when
// it is not the entry's name itself) and kind.
Status PlanEntry(const ArchiveEntry& entry, NameArena& paths, PlanItem* item) {
  if (entry.type == EntryType::kSpecial) {
    return Refuse(entry,
                  "is a device, pipe or socket; only files, folders and symbolic links "
                  "are extracted");
  }
  EntryPath path = MakeEntryPath(entry.name);
  if (!path.problem.empty()) return Refuse(entry, path.problem);
  if (path.path.empty() && entry.type != EntryType::kFolder) {
    return Refuse(entry, "has no file name");
  }
  if (IsStagingFolderName(path.path.substr(0, path.path.find('/')))) {
    return Refuse(entry, "has the name of unzip.exe's staging folder");
  }
  bool name_is_path = entry.name.substr(0, path.path.size()) == path.path;
  item->path = name_is_path ? entry.name.substr(0, path.path.size()) : paths.Add(path.path);
  item->entry = &entry;
  if (entry.type == EntryType::kFolder) {
    item->kind = ItemKind::kFolder;
    return Status();
  }
  if (std::string reason = UnreadableReason(entry); !reason.empty()) return Refuse(entry, reason);
  item->kind = entry.type == EntryType::kSymlink ? ItemKind::kSymlink : ItemKind::kFile;
  if (item->kind == ItemKind::kSymlink && (entry.size == 0 || entry.size > kMaxLinkTargetLength)) {
    return Refuse(entry, "is a symbolic link with an empty or overlong target");
  }
  return Status();
}

// Refuses the existing folder of `item` when it lies on another mount than `root`, where the
// staging folder lies: files could not be renamed into it.
Status CheckSameMount(const platform::FolderHandle& root, FolderCache& folders,
                      const PlanItem& item) {
  const platform::FolderHandle* folder;
  if (Status status = folders.Get(item.path, &folder); !status.ok()) return status;
  bool same = false;
  if (Status status = root.SharesMountWith(*folder, &same); !status.ok()) return status;
  if (same) return Status();
  return RefuseOnDisk(item,
                      "is on another mount (a mount point); unzip.exe extracts only within the "
                      "mount of the folder it works in");
}

// A file written any time after the entry's second began counts as newer (archive times are
// whole seconds), so a later edit is never lost.
bool IsNewerOnDisk(const platform::FileInfo& on_disk, std::int64_t entry_mtime) {
  return on_disk.mtime_seconds > entry_mtime ||
         (on_disk.mtime_seconds == entry_mtime && on_disk.mtime_nanoseconds > 0);
}

// Whether the file or link `name` in `folder`, described by `on_disk`, holds what the item's
// entry holds: the same kind, length and CRC. One that cannot be read counts as different.
bool HoldsEntryContent(const platform::FolderHandle& folder, std::string_view name,
                       const platform::FileInfo& on_disk, const PlanItem& item) {
  using platform::EntryKind;
  EntryKind kind = item.kind == ItemKind::kSymlink ? EntryKind::kSymlink : EntryKind::kFile;
  if (on_disk.kind != kind || on_disk.size != item.entry->size) return false;
  uLong crc = crc32_z(0, nullptr, 0);
  Status status = folder.ReadContent(name, [&](const char* data, std::size_t size) {
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data), size);
    return Status();
  });
  return status.ok() && crc == item.entry->crc;
}

ItemAction ActionForFileOnDisk(const platform::FolderHandle& folder, std::string_view name,
                               const platform::FileInfo& on_disk, const PlanItem& item,
                               bool unfinished_files) {
  if (unfinished_files) {
    return HoldsEntryContent(folder, name, on_disk, item) ? ItemAction::kUnchanged
                                                          : ItemAction::kReplace;
  }
  if (IsNewerOnDisk(on_disk, item.entry->mtime)) return ItemAction::kKeep;
  if (on_disk.mtime_seconds < item.entry->mtime) return ItemAction::kReplace;
  // An empty file with the time of an entry that is not: what a power loss leaves of a file
  // whose data had not reached the disk. It is no edit.
  if (on_disk.kind == platform::EntryKind::kFile && on_disk.size == 0 && item.entry->size > 0) {
    return ItemAction::kReplace;
  }
  return HoldsEntryContent(folder, name, on_disk, item) ? ItemAction::kUnchanged
                                                        : ItemAction::kKeep;
}

}  // namespace

Status PlanExtraction(const std::vector<ArchiveEntry>& entries, ExtractionPlan* plan) {
  std::vector<PlanItem>& items = plan->items;
  items.clear();
  items.reserve(entries.size());
  for (const ArchiveEntry& entry : entries) {
    PlanItem item;
    if (Status status = PlanEntry(entry, plan->paths, &item); !status.ok()) return status;
    if (!item.path.empty()) items.push_back(item);  // "./" is the folder itself
  }

  // Sorted rather than hashed, which would take a node per entry: equal paths in archive order,
  // so that the later entry is the one refused.
  std::sort(items.begin(), items.end(), [](const PlanItem& a, const PlanItem& b) {
    return a.path != b.path ? a.path < b.path : a.entry->index < b.entry->index;
  });
  for (std::size_t i = 1; i < items.size(); ++i) {
    if (items[i].path == items[i - 1].path) {
      return Refuse(*items[i].entry, "has the same path as another entry");
    }
  }
  auto find = [&](std::string_view path) {
    auto found = std::lower_bound(items.begin(), items.end(), path,
                                  [](const PlanItem& item, std::string_view p) {
                                    return item.path < p;
                                  });
    return found != items.end() && found->path == path ? &*found : nullptr;
  };
  // The folders above each item; in path order most items share their parent with the one
  // before, whose folders were just checked.
  std::vector<std::string_view> implied_folders;  // views of the items' paths
  std::string_view checked_parent;
  for (const PlanItem& item : items) {
    std::string_view path = item.path;
    std::string_view parent = SplitParent(path).first;
    if (parent.empty() || parent == checked_parent) continue;
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
      std::string_view folder = path.substr(0, slash);
      const PlanItem* found = find(folder);
      if (found == nullptr) {
        implied_folders.push_back(folder);
      } else if (found->kind == ItemKind::kSymlink) {
        return Refuse(*item.entry, "lies below the symbolic link " + QuotedEntryName(found->path) +
                                       " of the same archive");
      } else if (found->kind == ItemKind::kFile) {
        return Refuse(*item.entry,
                      "lies below the file " + QuotedEntryName(found->path) + " of the same archive");
      }
    }
    checked_parent = parent;
  }
  std::sort(implied_folders.begin(), implied_folders.end());
  implied_folders.erase(std::unique(implied_folders.begin(), implied_folders.end()),
                        implied_folders.end());
  for (std::string_view folder : implied_folders) {
    items.push_back(PlanItem{folder, ItemKind::kFolder, nullptr});
  }
  std::sort(items.begin(), items.end(),
            [](const PlanItem& a, const PlanItem& b) { return a.path < b.path; });
  return Status();
}

Status MatchWithFolder(const platform::FolderHandle& root, bool unfinished_files,
                       ExtractionPlan* plan) {
  std::unordered_set<std::string_view> new_folders;  // views into the plan's paths
  FolderCache folders(root);
  for (PlanItem& item : plan->items) {
    auto [parent, name] = SplitParent(item.path);
    platform::FileInfo on_disk;
    const platform::FolderHandle* folder = nullptr;
    if (parent.empty() || !new_folders.count(parent)) {
      if (Status status = folders.Get(parent, &folder); !status.ok()) return status;
      if (Status status = folder->Inspect(name, &on_disk); !status.ok()) return status;
    }
    using platform::EntryKind;
    if (on_disk.kind == EntryKind::kNone) {
      item.action = ItemAction::kCreate;
      if (item.kind == ItemKind::kFolder) new_folders.insert(item.path);
    } else if (item.kind == ItemKind::kFolder) {
      if (on_disk.kind == EntryKind::kSymlink) {
        return RefuseOnDisk(item,
                            "is a symbolic link where the archive has a folder; extracting "
                            "would write wherever it points");
      }
      if (on_disk.kind != EntryKind::kDirectory) {
        return RefuseOnDisk(item, "is a file where the archive has a folder; move it away");
      }
      if (Status status = CheckSameMount(root, folders, item); !status.ok()) return status;
      item.action = ItemAction::kUseExisting;
      item.owner_lacks_access = (on_disk.mode & 0700) != 0700;
      item.mode_on_disk = on_disk.mode;
    } else if (on_disk.kind == EntryKind::kDirectory) {
      return RefuseOnDisk(item, "is a folder where the archive has a file; move it away");
    } else {
      item.action = ActionForFileOnDisk(*folder, name, on_disk, item, unfinished_files);
    }
  }
  return Status();
}

}  // namespace orvane::tools
