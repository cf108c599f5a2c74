#include "tools/extractor/extractor.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/interruption.h"
#include "tools/common/progress_line.h"
#include "tools/extractor/folder_cache.h"
#include "tools/extractor/parallel_entries.h"
#include "tools/extractor/staging_folder.h"

namespace orvane::tools {
namespace {

// Permission bits restored from an entry: never setuid, setgid or sticky.
constexpr std::uint32_t kPermissionBits = 0777;
constexpr std::uint32_t kOwnerAccess = 0700;
constexpr std::uint32_t kImpliedFolderMode = 0777;  // lessened by the file-creation mask

// The progress line, fed by both threads. A thread that finds the line busy leaves its figures
// for the next one to pass on, rather than wait.
class SharedProgress {
 public:
  SharedProgress(std::string verb, std::uint64_t files, std::uint64_t bytes)
      : line_(std::move(verb), files, bytes) {}
  ~SharedProgress() { line_.Advance(pending_files_.exchange(0), pending_bytes_.exchange(0)); }

  void Advance(std::uint64_t files, std::uint64_t bytes) {
    pending_files_ += files;
    pending_bytes_ += bytes;
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (lock) line_.Advance(pending_files_.exchange(0), pending_bytes_.exchange(0));
  }

 private:
  std::mutex mutex_;
  std::atomic<std::uint64_t> pending_files_{0};
  std::atomic<std::uint64_t> pending_bytes_{0};
  ProgressLine line_;
};

// The files and links whose data is read, in archive order: reading the archive front to back
// makes the most of each block read, and archives keep a folder's entries together.
std::vector<const PlanItem*> DataItems(const ExtractionPlan& plan, bool only_to_write) {
  std::vector<const PlanItem*> items;
  for (const PlanItem& item : plan.items) {
    if (item.kind == ItemKind::kFolder) continue;
    bool written = item.action == ItemAction::kCreate || item.action == ItemAction::kReplace;
    if (only_to_write && !written) continue;
    items.push_back(&item);
  }
  std::sort(items.begin(), items.end(),
            [](const PlanItem* a, const PlanItem* b) { return a->entry->index < b->entry->index; });
  return items;
}

std::uint64_t TotalSize(const std::vector<const PlanItem*>& items) {
  std::uint64_t total = 0;
  for (const PlanItem* item : items) total += item->entry->size;
  return total;
}

// A file-system failure told with the entry's path rather than its name in the staging folder.
Status AtItem(const PlanItem& item, const Status& status) {
  return status.ok() ? status : Status::Error(QuotedEntryName(item.path), status.reason());
}

Status ReadLinkTarget(WorkerReaders& readers, int worker, const ArchiveEntry& entry,
                      std::string* target) {
  target->clear();
  Status status = readers.Read(worker, entry, [&](const char* data, std::size_t size) {
    target->append(data, size);
    return Status();
  });
  if (status.ok() && target->find('\0') != std::string::npos) {
    return Status::Error("entry " + QuotedEntryName(entry.name),
                         "its link target holds a NUL byte");
  }
  return status;
}

// Fails once the program has been asked to stop, so that the work stops at its next step and
// takes the same way back as after a damaged entry.
Status CheckNotInterrupted() {
  return platform::InterruptionRequested() ? Status::Error("", "interrupted") : Status();
}

class Extraction {
 public:
  Extraction(const platform::ReadableFile& archive, const ExtractionPlan& plan,
             const platform::FolderHandle& root, Placement placement)
      : plan_(plan),
        root_(root),
        in_place_(placement == Placement::kInPlace),
        to_write_(DataItems(plan, /*only_to_write=*/true)),
        staged_(to_write_.size(), false),
        creation_mask_(platform::FileCreationMask()),
        readers_(archive),
        progress_("Extracting", to_write_.size(), TotalSize(to_write_)) {
    for (int worker = 0; worker < kMaxWorkers; ++worker) places_.emplace_back(root);
  }

