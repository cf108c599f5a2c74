// The file system as the programs and the tools see it: paths, the current directory, existence
// tests, folders and a tree walk that never follows symbolic links. Paths are strings of bytes:
// POSIX systems get them unchanged; on Windows they are UTF-8, turned into the system's UTF-16 at
// each call. Every function returns its result; none prints or exits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/progress_channel.h"
#include "platform/status.h"

namespace orvane::platform {

// The character that separates path components ('/' here, '\\' on Windows).
char PathSeparator();

// True for a character that separates components on this system ('/'; '/' and '\\' on Windows).
bool IsPathSeparator(char c);

// The last component of `path`, separators at its end passed over: "My App" for
// "/opt/My App/"; empty for a root.
std::string LastComponent(std::string_view path);

// `base` and `name` joined with exactly one separator added, as the tools' paths are formed
// ("%s/zip.exe"): no test whether `base` already ends in one.
std::string JoinPath(std::string_view base, std::string_view name);

// OK when `name` can be one component of a path here, naming a file that programs can open again
// by that name: not empty, no separator, no NUL; on Windows also none of the characters it
// reserves, no trailing dot or blank, and no device name ("CON", "nul.txt", ...). Otherwise the
// reason.
Status CheckFileName(std::string_view name);

// The longest path, in bytes of UTF-8, that the system accepts: PATH_MAX less its terminating
// NUL here; on Windows 32767 UTF-16 units, each of which takes at most 3 bytes of UTF-8. A text
// that claims to be a path and is longer is none.
std::size_t MaxPathBytes();

// True when `path` names the same place whatever the current directory is.
bool IsAbsolutePath(std::string_view path);

// How many characters at the start of `path` name the root of its file system ("/"; "C:\\" or
// "\\\\server\\share\\" on Windows); 0 for a relative path.
std::size_t RootLength(std::string_view path);

// `path` in the form in which two names of one place compare equal byte for byte: unchanged
// where names are case-sensitive; on Windows with letters in one case and '\\' as separator.
std::string ComparablePath(std::string_view path);

// True when `path` lies below `folder` (not the folder itself), comparing whole names as the
// file system does (see ComparablePath). Both are taken as written: no link is followed and "."
// or ".." are not resolved, so callers that need the places themselves pass canonical paths.
bool IsInsideFolder(std::string_view folder, std::string_view path);

// `path` made absolute against `base` when it is relative; unchanged otherwise.
std::string MakeAbsolute(std::string_view base, std::string_view path);

// The absolute path with every symbolic link, "." and ".." resolved. Components that do not
// exist yet are appended as they stand (after lexical clean-up), so a folder about to be created
// can be compared with existing ones.
Status CanonicalPath(const std::string& path, std::string* canonical);

// The user's home folder ($HOME, or the password database), empty when unknown.
std::string HomeDirectory();

// The process's current directory, which no program of ours ever changes: children get their
// working directory from RunAndWait.
Status CurrentDirectory(std::string* dir);

// OK when `folder` is a folder that a program can work in (it exists, is a folder and may be
// entered); otherwise the system's reason.
Status CheckCanEnter(const std::string& folder);

enum class EntryKind { kNone, kFile, kDirectory, kSymlink, kOther };

// What `path` names itself; a symbolic link is reported as kSymlink, not followed.
EntryKind GetEntryKind(const std::string& path);

// True when anything exists at `path` (a symbolic link counts even when dangling).
inline bool Exists(const std::string& path) { return GetEntryKind(path) != EntryKind::kNone; }

// The packer holds one per entry of a folder: its fields are ordered so that none is padded.
struct FileInfo {
  std::uint64_t size = 0;  // bytes of a file; length of a link's target
  std::int64_t mtime_seconds = 0;
  // The status change time: set by the system to "now" at every change of the contents or the
  // metadata, and (unlike the modification time) not settable by programs.
  std::int64_t ctime_seconds = 0;
  std::uint64_t device = 0;  // device and inode identify one file on one system
  std::uint64_t inode = 0;
  std::int32_t mtime_nanoseconds = 0;
  std::int32_t ctime_nanoseconds = 0;
  // Permission bits with setuid, setgid and sticky (07777). Windows keeps none: folders are
  // 0755, files 0644, and read-only files (the attribute) 0444.
  std::uint32_t mode = 0;
  EntryKind kind = EntryKind::kNone;
};


// The permission bits to record for an entry of `kind` that has `on_disk` here and whose earlier
// record says `recorded`: `on_disk` where the system keeps every bit. Windows keeps only whether
// a file may be written (the read-only attribute, see GetFileInfo): there the record is kept,
// with its write bits as that attribute says, so that modes made elsewhere survive a run there.
std::uint32_t ModeToRecord(EntryKind kind, std::uint32_t recorded, std::uint32_t on_disk);

// The current time as the file system stamps changes: whatever changes after this call gets a
// change time no earlier than the result, and whatever changed before it has an earlier one (as
// long as the system clock is not set back). For the latter it waits for the clock's next tick:
// at most 4 ms at Linux's usual 250 Hz (10 ms at 100 Hz), 16 ms on Windows.
void FileSystemNow(std::int64_t* seconds, std::int32_t* nanoseconds);

// Information about `path` itself (a symbolic link is not followed).
Status GetFileInfo(const std::string& path, FileInfo* info);

// OK when nobody but the current user and the administrator can have written the file `path`
// (a symbolic link is not followed): it belongs to one of them and, on POSIX systems, no one
// else may write it. Otherwise an error of kind kPermission naming the file, whose reason names
// its owner ("it belongs to bob"). Windows compares the owner only.
Status CheckOwnedByUser(const std::string& path);

// The names in the folder at `path`, sorted, without "." and "..".
Status ListFolderNames(const std::string& path, std::vector<std::string>* names);

// Creates one folder level (the parent must exist). An existing entry is an error.
Status MakeFolder(const std::string& path);

// Creates the folder at the absolute `path` and every missing folder above it; a folder already
// there is fine, anything else in the way is an error.
Status MakeFolders(const std::string& path);

// Creates a new folder that only the current user may enter, under the system's temporary
// folder ($TMPDIR or /tmp; on Windows the user's temporary folder), and returns its path.
Status MakePrivateTemporaryFolder(std::string* path);

// Removes `path` and everything under it. Symbolic links inside are removed as links, never
// followed; a `path` that is itself a symbolic link is refused. Stops at the first failure.
// With `progress`, the files (every entry but folders) are counted first, and the count of those
// removed is reported as they go (no bytes).
Status RemoveTree(const std::string& path,
                  const std::function<void(const WorkCounts&)>& progress = {});

struct TreeEntry {
  std::string relative_path;  // from the root, components joined with '/'
  FileInfo info;
  // Where another mount begins: another file system, or part of one (the walk's own included)
  // mounted here a second time, over a folder or a file. On Windows: a volume mounted on a
  // folder; there junctions and volume mount points are reparse points, reported as links.
  bool mount_point = false;
};

// Calls `visit` for every entry below `root` (not the root itself), a folder before its contents,
// names in byte order, without following symbolic links and without entering a mount point. A
// non-OK result of `visit` or a folder that cannot be read ends the walk with that status.
Status WalkTree(const std::string& root, const std::function<Status(const TreeEntry&)>& visit);

}  // namespace orvane::platform
