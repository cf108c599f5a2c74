// A file changed where it lies rather than replaced by a new one: the packer appends to an
// archive and cuts it back, and keeps a small journal file beside it (see the tools' journal).
// Nothing here makes a change safe against a crash by itself: the caller flushes in the order
// that its own record of the change needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/owned_handle.h"
#include "platform/status.h"

namespace orvane::platform {

enum class UpdatableOpen {
  kExisting,  // the file must exist; it is opened for reading and writing as it is
  kNew,       // the file must not exist (kind kExists when it does); it is created empty,
              // on POSIX systems for its owner alone to read and write (a record others must
              // not change); on Windows with the folder's inherited permissions
};

class UpdatableFile {
 public:
  UpdatableFile() = default;
  UpdatableFile(UpdatableFile&&) = default;
  UpdatableFile& operator=(UpdatableFile&&) = default;
  UpdatableFile(const UpdatableFile&) = delete;
  UpdatableFile& operator=(const UpdatableFile&) = delete;

  // Opens the file at `path` for reading and writing; a symbolic link there is refused. Fails
  // with the system's reason when the file may not be written (its permissions, a read-only
  // file system) or, on Windows, while another program keeps others from writing it.
  static Status Open(const std::string& path, UpdatableOpen how, UpdatableFile* file);

  // The file's current length.
  Status Size(std::uint64_t* size) const;

  // How many names the file has (hard links); Windows counts them on NTFS alike.
  Status LinkCount(std::uint64_t* count) const;

  // The (device, inode) pair that identifies the open file, as FileInfo gives it for a path.
  Status Identity(std::uint64_t* device, std::uint64_t* inode) const;

  Status ReadAt(std::uint64_t offset, void* data, std::size_t size) const;
  Status WriteAt(std::uint64_t offset, const void* data, std::size_t size);

  // Cuts the file to `length` bytes.
  Status Truncate(std::uint64_t length);

  // Puts what was written on disk (fsync; FlushFileBuffers on Windows).
  Status Flush();

  const std::string& path() const { return path_; }

 private:
  OwnedHandle handle_;
  std::string path_;
};

// Puts on disk the names in the folder that holds `path` (a file created or removed there), so
// that they survive a crash. On Windows there is nothing to do: NTFS keeps its names in its own
// journal.
Status FlushFolderOf(const std::string& path);

// Removes the file at `path`; one that is already gone is no error.
Status RemoveFileIfPresent(const std::string& path);

}  // namespace orvane::platform
