#include "restorer/restore.h"

#include "package/folder_safety.h"
#include "package/package_files.h"
#include "package/runner.h"
#include "platform/file_lock.h"
#include "platform/filesystem.h"

namespace orvane {
namespace {

constexpr char kCaption[] = "UnOV";
// The folder's messages carry the launcher's caption: the two programs report a folder that
// cannot be used in the same words.
constexpr char kFolderCaption[] = "Orvane Launcher";

using platform::MessageIcon;

int ReportError(RestoreUi& ui, const char* caption, const std::string& text) {
  ui.ShowMessage(caption, text, MessageIcon::kError);
  return 1;
}

// The folder error; `detail`, when given, says on a line of its own why there is no folder.
int ReportFolderError(RestoreUi& ui, const std::string& folder, const std::string& detail = "") {
  return ReportError(ui, kFolderCaption,
                     "Unable to create folder \"" + folder +
                         "\"\nMake sure the parent directory exists." + detail);
}

platform::OpenFileDialogOptions ArchiveDialog(const std::string& start_dir) {
  return {.title = "Select the Orvane you wish to uncompress",
          .filter_description = "Orvane Files (*.ov)",
          .filter_pattern = "*.ov",
          .default_extension = "ov",
          .initial_dir = start_dir};
}

}  // namespace

int Restore(RestoreUi& ui) {
  ui.ShowMessage(kCaption, "See readme.txt for details about this program.", MessageIcon::kNone);

  // Taken before the dialog opens: browsing must not decide where unzip.exe comes from.
  std::string start_dir;
  if (Status status = platform::GetCurrentDirectory(&start_dir); !status.ok()) {
    return ReportError(ui, kCaption, "Unable to read the current directory: " + status.reason());
  }

  std::string archive;
  if (!ui.ChooseArchive(ArchiveDialog(start_dir), &archive)) return 0;
  std::string companion = MakeCompanionPath(archive);

  CompanionContents contents;
  if (Status status = ReadCompanionFile(companion, &contents); !status.ok()) {
    return ReportFolderError(ui, "", "\n(Cannot read " + status.message() + ")");
  }
  const std::string& folder = contents.folder;
  if (folder.empty()) return ReportFolderError(ui, folder);

  // The first line is untrusted: a relative path would land wherever the process happens to be,
  // and the extractor would write over what a root, a home folder, the package or the tools
  // hold.
  if (Status status =
          CheckRemovableFolder(folder, {{"the package's archive file", archive},
                                        {"the package's companion file", companion},
                                        {"the directory UnOV was started from", start_dir}});
      !status.ok()) {
    return ReportError(ui, kFolderCaption,
                       "The package names the folder \"" + folder + "\", which cannot be used:\n" +
                           status.reason() + ".\nProcess aborted!");
  }

  // A launch of this package holds this lock for its whole cycle and removes the folder at its
  // end, which would take the restored files with it; holding the lock here also keeps a launch
  // out until the restore is done.
  platform::FileLock lock;
  bool busy = false;
  if (Status status = platform::FileLock::TryAcquire(companion, &lock, &busy); !status.ok()) {
    return ReportError(ui, kCaption,
                       busy ? "This package is running right now:\n" + archive +
                                  "\nWait until the application has ended, then restore it."
                            : "Unable to open " + status.message());
  }

  // An existing folder is simply used. Making it current proves it is a folder that can be
  // entered; the extractor must never run anywhere else.
  platform::CreateDirectory(folder);
  if (!platform::SetCurrentDirectory(folder).ok()) return ReportFolderError(ui, folder);

  ui.ReportProgress("Uncompressing application...\n");
  int result = RunUnpackCommand(start_dir, archive);
  if (result == -1) {
    return ReportError(ui, kCaption,
                       "Decompression program unzip.exe not found.\nProcess aborted!");
  }
  if (result != 0) {
    return ReportError(ui, kCaption,
                       "Decompression did not complete successfully!\nProcess aborted!");
  }
  ui.ReportProgress("Done.\n");
  return 0;
}

}  // namespace orvane
