// Creating and inspecting entries inside one folder through an open handle on that folder.
//
// A path like "a/b/c" is resolved by the system one component at a time, and any component may
// be a symbolic link that leads elsewhere. Work done through a FolderHandle never follows a link:
// subfolders are opened one level at a time and refused when they are links, files and links
// are only ever created new (never opened for writing when something already has the name), and
// modes and times are set on the handle or on the link itself. The extractor writes only through
// these, so a link planted in its folder cannot lead it outside.
//   POSIX systems: a link is a symbolic link; entries are opened with O_NOFOLLOW.
//   Windows: a link is a reparse point that leads elsewhere, a symbolic link or a junction (a
//   folder mounted onto another); entries are opened as the reparse point itself
//   (FILE_OPEN_REPARSE_POINT) and both kinds are reported and refused as symbolic links. Other
//   reparse points (files kept in the cloud, deduplicated files) are the files and folders they
//   stand for.
//
// Names given to the methods are single components (no separator) unless a method says
// otherwise. Errors carry the path relative to the folder first opened, and the system's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/filesystem.h"
#include "platform/owned_handle.h"
#include "platform/status.h"

namespace orvane::platform {

class WritableFile;

class FolderHandle {
 public:
  FolderHandle() = default;
  FolderHandle(FolderHandle&&) = default;
  FolderHandle& operator=(FolderHandle&&) = default;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  // Opens the folder at `path` (for example "."), following links in `path` itself: it is the
  // root of the work. Messages name entries below it relative to it.
  static Status Open(const std::string& path, FolderHandle* folder);

  // Opens the folder at `relative_path` ("a/b/c", components joined with '/') below this one,
  // one component at a time; fails when any component is a symbolic link or not a folder.
  Status OpenSubfolder(std::string_view relative_path, FolderHandle* subfolder) const;

  // What `name` is, without following a link; `info->kind` is kNone when nothing has the name.
  Status Inspect(std::string_view name, FileInfo* info) const;

  // Creates the folder `name` with `mode` (lessened by the process's file-creation mask).
  // Fails when anything already has the name.
  Status CreateSubfolder(std::string_view name, std::uint32_t mode) const;

  // Creates the new file `name`, open for writing, with `mode`. Fails when anything already has
  // the name, a dangling symbolic link included.
  Status MakeFile(std::string_view name, std::uint32_t mode, WritableFile* file) const;

  // Creates the symbolic link `name` pointing to `target`. Fails when anything has the name.
  Status CreateSymlink(std::string_view name, const std::string& target) const;

  // Renames `from` in this folder to `to` in `to_folder` in one step, replacing a file or link at
  // `to` (the entry itself, never what a link points to). Both folders must lie on one mount
  // (SharesMountWith).
  Status Rename(std::string_view from, const FolderHandle& to_folder, std::string_view to) const;

  // Whether this folder and `other` lie on one mount of one file system, so that an entry can be
  // renamed from one to the other. A mount point, or the same file system mounted a second time
  // elsewhere, counts as another mount.
  Status SharesMountWith(const FolderHandle& other, bool* same) const;

  // Passes the content of the file or symbolic link `name` to `sink` piece by piece: a file's
  // data, or a link's target. A non-OK result of `sink` stops the reading and is returned.
  Status ReadContent(std::string_view name,
                     const std::function<Status(const char* data, std::size_t size)>& sink) const;

  // Makes every change made so far on the file system this folder lies on durable, in one step
  // for many files: files' data, and the names, modes and times of what was created, renamed
  // or removed (syncfs on Linux). Windows flushes only file by file (a whole volume needs an
  // administrator): there this does nothing, and files are flushed as they are closed
  // (WritableFile::CloseDurably); NTFS logs the changes of names itself.
  Status FlushFileSystem() const;

  // Makes the names directly in this folder durable: what was created, renamed or removed in it
  // (fsync of the folder on Linux), without waiting for the rest of the file system's changes as
  // FlushFileSystem does. Windows: nothing to do, NTFS logs the changes of names itself.
  Status FlushNames() const;

  // Takes an advisory lock on this folder without waiting, held until this handle (or the one
  // it was moved into) is closed. `*busy` tells whether another process holds it.
  Status TryLock(bool* busy) const;

  // Removes the file or link `name`.
  Status RemoveFile(std::string_view name) const;

  // Removes the folder `name` if it is empty.
  Status RemoveEmptySubfolder(std::string_view name) const;

  // Sets the modification time of the symbolic link `name` itself.
  Status SetLinkTime(std::string_view name, std::int64_t mtime_seconds) const;

  // Sets this folder's own permission bits and modification time.
  Status SetModeAndTime(std::uint32_t mode, std::int64_t mtime_seconds) const;

  // Sets this folder's own permission bits.
  Status SetMode(std::uint32_t mode) const;

  // This folder's path relative to the root opened with Open ("" for the root itself).
  const std::string& path() const { return path_; }

 private:
  FolderHandle(NativeHandle handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  std::string PathOf(std::string_view name) const;

  // TryLock may put a handle that holds the lock in its place (where locking needs another
  // open, as on Windows).
  mutable OwnedHandle handle_;
  std::string path_;
};

// A file being written, created by FolderHandle::MakeFile. Closed when the object goes.
class WritableFile {
 public:
  WritableFile() = default;
  WritableFile(WritableFile&&) = default;
  WritableFile& operator=(WritableFile&&) = default;
  WritableFile(const WritableFile&) = delete;
  WritableFile& operator=(const WritableFile&) = delete;

  // Appends `size` bytes, all of them or an error.
  Status Write(const void* data, std::size_t size);

  // Sets the permission bits of the open file.
  Status SetMode(std::uint32_t mode);

  // Sets the modification (and access) time of the open file.
  Status SetTime(std::int64_t mtime_seconds);

  // Closes the file; a failure here means that data may not have been written.
  Status Close();

  // Closes the file, its data flushed to disk first where the system flushes file by file
  // (Windows). Elsewhere it is Close, and FolderHandle::FlushFileSystem flushes the data of many
  // files at once: the writer calls both.
  Status CloseDurably();

 private:
  friend class FolderHandle;
  WritableFile(NativeHandle handle, std::string path) : handle_(handle), path_(std::move(path)) {}

  OwnedHandle handle_;
  std::string path_;
};

// The process's file-creation mask (umask): the permission bits that creating a file or folder
// leaves out. Reading it sets it for a moment, so call it before any thread creates files.
std::uint32_t FileCreationMask();

}  // namespace orvane::platform
