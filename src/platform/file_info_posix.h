// For the POSIX sources of the platform layer only: FileInfo filled from a struct stat, and who
// may change what one describes.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>

#include "platform/filesystem.h"

namespace orvane::platform {

inline EntryKind KindFromMode(unsigned mode) {
  return S_ISREG(mode)   ? EntryKind::kFile
         : S_ISDIR(mode) ? EntryKind::kDirectory
         : S_ISLNK(mode) ? EntryKind::kSymlink
                         : EntryKind::kOther;
}

inline FileInfo FileInfoFromStat(const struct stat& st) {
  FileInfo info;
  info.kind = KindFromMode(st.st_mode);
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.mode = st.st_mode & 07777;
  info.mtime_seconds = st.st_mtim.tv_sec;
  info.mtime_nanoseconds = static_cast<std::int32_t>(st.st_mtim.tv_nsec);
  info.ctime_seconds = st.st_ctim.tv_sec;
  info.ctime_nanoseconds = static_cast<std::int32_t>(st.st_ctim.tv_nsec);
  info.device = st.st_dev;
  info.inode = st.st_ino;
  return info;
}

// The same from a struct statx that holds at least STATX_BASIC_STATS.
inline FileInfo FileInfoFromStatx(const struct statx& st) {
  FileInfo info;
  info.kind = KindFromMode(st.stx_mode);
  info.size = st.stx_size;
  info.mode = st.stx_mode & 07777;
  info.mtime_seconds = st.stx_mtime.tv_sec;
  info.mtime_nanoseconds = static_cast<std::int32_t>(st.stx_mtime.tv_nsec);
  info.ctime_seconds = st.stx_ctime.tv_sec;
  info.ctime_nanoseconds = static_cast<std::int32_t>(st.stx_ctime.tv_nsec);
  info.device = makedev(st.stx_dev_major, st.stx_dev_minor);
  info.inode = st.stx_ino;
  return info;
}

// Why somebody else than the current user and root may change the entry that `st` describes and
// `what` names ("the folder belongs to user bob"); empty when nobody may. With `sticky_ok`, a
// folder that others may write to but that is sticky (like /tmp) counts as safe: there only an
// entry's owner may rename or remove it.
std::string WhyOthersMayChange(const struct stat& st, const std::string& what, bool sticky_ok);

}  // namespace orvane::platform