  ExtractionOutcome Run() {
    ExtractionOutcome outcome;
    outcome.status = CreateFolders();
    if (outcome.status.ok() && !to_write_.empty()) {
      outcome.status = StagingFolder::Create(root_, &staging_);
      staging_created_ = outcome.status.ok();
      // The mark is on disk before any file is: whatever a power loss keeps of the files, the
      // next run knows them for what they may be.
      if (outcome.status.ok() && in_place_) outcome.status = staging_.MarkFilesInPlace(root_);
    }
    if (outcome.status.ok()) outcome.status = WriteAll();
    // Before a file takes its name, its data is on disk: otherwise a power loss could leave the
    // name, time and size of a file without its data. One flush of the whole file system serves
    // every file at once; a flush per file would cost more than the extraction on many small
    // files. Files written in place have their names already, and the mark covers them until
    // the last flush.
    if (outcome.status.ok() && !to_write_.empty() && !in_place_) outcome.status = Flush();
    if (outcome.status.ok()) outcome.status = CheckNotInterrupted();
    if (!outcome.status.ok()) {
      outcome.folder_changed = !RollBack();
      return outcome;
    }
    if (!in_place_) {
      outcome.status = CommitAll();
      Status discarded = DiscardWritten();
      if (outcome.status.ok()) outcome.status = discarded;
    }
    if (outcome.status.ok()) outcome.status = FinishFolders();
    // The renames (or the files written in place), the new folders and their modes and times,
    // before success is reported, and before the mark of files in place goes.
    if (outcome.status.ok()) outcome.status = Flush();
    if (outcome.status.ok() && in_place_) outcome.status = RemoveStagingFolder();
    outcome.folder_changed = true;
    for (const PlanItem& item : plan_.items) {
      if (item.action == ItemAction::kKeep) outcome.kept.emplace_back(item.path);
    }
    return outcome;
  }

 private:
  // The name of an item in the staging folder.
  static std::string StagedName(const PlanItem& item) { return std::to_string(item.entry->index); }

  // Where `worker` writes an item: its own place when in place, else the staging folder.
  Status PlaceOf(int worker, const PlanItem& item, const platform::FolderHandle** folder,
                 std::string* name) {
    if (!in_place_) {
      *folder = &staging_.folder();
      *name = StagedName(item);
      return Status();
    }
    auto [parent_path, leaf] = SplitParent(item.path);
    *name = leaf;
    return places_[static_cast<std::size_t>(worker)].Get(parent_path, folder);
  }

  Status CreateFolders() {
    FolderCache folders(root_);
    for (const PlanItem& item : plan_.items) {
      if (item.kind != ItemKind::kFolder) continue;
      if (Status status = CheckNotInterrupted(); !status.ok()) return status;
      auto [parent_path, name] = SplitParent(item.path);
      if (item.action == ItemAction::kCreate) {
        const platform::FolderHandle* parent;
        if (Status status = folders.Get(parent_path, &parent); !status.ok()) return status;
        std::uint32_t mode = item.entry != nullptr ? kOwnerAccess : kImpliedFolderMode;
        if (Status status = parent->CreateSubfolder(name, mode); !status.ok()) return status;
        created_folders_.push_back(&item);
      } else if (item.owner_lacks_access) {
        platform::FolderHandle folder;
        if (Status status = root_.OpenSubfolder(item.path, &folder); !status.ok()) return status;
        if (Status status = folder.SetMode(item.mode_on_disk | kOwnerAccess); !status.ok()) {
          return status;
        }
      }
    }
    return Status();
  }

  Status WriteAll() {
    return ForEachInParallel(to_write_.size(), [&](int worker, std::size_t position) {
      return Write(worker, position);
    });
  }

  Status Write(int worker, std::size_t position) {
    if (Status status = CheckNotInterrupted(); !status.ok()) return status;
    const PlanItem& item = *to_write_[position];
    const ArchiveEntry& entry = *item.entry;
    const platform::FolderHandle* place;
    std::string name;
    if (Status status = PlaceOf(worker, item, &place, &name); !status.ok()) {
      return AtItem(item, status);
    }
    if (item.kind == ItemKind::kSymlink) {
      std::string target;
      if (Status status = ReadLinkTarget(readers_, worker, entry, &target); !status.ok()) {
        return status;
      }
      if (Status status = place->CreateSymlink(name, target); !status.ok()) {
        return AtItem(item, status);
      }
      staged_[position] = true;
      progress_.Advance(1, entry.size);
      return AtItem(item, place->SetLinkTime(name, entry.mtime));
    }
    // Created with its final mode, since it is only written through the open handle; the mode is
    // set again only when the file-creation mask took bits away.
    std::uint32_t mode = entry.mode & kPermissionBits;
    platform::WritableFile file;
    if (Status status = place->MakeFile(name, mode, &file); !status.ok()) {
      return AtItem(item, status);
    }
    staged_[position] = true;
    Status status = readers_.Read(worker, entry, [&](const char* data, std::size_t size) {
      progress_.Advance(0, size);
      if (Status status = CheckNotInterrupted(); !status.ok()) return status;
      return AtItem(item, file.Write(data, size));
    });
    if (status.ok() && (mode & creation_mask_) != 0) status = AtItem(item, file.SetMode(mode));
    if (status.ok()) status = AtItem(item, file.SetTime(entry.mtime));
    Status closed = AtItem(item, file.CloseDurably());
    if (status.ok()) status = closed;
    if (status.ok()) progress_.Advance(1, 0);
    return status;
  }

