#include "launcher/launch_cycle.h"

#include "package/folder_lock.h"
#include "package/folder_safety.h"
#include "package/messages.h"
#include "package/package_files.h"
#include "package/runner.h"
#include "platform/file_lock.h"
#include "platform/filesystem.h"

namespace orvane {
namespace {

// True when `now` is the very file `before` was: same file, same size, same times.
bool SameFile(const platform::FileInfo& before, const platform::FileInfo& now) {
  return before.device == now.device && before.inode == now.inode && before.size == now.size &&
         before.mtime_seconds == now.mtime_seconds &&
         before.mtime_nanoseconds == now.mtime_nanoseconds &&
         before.ctime_seconds == now.ctime_seconds &&
         before.ctime_nanoseconds == now.ctime_nanoseconds;
}

class LaunchCycle {
 public:
  LaunchCycle(std::string archive_argument, platform::UserInterface& ui)
      : archive_argument_(std::move(archive_argument)), ui_(ui) {}

  int Run() {
    if (Status status = platform::CurrentDirectory(&start_dir_); !status.ok()) {
      return Fail(messages::CurrentDirectoryUnreadable(status));
    }
    // Resolved before anything else: the tools run in the application folder, where a relative
    // path would name another file than the companion file read from here.
    archive_ = platform::MakeAbsolute(start_dir_, archive_argument_);
    companion_ = MakeCompanionPath(archive_);

    CompanionContents package;
    if (Status status = ReadCompanionFile(companion_, &package); !status.ok()) {
      return Fail(messages::CompanionError(companion_, status));
    }
    folder_ = package.folder;
    executable_ = package.executable;
    if (folder_.empty()) return Fail(messages::CompanionError(companion_, Status()));

    if (Status status = platform::FileLock::TryAcquire(companion_, &package_lock_); !status.ok()) {
      return Fail(status.kind() == ErrorKind::kBusy ? messages::PackageInUse(archive_)
                                                    : "Unable to open " + status.message());
    }
    if (Status status = CheckRemovableFolder(
            folder_, {{"the package's archive file", archive_},
                      {"the package's companion file", companion_},
                      {"the directory ovlaunch was started from", start_dir_}});
        !status.ok()) {
      return Fail(messages::UnusableFolder(folder_, status));
    }
    std::string holder;
    if (Status status = FolderLock::Acquire(folder_, &folder_lock_, &holder); !status.ok()) {
      return Fail(status.kind() == ErrorKind::kBusy ? messages::FolderInUse(folder_, holder)
                                                    : messages::FolderError(folder_, status));
    }
    // The application and the tools hold both locks too: a killed launcher must not let a
    // second launch into a folder that its application still uses.
    children_.shared_locks = {&package_lock_, &folder_lock_.file_lock()};

    if (int code = Unpack(); code != 0) return code;

    Progress("Launching application...\n");
    bool application_started = RunApplication(executable_, folder_, children_) != -1;

    if (int code = Repack(); code != 0) return code;

    Progress("Removing uncompressed application...\n");
    if (Status status = platform::RemoveTree(folder_); !status.ok()) {
      return Fail("Unable to remove folder \"" + folder_ + "\"\n" + status.message());
    }
    (void)folder_lock_.Forget();
    if (!application_started) return Fail("Unable to start application \"" + executable_ + "\"");
    Progress("Done.\n");
    return 0;
  }

 private:
  int Fail(const std::string& text) {
    ui_.Show({messages::kLauncherCaption, text, platform::MessageIcon::kError});
    return 1;
  }

  void Progress(std::string_view line) { ui_.ReportProgress(line); }

