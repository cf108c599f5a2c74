// The staging folder: where unzip.exe writes files and links until every one of them is complete.
//
// Each extraction makes one folder named ".unzip.exe-" and 16 lowercase hexadecimal digits at
// the top of the folder it extracts into, holds a lock on it while it runs, and removes it at the
// end. Complete files are renamed from there to their names, so a file never lies half-written
// under a name of its own, and all that a killed run leaves behind lies in that one folder. The
// next run removes such a folder before it extracts (its lock is free once its run is gone), so
// that no leftover is ever packed with the application. Renames stay on one mount: the plan
// refuses target folders on another (MatchWithFolder).
//
// An extraction into an empty folder writes its files in place instead (extractor.h); its
// staging folder then holds only a mark that says so, on disk before the first file is created,
// so that the next run knows that the files it finds may be unfinished.
#pragma once

#include <string>
#include <string_view>

#include "platform/folder_handle.h"
#include "platform/status.h"
#include "tools/common/entry_path.h"

namespace orvane::tools {

class StagingFolder {
 public:
  // Creates a staging folder with a fresh name at the top of `root`, open to its owner only,
  // and locks it.
  static Status Create(const platform::FolderHandle& root, StagingFolder* staging);

  const platform::FolderHandle& folder() const { return folder_; }

  // Marks this run as one that writes files in place, and flushes the mark to disk.
  Status MarkFilesInPlace(const platform::FolderHandle& root);

  // Removes the staging folder from `root` together with its mark, if any; whatever else it
  // held must be gone by then.
  Status Remove(const platform::FolderHandle& root);

 private:
  platform::FolderHandle folder_;  // holds the lock
  std::string name_;
  bool marked_ = false;
};

// What the top of a folder held before an extraction, once stale staging folders are gone.
struct FolderStart {
  bool empty = false;  // nothing else: the folder is fresh
  // A run that wrote files in place was killed: the files it left may be unfinished, however
  // new their times.
  bool unfinished_files = false;
};

// Removes, with everything in them, the staging folders that earlier runs left at the top of
// the folder at `root_path` (open as `root`) when they were killed, and tells what they and the
// rest of the folder show. The staging folder of a run still going is locked and stays.
Status RemoveStaleStagingFolders(const std::string& root_path, const platform::FolderHandle& root,
                                 FolderStart* start);

}  // namespace orvane::tools
