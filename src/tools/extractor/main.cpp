// unzip.exe: extracts a zip archive into the working folder, safely. See command_line.h for the
// command line and extractor.h for how an extraction proceeds.
#include <cstdio>
#include <string>
#include <vector>

#include "orvane/version.h"
#include "platform/folder_handle.h"
#include "platform/interruption.h"
#include "platform/progress_channel.h"
#include "platform/terminal.h"
#include "platform/time_zone.h"
#include "tools/common/update_journal.h"
#include "tools/extractor/archive.h"
#include "tools/extractor/command_line.h"
#include "tools/extractor/extraction_plan.h"
#include "tools/extractor/extractor.h"
#include "tools/extractor/listing.h"
#include "tools/extractor/staging_folder.h"

namespace orvane::tools {
namespace {

// Exit status for a refused or damaged archive, or a failed write, as kHelp states.
constexpr int kFailure = 1;
constexpr int kUsageError = 2;

const char kHelp[] =
    "\n"
    "Extracts every file, folder and symbolic link of ARCHIVE into the current folder, with\n"
    "its permission bits (never setuid, setgid or sticky) and modification time. A file already\n"
    "in the folder that is newer than its entry is kept, and so is one with the entry's very\n"
    "time but other content (an edit whose time was put back); older ones are replaced, and so\n"
    "is an empty one with the entry's time, which is what a power loss leaves.\n"
    "\n"
    "Nothing is written outside the current folder: an archive holding an absolute name, a\n"
    "\"..\" component, a drive, a name below a symbolic link, or anything but files, folders and\n"
    "links is refused before anything is written. Every entry's CRC is checked, and a file\n"
    "appears under its name only once complete and on disk (into an empty folder, at once,\n"
    "behind a mark that tells a later run to redo what a killed one left); when an entry is\n"
    "damaged, nothing is left. Success is reported once everything extracted is on disk.\n"
    "\n"
    "Ctrl+C (or Ctrl+\\, SIGTERM, SIGHUP) while files are written stops the extraction the\n"
    "same way: the unfinished files and the new folders are removed again.\n"
    "\n"
    "Exit status: 0 on success, 1 when the archive is refused or damaged or a file cannot be\n"
    "written, 2 on a wrong command line, 128 + the signal's number when stopped by one.\n";

// Writes the text unformatted, so a "%" in an entry name is printed as it is.
void WriteOut(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// Returns kFailure so that callers can end with "return Fail(...)".
int Fail(const std::string& message) {
  platform::WriteToStandardError("unzip.exe: " + message + "\n");
  return kFailure;
}

int List(const std::string& path) {
  if (Status status = ListArchive(path, WriteOut); !status.ok()) return Fail(status.message());
  return 0;
}

int Test(const std::string& path) {
  Archive archive;
  Status status = ReadArchive(path, &archive);
  // Entries are tested only when the archive was read; either failure is reported the same way.
  if (status.ok()) status = TestEntries(archive.file, archive.plan);
  if (!status.ok()) return Fail(status.message());
  // The count comes from the read entries, so an archive with none reports "0 entries tested".
  std::size_t count = archive.entries.size();
  WriteOut("No errors in " + path + ": " + std::to_string(count) +
           (count == 1 ? " entry" : " entries") + " tested.\n");
  return 0;
}

int ExtractHere(const std::string& path) {
  Archive archive;
  platform::FolderHandle root;
  // Each step runs only when every step before it succeeded, so the first failure's message is the
  // one reported.
  Status status = ReadArchive(path, &archive);
  if (status.ok()) status = platform::FolderHandle::Open(".", &root);
  FolderStart start;
  if (status.ok()) {
    status = RemoveStaleStagingFolders(".", root, &start);
    if (!status.ok()) {
      // Keeps the failing path and adds why the folder is there and what the user must do.
      status = Status::Error(status.path(), status.reason() +
                                                " (left by an earlier run that was stopped; "
                                                "remove it by hand)");
    }
  }
  if (status.ok()) {
    status = MatchWithFolder(root, start.unfinished_files, &archive.plan);
    // A mismatch between archive and folder is reported against the archive path as a refusal.
    if (!status.ok()) status = Status::Error(path, "refused: " + status.message());
  }
  // One line, so that a caller that shows only the last line shows the reason too.
  if (!status.ok()) return Fail(status.message() + "; nothing was extracted");

  // Until now nothing was written, so a request to stop may end the program at once.
  platform::InstallInterruptionFlag();
  // A folder that held nothing has no file to keep whole and no work of the user's: files are
  // written in place there (see extractor.h).
  ExtractionOutcome outcome = Extract(archive.file, archive.plan, root,
                                      start.empty ? Placement::kInPlace : Placement::kStaged);
  // Kept files are reported whatever the outcome, before any message about interruption or
  // failure.
  for (const std::string& kept : outcome.kept) {
    platform::WriteToStandardError("unzip.exe: kept " + QuotedEntryName(kept) +
                                   ", which is not older than its entry in the archive\n");
  }
  // An interruption is checked before the outcome's status, so a stopped run always ends with the
  // signal's exit status, even when extraction had completed.
  if (platform::InterruptionRequested()) {
    // A success means the signal came too late to stop anything; otherwise folder_changed tells
    // whether the removal of unfinished files and new folders undid everything.
    Fail(outcome.status.ok()       ? "interrupted after the archive was extracted in full"
         : !outcome.folder_changed ? "interrupted; nothing was extracted"
                                   : "interrupted; some unfinished files or new folders could "
                                     "not be removed, the folder may hold part of the archive");
    return platform::InterruptedExitStatus();
  }
  // Without interruption, folder_changed decides whether the message warns that part of the
  // archive may be in the folder.
  if (!outcome.status.ok()) {
    return Fail(outcome.status.message() +
                (outcome.folder_changed ? "; extraction stopped, the folder may hold part of the "
                                          "archive"
                                        : "; nothing was extracted"));
  }
  return 0;
}

// The progress channel and the time zone are set up before anything else. Help, version and usage
// errors return at once, without touching the archive.
int Main(const std::vector<std::string>& arguments) {
  platform::OpenProgressChannel();
  platform::ReadLocalTimeZoneOnce();
  CommandLine line = ParseCommandLine(arguments);
  switch (line.command) {
    case Command::kHelp:
      WriteOut(UsageText() + kHelp);
      return 0;
    case Command::kVersion:
      WriteOut(VersionLine("unzip.exe"));
      return 0;
    case Command::kUsageError:
      platform::WriteToStandardError("unzip.exe: " + line.problem + "\n" + UsageText());
      return kUsageError;
    default:
      break;
  }
  // An update of the archive in place that was cut short is finished or undone first.
  if (Status status = RecoverBeforeReading(line.archive); !status.ok()) {
    return Fail(status.message());
  }
  switch (line.command) {
    case Command::kList:
      return List(line.archive);
    case Command::kTest:
      return Test(line.archive);
    case Command::kExtract:
      return ExtractHere(line.archive);
    default:
      // Reached only by a command that the first switch let through but that has no handler here.
      return kUsageError;
  }
}

}  // namespace
}  // namespace orvane::tools

int main(int argc, char** argv) {
  // Skips argv[0], the program's own name.
  return orvane::tools::Main(std::vector<std::string>(argv + 1, argv + argc));
}
