#include "restorer/restore.h"

#include "package/folder_lock.h"
#include "package/folder_safety.h"
#include "package/messages.h"
#include "package/package_files.h"
#include "package/runner.h"
#include "platform/file_lock.h"
#include "platform/filesystem.h"

namespace orvane {
namespace {

using messages::kRestorerCaption;
// The folder's messages carry the launcher's caption: the two programs report a folder that
// cannot be used in the same words.
using messages::kLauncherCaption;
using platform::MessageIcon;

int ReportError(platform::UserInterface& ui, const char* caption, const std::string& text) {
  ui.Show({caption, text, MessageIcon::kError});
  return 1;
}

platform::OpenFileDialogOptions ArchiveDialog(const std::string& start_dir) {
  return {.title = "Select the Orvane you wish to uncompress",
          .filter_description = "Orvane Files (*.ov)",
          .filter_pattern = "*.ov",
          .default_extension = "ov",
          .initial_dir = start_dir};
}

}  // namespace

int Restore(platform::UserInterface& ui) {
  ui.Show({kRestorerCaption, "See readme.txt for details about this program.", MessageIcon::kNone});

  // Taken before the dialog opens: browsing must not decide where unzip.exe comes from.
  std::string start_dir;
  if (Status status = platform::CurrentDirectory(&start_dir); !status.ok()) {
    return ReportError(ui, kRestorerCaption, messages::CurrentDirectoryUnreadable(status));
  }

  std::string archive;
  if (!ui.ChooseFileToOpen(ArchiveDialog(start_dir), &archive)) return 0;
  std::string companion = MakeCompanionPath(archive);

  CompanionContents contents;
  if (Status status = ReadCompanionFile(companion, &contents); !status.ok()) {
    return ReportError(ui, kLauncherCaption, messages::CompanionError(companion, status));
  }
  const std::string& folder = contents.folder;
  if (folder.empty()) {
    return ReportError(ui, kLauncherCaption, messages::CompanionError(companion, Status()));
  }

  // The first line is untrusted: a relative path would land wherever the process happens to be,
  // and the extractor would write over what a root, a home folder, the package or the tools
  // hold.
  if (Status status =
          CheckRemovableFolder(folder, {{"the package's archive file", archive},
                                        {"the package's companion file", companion},
                                        {"the directory UnOV was started from", start_dir}});
      !status.ok()) {
    return ReportError(ui, kLauncherCaption, messages::UnusableFolder(folder, status));
  }

  // A launch of this package holds this lock for its whole cycle and removes the folder at its
  // end, which would take the restored files with it; holding the lock here also keeps a launch
  // out until the restore is done. The folder's lock keeps out a launch of any other package
  // naming the same folder.
  platform::FileLock package_lock;
  if (Status status = platform::FileLock::TryAcquire(companion, &package_lock); !status.ok()) {
    return ReportError(ui, kRestorerCaption,
                       status.kind() == ErrorKind::kBusy ? messages::PackageInUse(archive)
                                                         : "Unable to open " + status.message());
  }
  FolderLock folder_lock;
  std::string holder;
  if (Status status = FolderLock::Acquire(folder, &folder_lock, &holder); !status.ok()) {
    return status.kind() == ErrorKind::kBusy
               ? ReportError(ui, kRestorerCaption, messages::FolderInUse(folder, holder))
               : ReportError(ui, kLauncherCaption, messages::FolderError(folder, status));
  }

  // An existing folder is simply used, once it is known to be a folder that can be entered: the
  // extractor must never run anywhere else.
  if (Status status = platform::MakeFolder(folder);
      !status.ok() && status.kind() != ErrorKind::kExists) {
    return ReportError(ui, kLauncherCaption, messages::FolderError(folder, status));
  }
  if (platform::EntryKind kind = platform::GetEntryKind(folder);
      kind != platform::EntryKind::kDirectory) {
    const char* what = kind == platform::EntryKind::kSymlink ? "a symbolic link" : "a file";
    return ReportError(
        ui, kLauncherCaption,
        messages::FolderError(folder, Status::Error(folder, what, ErrorKind::kExists)));
  }
  if (Status status = platform::CheckCanEnter(folder); !status.ok()) {
    return ReportError(ui, kLauncherCaption, messages::FolderError(folder, status));
  }

  ui.ReportProgress("Uncompressing application...\n");
  int result = RunUnpackCommand(start_dir, folder, archive,
                                {.shared_locks = {&package_lock, &folder_lock.file_lock()}});
  if (result == -1) return ReportError(ui, kRestorerCaption, messages::kExtractorMissing);
  if (result != 0) return ReportError(ui, kRestorerCaption, messages::kExtractorFailed);
  // The folder is here for good now: no launch may take it for one it left behind.
  (void)folder_lock.Forget();
  ui.ReportProgress("Done.\n");
  return 0;
}

}  // namespace orvane
