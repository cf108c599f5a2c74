// Whether a file can be started as a program: the Builder asks before it packs an application,
// so that a file that cannot start it is refused then rather than at the next launch.
#pragma once

#include <string>

#include "platform/status.h"

namespace orvane::platform {

// OK when the system can start the file at `path` (through symbolic links) as a program. On
// POSIX systems that is a file that this process may execute and that begins as an ELF program
// or as a script ("#!"); a file it may execute but not read is taken as a program, as only a
// program can run so. Formats the system was taught beyond those two (binfmt_misc) are not
// recognised. On Windows it is a file named *.exe or *.com that begins as a program ("MZ"), or a
// *.bat or *.cmd file; Windows keeps no execute permission that could be checked.
// Otherwise kNotFound when nothing is there, kPermission when it may not be executed, and an
// error whose reason says what the file is instead.
Status CheckStartableProgram(const std::string& path);

}  // namespace orvane::platform
