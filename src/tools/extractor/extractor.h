// Carrying out a checked plan (extraction_plan.h) in a folder, and testing an archive.
//
// Extraction runs in stages, so that a damaged entry leaves nothing of the archive behind and a
// file never appears under its name half-written:
//  1. the plan's new folders are created (the archive's own ones open to their owner only, until
//     their contents are in);
//  2. every file and link to create or replace is written into the run's staging folder
//     (staging_folder.h), its data checked (CRC and length) and its mode and time set; two
//     threads share this work; then their data is flushed to disk (FlushFileSystem);
//  3. only when all of them are complete, each is renamed from there to its name in one step,
//     replacing the older file or link that had it, and the staging folder is removed;
//  4. the archive's folders get their modes and times, deepest first, after their contents,
//     and all of it is flushed to disk before success is reported.
// A failure in stages 1 and 2 removes the staging folder and the new folders again. So does a
// request to stop (platform/interruption.h), looked at before each folder, entry and block of
// data. Once every file is complete, stages 3 and 4 run to their end even then: they read no
// data and take a moment, and stopping halfway would leave some files replaced and others not.
//
// Into a folder that was empty when the run began (kInPlace), files are written under their
// names at once, with no rename each: there is no older file to keep whole and no work of the
// user's to keep apart, so a half-written file there replaces nothing. The staging folder is
// still made, locked, and marked before the first file (StagingFolder::MarkFilesInPlace); it
// goes only after everything is flushed to disk. A run killed before that leaves the mark, and
// the next run (the launcher fills a folder it left being filled again) replaces every file that
// does not hold its entry's content, rather than keep it for the user's newer work.
#pragma once

#include <string>
#include <vector>

#include "platform/folder_handle.h"
#include "platform/readable_file.h"
#include "platform/status.h"
#include "tools/extractor/extraction_plan.h"
#include "tools/extractor/zip_reader.h"

namespace orvane::tools {

struct ExtractionOutcome {
  Status status;
  bool folder_changed = false;    // after a failure: part of the archive may be in the folder
  std::vector<std::string> kept;  // paths of newer files and links left as they were
};

// Where files are written before they have their names.
enum class Placement {
  kStaged,   // in the staging folder, renamed to their names once all are complete
  kInPlace,  // under their names from the start (see below)
};

// Extracts the archive in the file `archive` into `root` as `plan` says. The plan must have been
// matched with `root` (MatchWithFolder).
ExtractionOutcome Extract(const platform::ReadableFile& archive, const ExtractionPlan& plan,
                          const platform::FolderHandle& root, Placement placement);

// Reads the data of every file and link of `plan`, checking each CRC and length; writes nothing.
Status TestEntries(const platform::ReadableFile& archive, const ExtractionPlan& plan);

}  // namespace orvane::tools