  // Creates the folder if needed (or takes back the one this package left) and extracts the
  // archive into it.
  int Unpack() {
    // Recorded under the name the folder lock keeps, however the argument spelled it.
    std::string package_identity;
    if (Status status = platform::CanonicalPath(archive_, &package_identity); !status.ok()) {
      return Fail("Unable to open " + status.message());
    }
    bool created = false;
    switch (platform::GetEntryKind(folder_)) {
      case platform::EntryKind::kDirectory:
        // Only a folder that a launch of this package left behind (its packing failed) may be
        // filled, packed and removed; anything else there is somebody's data.
        if (folder_lock_.recorded_package() != package_identity) {
          return Fail(
              messages::FolderNotLeftByThisPackage(folder_, folder_lock_.recorded_package()));
        }
        break;
      case platform::EntryKind::kNone:
        if (Status status = folder_lock_.RecordPackage(package_identity); !status.ok()) {
          return Fail(messages::FolderError(folder_, status));
        }
        if (Status status = platform::MakeFolder(folder_); !status.ok()) {
          (void)folder_lock_.Forget();
          return Fail(messages::FolderError(folder_, status));
        }
        created = true;
        break;
      case platform::EntryKind::kSymlink:
        return Fail(messages::FolderError(
            folder_, Status::Error(folder_, "a symbolic link", ErrorKind::kExists)));
      default:  // a file or anything else is no folder to fill and remove
        return Fail(
            messages::FolderError(folder_, Status::Error(folder_, "a file", ErrorKind::kExists)));
    }
    if (Status status = platform::GetFileInfo(archive_, &archive_before_); !status.ok()) {
      return AbandonUnpack(created, "Unable to open " + status.message());
    }
    Progress("Uncompressing application...\n");
    const int result = RunUnpackCommand(start_dir_, folder_, archive_, children_);
    if (result == -1) return AbandonUnpack(created, messages::kExtractorMissing);
    if (result != 0) return AbandonUnpack(created, messages::kExtractorFailed);
    if (created) {
      // Every file now holds what its entry holds, and only later changes move a change time
      // past this moment: the packer need not read the others.
      std::int64_t seconds = 0;
      std::int32_t nanoseconds = 0;
      platform::FileSystemNow(&seconds, &nanoseconds);
      extracted_at_ = FormatExtractedAt(seconds, nanoseconds);
    }
    return 0;
  }

  // Nothing may be run or repacked from a folder that was not filled: an empty or partial folder
  // packed now would overwrite the user's archive. A folder made by this launch goes again; one
  // that was already there may hold the user's newer work and stays.
  int AbandonUnpack(bool created, const std::string& text) {
    if (created && platform::RemoveTree(folder_).ok()) (void)folder_lock_.Forget();
    return Fail(text);
  }

  // Packs the folder back into the archive. On any failure the folder stays with every change
  // and the archive as it was; the next launch extracts into the folder, keeps its newer files
  // and repacks them.
  int Repack() {
    if (!PackerPresent(start_dir_)) return Fail(messages::kPackerMissing);
    if (platform::GetEntryKind(folder_) != platform::EntryKind::kDirectory) {
      return Fail(messages::FolderError(
          folder_, Status::Error(folder_, "no folder any more", ErrorKind::kExists)));
    }
    // Packing now would drop whatever another program put into the archive meanwhile.
    if (platform::FileInfo now;
        !platform::GetFileInfo(archive_, &now).ok() || !SameFile(archive_before_, now)) {
      return Fail(messages::ArchiveChangedMeanwhile(archive_, folder_));
    }
    Progress("Recompressing application...\n");
    platform::ChildOptions packer = children_;
    if (!extracted_at_.empty())
      packer.environment.emplace_back(kExtractedAtVariable, extracted_at_);
    if (RunPackCommand(start_dir_, folder_, archive_, packer) != 0) {
      return Fail(messages::kPackerFailed);
    }
    return 0;
  }

  const std::string archive_argument_;
  platform::UserInterface& ui_;
  std::string start_dir_;
  std::string archive_;
  std::string companion_;
  std::string folder_;
  std::string executable_;
  platform::FileLock package_lock_;  // held for the whole cycle
  FolderLock folder_lock_;           // held for the whole cycle
  platform::ChildOptions children_;  // how every child is started
  platform::FileInfo archive_before_;
  std::string extracted_at_;  // set when this launch filled a new folder
};

}  // namespace

int RunLaunchCycle(const std::string& archive_argument, platform::UserInterface& ui) {
  return LaunchCycle(archive_argument, ui).Run();
}

}  // namespace orvane
