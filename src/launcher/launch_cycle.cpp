#include "launcher/launch_cycle.h"

#include <iostream>

#include "package/folder_safety.h"
#include "package/package_files.h"
#include "package/runner.h"
#include "platform/file_lock.h"
#include "platform/filesystem.h"
#include "platform/message_box.h"

namespace orvane {
namespace {

constexpr char kCaption[] = "Orvane Launcher";
constexpr char kExtractorMissing[] = "Decompression program unzip.exe not found.\nProcess aborted!";
constexpr char kExtractorFailed[] =
    "Decompression did not complete successfully!\nProcess aborted!";
constexpr char kPackerMissing[] = "Compression program zip.exe not found.\nProcess aborted!";
constexpr char kPackerFailed[] = "Compression did not complete successfully!\nProcess aborted!";

int Fail(const std::string& text) {
  platform::ShowMessageBox(kCaption, text, platform::MessageIcon::kError);
  return 1;
}

std::string FolderError(const std::string& folder) {
  return "Unable to create folder \"" + folder + "\"\nMake sure the parent directory exists.";
}

void Progress(const char* line) { std::cerr << line << std::flush; }

class LaunchCycle {
 public:
  explicit LaunchCycle(std::string archive_argument)
      : archive_argument_(std::move(archive_argument)) {}

  int Run() {
    if (Status status = platform::GetCurrentDirectory(&start_dir_); !status.ok()) {
      return Fail("Unable to read the current directory: " + status.reason());
    }
    // Resolved before anything else: the tools run in the application folder, where a relative
    // path would name another file than the companion file read from here.
    archive_ = platform::MakeAbsolute(start_dir_, archive_argument_);
    companion_ = MakeCompanionPath(archive_);

    CompanionContents package;
    if (Status status = ReadCompanionFile(companion_, &package); !status.ok()) {
      return Fail(FolderError("") + "\n(Cannot read " + status.message() + ")");
    }
    folder_ = package.folder;
    executable_ = package.executable;

    bool busy = false;
    if (Status status = platform::FileLock::TryAcquire(companion_, &lock_, &busy); !status.ok()) {
      return Fail(busy ? "This package is already running:\n" + archive_ +
                             "\nWait until the application has ended, then try again."
                       : "Unable to open " + status.message());
    }
    if (Status status = CheckRemovableFolder(
            folder_, {{"the package's archive file", archive_},
                      {"the package's companion file", companion_},
                      {"the directory ovlaunch was started from", start_dir_}});
        !status.ok()) {
      return Fail("The package names the folder \"" + folder_ + "\", which cannot be used:\n" +
                  status.reason() + ".\nProcess aborted!");
    }

    if (int code = Unpack(); code != 0) return code;

    Progress("Launching application...\n");
    bool application_started = RunApplication(executable_) != -1;

    if (int code = Repack(); code != 0) return code;

    Progress("Removing uncompressed application...\n");
    // Leave the folder before removing it; the removal does not depend on this succeeding.
    (void)platform::SetCurrentDirectory(start_dir_);
    if (Status status = platform::RemoveTree(folder_); !status.ok()) {
      return Fail("Unable to remove folder \"" + folder_ + "\"\n" + status.message());
    }
    if (!application_started) return Fail("Unable to start application \"" + executable_ + "\"");
    Progress("Done.\n");
    return 0;
  }

 private:
  // Creates the folder if needed, enters it and extracts the archive into it.
  int Unpack() {
    bool created = false;
    switch (platform::GetEntryKind(folder_)) {
      case platform::EntryKind::kDirectory:
        break;
      case platform::EntryKind::kNone:
        if (!platform::CreateDirectory(folder_).ok()) return Fail(FolderError(folder_));
        created = true;
        break;
      default:  // a file, a symbolic link or anything else is no folder to fill and remove
        return Fail(FolderError(folder_));
    }
    if (!platform::SetCurrentDirectory(folder_).ok()) {
      return AbandonUnpack(created, FolderError(folder_));
    }
    Progress("Uncompressing application...\n");
    const int result = RunUnpackCommand(start_dir_, archive_);
    if (result == -1) return AbandonUnpack(created, kExtractorMissing);
    if (result != 0) return AbandonUnpack(created, kExtractorFailed);
    return 0;
  }

  // Nothing may be run or repacked from a folder that was not filled: an empty or partial folder
  // packed now would overwrite the user's archive. A folder made by this launch goes again; one
  // that was already there may hold the user's newer work and stays.
  int AbandonUnpack(bool created, const std::string& text) {
    (void)platform::SetCurrentDirectory(start_dir_);
    if (created) (void)platform::RemoveTree(folder_);
    return Fail(text);
  }

  // Packs the folder back into the archive. On any failure the folder stays with every change
  // and the archive as it was; the next launch extracts into the folder, keeps its newer files
  // and repacks them.
  int Repack() {
    if (!platform::SetCurrentDirectory(start_dir_).ok() || !PackerPresent()) {
      return Fail(kPackerMissing);
    }
    if (platform::GetEntryKind(folder_) != platform::EntryKind::kDirectory ||
        !platform::SetCurrentDirectory(folder_).ok()) {
      return Fail(FolderError(folder_));
    }
    Progress("Recompressing application...\n");
    if (RunPackCommand(start_dir_, archive_) != 0) return Fail(kPackerFailed);
    return 0;
  }

  const std::string archive_argument_;
  std::string start_dir_;
  std::string archive_;
  std::string companion_;
  std::string folder_;
  std::string executable_;
  platform::FileLock lock_;  // held for the whole cycle
};

}  // namespace

int RunLaunchCycle(const std::string& archive_argument) {
  return LaunchCycle(archive_argument).Run();
}

}  // namespace orvane
