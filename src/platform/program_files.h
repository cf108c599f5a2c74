// Where the running program lies, and whether a file may be run as one of its tools: what the
// programs need to find zip.exe and unzip.exe without running one that somebody else put there.
#pragma once

#include <string>

#include "platform/status.h"

namespace orvane::platform {

// The folder that holds the running program's own executable file, with links resolved (as the
// system started it, whatever the current directory or the command's spelling).
Status RunningProgramFolder(std::string* folder);

// OK when `path` leads (through any symbolic links) to a file that this process may run.
// kNotFound when nothing is there; otherwise an error whose reason says why not.
Status CheckRunnableFile(const std::string& path);

// OK when nobody but the current user and the administrator can change or replace the file at
// `path`: the folder that names it, the file it leads to and that file's own folder each belong
// to one of the two and are writable by no one else. Otherwise an error whose reason names the
// one at fault and why (kNotFound when nothing is there).
Status CheckTrustedFile(const std::string& path);

}  // namespace orvane::platform
