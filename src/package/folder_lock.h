// One program at a time on an application folder, and a record of the run that left it.
//
// The lock is a small file beside the folder, ".NAME.ovlock" in the folder's parent, so that
// every package and every program naming the same folder (by whatever spelling: the path is
// resolved first) meets the same lock. A launch records its package's archive path and how far
// it has come with the folder: before it creates the folder ("unpacking"), once the folder holds
// the whole archive and the application may change it ("unpacked"), and before it removes the
// folder after a successful repack ("removing"); the Builder records "removing" before it
// removes a folder it packed. The file goes once the folder is gone again. A run that could not
// finish leaves both: the record tells the next run what the folder is and what is left to do.
// A lock file with no record is never left behind.
#pragma once

#include <optional>
#include <string>

#include "platform/file_lock.h"
#include "platform/status.h"

namespace orvane {

// How far the run that recorded it came with the folder.
enum class FolderState {
  kUnpacking,  // being filled from the archive: it may lack files (records of older versions
               // read as this too)
  kUnpacked,   // filled; the application may have changed it since: it is the newest work
  kRemoving,   // packed into the archive, which holds all of it: only its removal is left
};

class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();  // lets go; removes the lock file when it holds no record
  FolderLock(FolderLock&&) = default;
  FolderLock& operator=(FolderLock&&) = default;

  // Takes the lock of the application folder `folder` (absolute; it need not exist, its parent
  // must). A status of kind kBusy when another program holds it; `*holder` then names the
  // package whose launch holds it, when the lock file says so.
  static Status Acquire(const std::string& folder, FolderLock* lock, std::string* holder);

  // The archive path of the package whose run left the folder, or empty.
  const std::string& recorded_package() const { return recorded_package_; }
  FolderState recorded_state() const { return recorded_state_; }

  // OK when the lock file is the user's own (see FileLock::CheckOwnedByUser): only then may its
  // record be believed.
  Status CheckOwnedByUser() const { return file_.CheckOwnedByUser(); }

  // Records that the run of `archive` has brought the folder to `state` (on disk before this
  // returns).
  Status Record(const std::string& archive, FolderState state);

  // The folder is gone or is now permanent: removes the lock file and its record.
  Status Forget();

  // What a launched application holds on to, so that the lock lasts while it runs.
  const platform::FileLock& file_lock() const { return file_; }

 private:
  platform::FileLock file_;
  std::string recorded_package_;
  FolderState recorded_state_ = FolderState::kUnpacking;
};

// A launch running in a folder below another one.
struct RunningLaunch {
  std::string folder;   // its application folder
  std::string package;  // the archive its lock file records, or empty
};

// Looks through the tree of `folder` (links below it are not followed) for the lock file of an
// application folder that a running program holds. `*found` tells of the first one; it stays
// empty when there is none. A folder that cannot be read fails the search.
Status FindRunningLaunchInside(const std::string& folder, std::optional<RunningLaunch>* found);

}  // namespace orvane
