// What extracting an archive will do, decided in full before anything is written.
//
// PlanExtraction checks what the archive alone decides; MatchWithFolder then compares the plan
// with what the folder already holds and decides, entry by entry, what to write. Either one
// refuses the whole archive at its first bad entry, so an archive with one unsafe entry writes
// nothing at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/filesystem.h"
#include "platform/folder_handle.h"
#include "platform/status.h"
#include "tools/extractor/zip_reader.h"

namespace orvane::tools {

enum class ItemKind { kFolder, kFile, kSymlink };

enum class ItemAction {
  kCreate,       // nothing has the name yet
  kReplace,      // a file or link on disk that is older than the entry
  kKeep,         // a file or link on disk that is newer than the entry, or has the entry's time
                 // but other content: left as it is, and reported
  kUnchanged,    // a file or link on disk with the entry's time and content: left as it is
  kUseExisting,  // a folder already on disk
};

struct PlanItem {
  // Inside the folder, components joined with '/': a view of the entry's name where the path is
  // that name, else of the plan's own arena.
  std::string_view path;
  ItemKind kind = ItemKind::kFolder;
  const ArchiveEntry* entry = nullptr;  // null for a folder only implied by paths below it
  ItemAction action = ItemAction::kCreate;
  bool owner_lacks_access = false;  // an existing folder the owner cannot fill as it stands
  std::uint32_t mode_on_disk = 0;   // the permission bits of an existing folder
};

struct ExtractionPlan {
  std::vector<PlanItem> items;  // in path order: a folder before everything in it
  NameArena paths;              // the paths that are no entry's name as it stands
};

// Plans the extraction of `entries` (which must outlive the plan). Refuses, naming the entry,
// when an entry is not a file, folder or symbolic link, cannot be read, has a name that could
// lead outside the folder or that the packer could not store again (see entry_path.h) or that of
// a staging folder at the top (staging_folder.h), shares its path with another entry, or lies
// below a file or a symbolic link of the same archive.
Status PlanExtraction(const std::vector<ArchiveEntry>& entries, ExtractionPlan* plan);

// Looks at what the folder `root` holds at each planned path, without following links, and sets
// each item's action. Only a file or link older than its entry is replaced. One with the entry's
// time exactly is compared with the entry (length and CRC): the extractor leaves files with
// their entry's time, but so does an edit whose time was put back (cp -p, touch -r), which is
// the user's work. Not so an empty file with the time of an entry that is not empty: that is
// what a power loss right after an extraction leaves, and it is replaced. Refuses when a
// symbolic link or a file is on disk where the plan needs a folder (writing below it could leave
// the folder), a folder where the plan puts a file or a link, or a folder on another mount than
// `root` (files are renamed into place from the top).
//
// With `unfinished_files` (a run that wrote files in place was killed, staging_folder.h), a file
// or link that does not hold its entry's content is replaced whatever its time: it may be one
// that run left half-written, its time the moment of writing, and no edit of the user's.
Status MatchWithFolder(const platform::FolderHandle& root, bool unfinished_files,
                       ExtractionPlan* plan);

}  // namespace orvane::tools
