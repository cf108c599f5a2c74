// For the POSIX sources of the system layer only: FileInfo filled from a struct stat, which
// file an open descriptor is, and who may change it.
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

// The folder part of `path`: "." for a bare name, "/" for an entry of the root.
std::string FolderOf(const std::string& path);

// True when `a` and `b` describe one file.
inline bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where the file or folder open as `fd` lies now, as the system tells it (" (deleted)" appended
// when it was removed); empty when it does not tell.
std::string PathOfOpenFile(int fd);

// Why somebody else than the current user and root can change what `st` describes ("belongs to
// bob", "is writable by every user", "is writable by its group"); empty when nobody can. With
// `sticky_ok`, a folder that others may write to but that is sticky (like /tmp) counts as safe:
// there others may add entries, but not move or remove those of somebody else.
std::string WhyOthersCanChange(const struct stat& st, bool sticky_ok = false);

}  // namespace orvane::platform
