/*
 * Creates, marks and removes the staging folder of one run, and clears those left by killed runs.
 * Create makes a randomly named folder at the top of the root, opens it and locks it, and keeps
 * the open handle in folder_, which holds the lock from then on. MarkFilesInPlace writes and
 * flushes a mark file inside it. Remove deletes that mark, when this object wrote one, and then
 * the folder, which must be empty by then. RemoveStaleStagingFolders tells a live run's folder
 * from a dead one by the same lock, and reports unfinished files by the same mark.
 */
#include "tools/extractor/staging_folder.h"

#include <cstdio>
#include <random>
#include <vector>

#include "platform/filesystem.h"

namespace orvane::tools {
namespace {

// The mark's file name inside a staging folder; RemoveStaleStagingFolders looks for this same
// name.
constexpr char kInPlaceMark[] = "in-place";

// Two 32-bit draws, each printed as eight zero-padded hex digits; the buffer leaves room for the
// terminating NUL.
std::string RandomToken() {
  std::random_device device;
  char token[kStagingTokenLength + 1];
  std::snprintf(token, sizeof token, "%08x%08x", device(), device());
  return token;
}

}  // namespace

Status StagingFolder::Create(const platform::FolderHandle& root, StagingFolder* staging) {
  std::string name = std::string(kStagingPrefix) + RandomToken();
  if (Status status = root.CreateSubfolder(name, 0700); !status.ok()) return status;
  platform::FolderHandle folder;
  Status status = root.OpenSubfolder(name, &folder);
  bool busy = false;
  if (status.ok()) status = folder.TryLock(&busy);
  // A failed open or lock removes the folder just created, so a failed Create leaves nothing
  // behind; the open or lock failure is returned, not the removal's.
  if (!status.ok()) {
    root.RemoveEmptySubfolder(name);
    return status;
  }
  // `staging` is written only on success.
  staging->folder_ = std::move(folder);
  staging->name_ = std::move(name);
  return Status();
}

Status StagingFolder::MarkFilesInPlace(const platform::FolderHandle& root) {
  platform::WritableFile mark;
  Status status = folder_.MakeFile(kInPlaceMark, 0600, &mark);
  if (status.ok()) {
    // Set as soon as the mark exists, even if closing it fails, so that Remove still deletes it
    // before it removes the folder.
    marked_ = true;
    status = mark.CloseDurably();
  }
  // The mark's name, and the staging folder's in the root, are all that must be on disk before
  // the first file is written in place: flushing the whole file system here would also wait for
  // whatever else is being written to it.
  if (status.ok()) status = folder_.FlushNames();
  // Puts the staging folder's own name in the root on disk.
  if (status.ok()) status = root.FlushNames();
  return status;
}

Status StagingFolder::Remove(const platform::FolderHandle& root) {
  // The mark goes first because only an empty folder is removed; clearing marked_ keeps a second
  // Remove, after a failed folder removal, from deleting it again.
  if (marked_) {
    if (Status status = folder_.RemoveFile(kInPlaceMark); !status.ok()) return status;
    marked_ = false;
  }
  return root.RemoveEmptySubfolder(name_);
}

// *start is reset first, so an early failure leaves both flags false; names_left counts the names
// at the top of the root that are not removed.
Status RemoveStaleStagingFolders(const std::string& root_path, const platform::FolderHandle& root,
                                 FolderStart* start) {
  *start = FolderStart();
  std::vector<std::string> names;
  if (Status status = platform::ListFolderNames(root_path, &names); !status.ok()) return status;
  std::size_t names_left = names.size();
  for (const std::string& name : names) {
    if (!IsStagingFolderName(name)) continue;
    platform::FileInfo info;
    if (Status status = root.Inspect(name, &info); !status.ok()) return status;
    // A non-folder with a staging name stays counted, so the root is not reported empty.
    if (info.kind != platform::EntryKind::kDirectory) continue;
    platform::FolderHandle folder;
    if (Status status = root.OpenSubfolder(name, &folder); !status.ok()) return status;
    bool busy = false;
    Status locked = folder.TryLock(&busy);
    // A live run's folder also stays counted in names_left.
    if (busy) continue;  // its run is still going
    if (!locked.ok()) return locked;
    platform::FileInfo mark;
    // Only a regular file under the mark's name counts; a failed Inspect reads as no mark.
    if (folder.Inspect(kInPlaceMark, &mark).ok() && mark.kind == platform::EntryKind::kFile) {
      start->unfinished_files = true;
    }
    if (Status status = platform::RemoveTree(platform::JoinPath(root_path, name)); !status.ok()) {
      return status;
    }
    --names_left;
  }
  // A root holding only two stale staging folders leaves names_left at 2 - 2 = 0 and is empty;
  // with an a.txt beside them it is 1, so not empty.
  start->empty = names_left == 0;
  return Status();
}

}  // namespace orvane::tools
