// Where the running program lies, and whether a file may be run as one of its tools: what the
// programs need to find zip.exe and unzip.exe without running one that somebody else put there.
#pragma once

#include <string>

#include "platform/owned_handle.h"
#include "platform/status.h"

namespace orvane::platform {

// The folder that holds the running program's own executable file, with links resolved (as the
// system started it, whatever the current directory or the command's spelling).
Status RunningProgramFolder(std::string* folder);

// The file name of the program called `name` here: `name` itself, on Windows "NAME.exe".
std::string ProgramFileName(const std::string& name);

// A program file held open from the moment it is checked until it has run. The checks look at
// the open file, and StartPath names this very file to the system, so what runs is what was
// checked, whatever the path leads to meanwhile.
class ProgramFile {
 public:
  ProgramFile() = default;
  ProgramFile(ProgramFile&&) = default;
  ProgramFile& operator=(ProgramFile&&) = default;
  ProgramFile(const ProgramFile&) = delete;
  ProgramFile& operator=(const ProgramFile&) = delete;

  // Opens the file at `path` (through any symbolic links) and its folder. OK when it is a file
  // that this process may run; kNotFound when nothing is there; otherwise an error whose reason
  // says why not. On Windows nobody may change, replace or rename the file while it is open.
  static Status Open(const std::string& path, ProgramFile* file);

  // OK when nobody but the current user and the administrator could have changed the open file
  // or put it under its path: the folder that names it, the file and, through a link, the folder
  // that holds the file each belong to one of the two and are writable by no one else; and so
  // does every folder above those two up to the root, where a sticky folder (like /tmp) may be
  // writable by others too, as they cannot move or remove what belongs to somebody else there.
  // Otherwise an error whose reason names the one at fault and why. On Windows the folders above
  // are not looked at: the root of a drive lets every user add folders.
  Status CheckTrusted() const;

  // The path by which the system starts this very file, for RunAndWait; it stays valid while
  // this object stays open, in this process and in the children it starts. POSIX systems name
  // the open file itself (/proc/PID/fd/N). On Windows it is the file's own path, once it is
  // checked to lead to the open file still; as the file cannot be renamed while it is open, only
  // a folder above it renamed in the moment before the start could lead elsewhere.
  Status StartPath(std::string* start_path) const;

  bool is_open() const { return file_.valid(); }
  // The path it was opened by, for messages.
  const std::string& path() const { return path_; }

 private:
  OwnedHandle folder_;
  OwnedHandle file_;
  std::string path_;
};

}  // namespace orvane::platform