  Status CommitAll() {
    std::vector<FolderCache> folders;
    for (int worker = 0; worker < kMaxWorkers; ++worker) folders.emplace_back(root_);
    return ForEachInParallel(to_write_.size(), [&](int worker, std::size_t position) {
      const PlanItem& item = *to_write_[position];
      auto [parent_path, name] = SplitParent(item.path);
      const platform::FolderHandle* parent;
      if (Status status = folders[static_cast<std::size_t>(worker)].Get(parent_path, &parent);
          !status.ok()) {
        return status;
      }
      Status status = AtItem(item, staging_.folder().Rename(StagedName(item), *parent, name));
      if (status.ok()) staged_[position] = false;
      return status;
    });
  }

  Status Flush() {
    Status status = root_.FlushFileSystem();
    if (status.ok()) return status;
    return Status::Error(status.path(), "cannot flush the extracted files to disk: " +
                                            status.reason());
  }

  // Removes what is still written and not committed (in the staging folder, or in place), and
  // the staging folder itself.
  Status DiscardWritten() {
    if (!staging_created_) return Status();
    Status result;
    for (std::size_t position = 0; position < to_write_.size(); ++position) {
      if (!staged_[position]) continue;
      const platform::FolderHandle* place;
      std::string name;
      Status status = PlaceOf(0, *to_write_[position], &place, &name);
      if (status.ok()) status = place->RemoveFile(name);
      if (result.ok()) result = status;
    }
    Status removed = RemoveStagingFolder();
    return result.ok() ? removed : result;
  }

  Status RemoveStagingFolder() { return staging_created_ ? staging_.Remove(root_) : Status(); }

  Status FinishFolders() {
    for (auto item = plan_.items.rbegin(); item != plan_.items.rend(); ++item) {
      if (item->kind != ItemKind::kFolder) continue;
      if (item->entry == nullptr && !item->owner_lacks_access) continue;
      platform::FolderHandle folder;
      if (Status status = root_.OpenSubfolder(item->path, &folder); !status.ok()) return status;
      Status status =
          item->entry != nullptr
              ? folder.SetModeAndTime(item->entry->mode & kPermissionBits, item->entry->mtime)
              : folder.SetMode(item->mode_on_disk);
      if (!status.ok()) return status;
    }
    return Status();
  }

  // Removes the staging folder and the folders made so far; true when all of them went.
  bool RollBack() {
    bool complete = DiscardWritten().ok();
    FolderCache folders(root_);
    for (auto item = created_folders_.rbegin(); item != created_folders_.rend(); ++item) {
      auto [parent_path, name] = SplitParent((*item)->path);
      const platform::FolderHandle* parent;
      complete = folders.Get(parent_path, &parent).ok() &&
                 parent->RemoveEmptySubfolder(name).ok() && complete;
    }
    return complete;
  }

  const ExtractionPlan& plan_;
  const platform::FolderHandle& root_;
  const bool in_place_;
  std::vector<FolderCache> places_;  // per worker, for files written in place
  std::vector<const PlanItem*> to_write_;
  std::vector<char> staged_;  // per item of to_write_: written, and not renamed to its name
  std::vector<const PlanItem*> created_folders_;
  StagingFolder staging_;
  bool staging_created_ = false;
  std::uint32_t creation_mask_;
  WorkerReaders readers_;
  SharedProgress progress_;
};

}  // namespace

ExtractionOutcome Extract(const platform::ReadableFile& archive, const ExtractionPlan& plan,
                          const platform::FolderHandle& root, Placement placement) {
  return Extraction(archive, plan, root, placement).Run();
}

Status TestEntries(const platform::ReadableFile& archive, const ExtractionPlan& plan) {
  std::vector<const PlanItem*> items = DataItems(plan, /*only_to_write=*/false);
  SharedProgress progress("Testing", items.size(), TotalSize(items));
  WorkerReaders readers(archive);
  return ForEachInParallel(items.size(), [&](int worker, std::size_t position) {
    const ArchiveEntry& entry = *items[position]->entry;
    std::string target;
    Status status = entry.type == EntryType::kSymlink
                        ? ReadLinkTarget(readers, worker, entry, &target)
                        : readers.Read(worker, entry, [&](const char*, std::size_t size) {
                            progress.Advance(0, size);
                            return Status();
                          });
    if (status.ok()) progress.Advance(1, entry.type == EntryType::kSymlink ? entry.size : 0);
    return status;
  });
}

}  // namespace orvane::tools
