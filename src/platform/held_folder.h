// An application folder held open from the moment a program makes (or takes) it until it removes
// it. A path is a name that someone who may write to a folder above it can point elsewhere at any
// moment (rename a folder away, put a link in its place); a held folder stays the folder that was
// made. The programs started in it get it as their working directory through the handle, and the
// removal goes through the handle too, so a path changed meanwhile never leads a program into
// another folder, and never leads the removal to delete one.
//
// POSIX systems: the folder and its parent are open descriptors; children enter the folder with
// fchdir, and the removal works below the descriptors with the *at calls. Windows: the folder is
// open without FILE_SHARE_DELETE, so that nobody can rename or remove it (nor, on NTFS, a folder
// above it) while it is held; children get its path, checked against the handle just before.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "platform/owned_handle.h"
#include "platform/progress_channel.h"
#include "platform/status.h"

namespace orvane::platform {

class HeldFolder {
 public:
  HeldFolder() = default;
  HeldFolder(HeldFolder&&) = default;
  HeldFolder& operator=(HeldFolder&&) = default;
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  // Creates the folder at the absolute `path` (one level; kExists when anything has the name)
  // and holds it.
  static Status Create(const std::string& path, HeldFolder* folder);

  // Holds the existing folder at the absolute `path`; a symbolic link there is refused.
  static Status Open(const std::string& path, HeldFolder* folder);

  bool held() const { return folder_.valid(); }
  const std::string& path() const { return path_; }

  // OK when the path still names this very folder. Otherwise an error of kind kExists naming
  // the path, whose reason says what happened (and where the folder is now, when the system
  // tells).
  Status CheckStillAtPath() const;

  // OK when nobody but the current user and the administrator can change the folder or replace
  // it: the folder and its parent belong to one of them and are writable by no one else (a
  // parent that others may write to counts when it is sticky, like /tmp: there only an entry's
  // owner may rename or remove it). Otherwise an error of kind kPermission whose reason names
  // the owner. Windows keeps no such bits: there the owners are compared.
  Status CheckOwnedByUser() const;

  // Removes everything in the folder and then the folder itself, through the handles, when the
  // path still names it (otherwise CheckStillAtPath's error, and nothing is removed): links
  // inside are removed as links, never followed, and nothing on another mount is touched (a
  // mount point inside stops the removal, with an error naming it). The folder itself goes only
  // while its parent still holds it under its name. With `progress`, as RemoveTree.
  Status Remove(const std::function<void(const WorkCounts&)>& progress = {});

  // For the system layer: the handle that RunAndWait starts a child in.
  NativeHandle native_handle() const { return folder_.get(); }

 private:
  std::string path_;
  std::string name_;    // the last component of the path
  OwnedHandle parent_;  // POSIX only: the parent, in which the folder has `name_`
  OwnedHandle folder_;
};

// The processes other than this one that have a file or folder inside `folder` open, run a
// program kept there, or work in it: "NAME (process ID)" for each. Empty when the system does not
// tell (Windows, or processes of other users that this one may not look at).
std::vector<std::string> ProcessesUsingFolder(const HeldFolder& folder);

}  // namespace orvane::platform
