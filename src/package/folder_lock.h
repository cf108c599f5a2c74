// One program at a time on an application folder, and a record of the launch that left it.
//
// The lock is a small file beside the folder, ".NAME.ovlock" in the folder's parent, so that
// every package and every program naming the same folder (by whatever spelling: the path is
// resolved first) meets the same lock. A launch writes its package's archive path into the file
// before it creates the folder, and removes the file once the folder is gone again. A launch that
// could not pack the folder back leaves both: the record tells the next launch that the folder is
// this package's own unsaved work, which it may reuse. A lock file with no record is never left
// behind.
#pragma once

#include <optional>
#include <string>

#include "platform/file_lock.h"
#include "platform/status.h"

namespace orvane {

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

  // The archive path of the package whose launch left the folder, or empty.
  const std::string& recorded_package() const { return recorded_package_; }

  // Records that `archive` is about to fill the folder (on disk before this returns).
  Status RecordPackage(const std::string& archive);

  // The folder is gone or is now permanent: removes the lock file and its record.
  Status Forget();

  // What a launched application holds on to, so that the lock lasts while it runs.
  const platform::FileLock& file_lock() const { return file_; }

 private:
  platform::FileLock file_;
  std::string recorded_package_;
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
