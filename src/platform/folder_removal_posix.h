// For the POSIX sources of the system layer only: mounts, and removing what a folder holds,
// through descriptors.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/progress_channel.h"
#include "platform/status.h"

namespace orvane::platform {

// Which mount the folder open as `fd` lies on: the mount's number where the system tells it,
// else the file system's device, which tells mounts of one file system apart less finely.
Status MountOf(int fd, const std::string& shown_path, std::uint64_t* mount);

// Removes everything inside the folder open as `fd` (which the call takes over; `shown_path`
// names it in messages): links are removed as links, never followed, and a mount point inside
// stops the removal before anything on it is touched (kind kBusy). With `progress`, the files are
// counted first and reported as they go.
Status RemoveFolderContents(int fd, const std::string& shown_path,
                            const std::function<void(const WorkCounts&)>& progress);

}  // namespace orvane::platform
