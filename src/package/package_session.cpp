#include "package/package_session.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "package/folder_safety.h"
#include "package/messages.h"
#include "package/package_files.h"
#include "package/child_programs.h"
#include "package/tool_lookup.h"
#include "platform/folder_handle.h"
#include "platform/readable_file.h"
#include "platform/startable_program.h"
#include "tools/common/packer_environment.h"

namespace orvane {
namespace {

StepResult Failed(std::string text) { return {std::move(text), false}; }
StepResult FolderFailed(std::string text) { return {std::move(text), true}; }

StepResult InTheWay(const std::string& folder, const char* what) {
  return FolderFailed(
      messages::FolderError(folder, Status::Error(folder, what, ErrorKind::kExists)));
}

// True when `now` is the very file `before` was: same file, same size, same times.
bool SameFile(const platform::FileInfo& before, const platform::FileInfo& now) {
  return before.device == now.device && before.inode == now.inode && before.size == now.size &&
         before.mtime_seconds == now.mtime_seconds &&
         before.mtime_nanoseconds == now.mtime_nanoseconds &&
         before.ctime_seconds == now.ctime_seconds &&
         before.ctime_nanoseconds == now.ctime_nanoseconds;
}

// Removes the file `name` in `folder` that this run made as `made`, unless another program has
// put something else under its name meanwhile.
void RemoveIfStill(const platform::FolderHandle& folder, const std::string& name,
                   const platform::FileInfo& made) {
  platform::FileInfo now;
  if (folder.Inspect(name, &now).ok() && SameFile(made, now)) (void)folder.RemoveFile(name);
}

// The interpreter that the first line of the script `file` names ("#!INTERPRETER ARGUMENTS")
// when it does not exist; empty otherwise.
std::string MissingInterpreter(const std::string& file) {
  constexpr std::uint64_t kFirstLineBytes = 256;  // as much as systems read of that line
  std::string start;
  if (!platform::ReadFileStart(file, kFirstLineBytes, &start).ok() || !start.starts_with("#!")) {
    return "";
  }
  std::size_t begin = std::min(start.find_first_not_of(" \t", 2), start.size());
  std::string interpreter = start.substr(begin, start.find_first_of(" \t\r\n", begin) - begin);
  return interpreter.empty() || platform::Exists(interpreter) ? "" : interpreter;
}

std::int64_t SecondsSinceEpoch() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

PackageSession::PackageSession(std::string start_dir, std::string program, ui::UserInterface& ui)
    : start_dir_(std::move(start_dir)), program_(std::move(program)), ui_(ui) {}

StepResult PackageSession::Open(const std::string& archive) {
  // Resolved before anything else: the tools run in the application folder, where a relative
  // path would name another file than the companion file read from here.
  archive_ = platform::MakeAbsolute(start_dir_, archive);
  companion_ = MakeCompanionPath(archive_);

  // A package that is gone is no missing companion file: it was moved or deleted.
  platform::FileInfo archive_info;
  if (Status status = platform::GetFileInfo(archive_, &archive_info); !status.ok()) {
    return Failed(status.kind() == ErrorKind::kNotFound
                      ? messages::PackageNotFound(archive_, status)
                      : messages::ArchiveUnreadable(archive_, status));
  }
  // Said first: a file that is no archive has no companion file either, and the extractor
  // would only find out after the folder was made.
  bool zip = false;
  if (Status status = BeginsAsZipArchive(archive_, &zip); !status.ok()) {
    return Failed(messages::ArchiveUnreadable(archive_, status));
  }
  if (!zip) return Failed(messages::NotAZipArchive(archive_));
  CompanionContents package;
  if (Status status = ReadCompanionFile(companion_, &package); !status.ok()) {
    return Failed(messages::CompanionUnreadable(companion_, status));
  }
  folder_ = package.folder;
  executable_ = package.executable;
  if (folder_.empty()) return Failed(messages::CompanionWithoutFolder(companion_));

  if (Status status = platform::FileLock::TryAcquire(companion_, &package_lock_); !status.ok()) {
    return Failed(status.kind() == ErrorKind::kBusy ? messages::PackageInUse(archive_)
                                                    : messages::UnableToOpen(status));
  }
  // The companion file is untrusted: the folder it names is filled, and after a launch removed.
  if (Status status = CheckRemovableFolder(
          folder_, {{"the package's archive file", archive_},
                    {"the package's companion file", companion_},
                    {"the directory " + program_ + " was started from", start_dir_}});
      !status.ok()) {
    return FolderFailed(messages::UnusableFolder(folder_, status));
  }
  std::string holder;
  if (Status status = FolderLock::Acquire(folder_, &folder_lock_, &holder); !status.ok()) {
    return status.kind() == ErrorKind::kBusy ? Failed(messages::FolderInUse(folder_, holder))
                                             : FolderFailed(messages::FolderError(folder_, status));
  }
  // A lock file that another user could write may hold a record that they made up.
  if (Status status = folder_lock_.CheckOwnedByUser(); !status.ok()) {
    return Failed(messages::LockFileNotOwned(folder_, status));
  }
  // Everything started holds both locks too: a killed caller must not let another program into
  // a folder that its application still uses.
  children_.shared_locks = {&package_lock_, &folder_lock_.file_lock()};
  return {};
}

StepResult PackageSession::OpenForNewPackage(const std::string& folder, const std::string& executable) {
  new_package_ = true;
  folder_ = folder;
  executable_ = executable;
  archive_name_ = MakeArchiveName(folder_, SecondsSinceEpoch());
  archive_ = platform::JoinPath(start_dir_, archive_name_);
  companion_ = MakeCompanionPath(archive_);
  // The folder is removed at the end: it must hold nothing that has to survive.
  if (Status status = CheckRemovableFolder(
          folder_, {{"the start directory", start_dir_}, {"the package's archive file", archive_}});
      !status.ok()) {
    return Failed(messages::CannotBeCompressed(folder_, status));
  }
  // A launch may be using the folder right now; packing and removing it would take the
  // application's files away while it runs.
  std::string holder;
  if (Status status = FolderLock::Acquire(folder_, &folder_lock_, &holder); !status.ok()) {
    return Failed(messages::FolderNotLocked(folder_, status, holder));
  }
  children_.shared_locks = {&folder_lock_.file_lock()};
  if (Status status = platform::HeldFolder::Open(folder_, &held_folder_); !status.ok()) {
    return Failed(messages::FolderUnenterable(folder_, status));
  }
  // A record of a package that is gone no longer tells anything: the folder is packed afresh.
  if (const std::string& earlier = folder_lock_.recorded_package();
      folder_lock_.recorded_state() == FolderState::kRemoving && platform::Exists(earlier) &&
      platform::Exists(MakeCompanionPath(earlier))) {
    return FinishEarlierRemoval();
  }
  // So may a launch of an application whose folder lies inside this one.
  std::optional<RunningLaunch> launch;
  if (Status status = FindRunningLaunchInside(folder_, &launch); !status.ok()) {
    return Failed(messages::FolderNotSearched(folder_, status));
  }
  if (launch) {
    return Failed(messages::RunningLaunchInside(folder_, launch->folder, launch->package));
  }
  // Refused now, rather than at the package's first launch.
  if (Status status = platform::CheckStartableProgram(executable_); !status.ok()) {
    return Failed(status.kind() == ErrorKind::kNotFound
                      ? messages::ExecutableNotFound(executable_)
                      : messages::ProgramNotStartable(executable_, status));
  }
  if (Status status = platform::CheckCanEnter(start_dir_); !status.ok()) {
    return Failed(messages::StartDirectoryUnenterable(start_dir_, status));
  }
  // Two folders whose paths flatten alike, packed within one second, get one name: the package
  // made first is never updated or overwritten by the second.
  for (const std::string* file : {&archive_, &companion_}) {
    if (platform::Exists(*file)) return Failed(messages::PackageNameTaken(*file, folder_));
  }
  ToolLookup packer = FindTool(kPackerName, start_dir_);
  if (!packer.found()) return Failed(messages::ToolNotFound(messages::kPackerMissing, packer));
  packer_ = std::move(packer.tool);
  return {};
}

// A run that packed the folder was cut short while it removed it: the package it names holds
// the whole folder, so the removal is finished now, when its record and the folder are the user's
// own and the package is there.
StepResult PackageSession::FinishEarlierRemoval() {
  const std::string package = folder_lock_.recorded_package();
  Status status = folder_lock_.CheckOwnedByUser();
  if (status.ok()) status = held_folder_.CheckOwnedByUser();
  if (!status.ok()) return Failed(messages::LeftFolderNotOwned(folder_, status));
  if (status = held_folder_.Remove(); !status.ok()) {
    return Failed(messages::PackedFolderNotRemoved(folder_, status));
  }
  (void)folder_lock_.Forget();
  return Failed(messages::EarlierRemovalFinished(folder_, package));
}

StepResult PackageSession::Pack() {
  if (platform::EntryKind kind = platform::GetEntryKind(executable_);
      kind != platform::EntryKind::kFile && kind != platform::EntryKind::kSymlink) {
    return Failed(messages::ExecutableNotFound(executable_));
  }
  if (StepResult moved = CheckFolderStillThere(); !moved.ok()) return moved;
  int packer_status = -1;
  platform::ChildReport report;
  RunLongStep(ui::Phase::kPacking, messages::kCompressing, [&](const ProgressCallback& progress) {
    platform::ChildOptions options = InTheFolder(progress);
    options.environment.emplace_back(kNewArchiveVariable, "1");
    packer_status = RunPackCommand(packer_, folder_, archive_, options, &report);
  });
  if (packer_status == kArchiveNameTakenStatus) {
    return Failed(messages::PackageNameTaken(archive_, folder_));
  }
  // An archive from a packer that reported an error may lack files: keep the folder. Ours leaves
  // none; what another one left may be another package's by now, and stays.
  platform::FolderHandle start;
  platform::FileInfo made;
  if (packer_status != 0 || !platform::FolderHandle::Open(start_dir_, &start).ok() ||
      !start.Inspect(archive_name_, &made).ok() || made.kind != platform::EntryKind::kFile) {
    return Failed(messages::PackageNotCreated(report));
  }
  if (Status status =
          WriteCompanionFile(companion_, folder_, executable_, CompanionWrite::kNewFileOnly);
      !status.ok()) {
    // An archive without its companion file is no package.
    RemoveIfStill(start, archive_name_, made);
    return Failed(status.kind() == ErrorKind::kExists
                      ? messages::PackageNameTaken(companion_, folder_)
                      : messages::CompanionNotWritten(companion_, folder_, status));
  }
  return {};
}

StepResult PackageSession::MakeOrTakeBackFolder(FolderUse use, bool* created) {
  *created = false;
  switch (platform::GetEntryKind(folder_)) {
    case platform::EntryKind::kDirectory: {
      if (use == FolderUse::kRestore) return HoldExistingFolder();
      if (StepResult result = TakeBackLeftFolder(); !result.ok()) return result;
      if (held_folder_.held()) return {};
      break;  // it was only left to be removed, and is gone now: make it afresh
    }
    case platform::EntryKind::kNone:
      break;
    case platform::EntryKind::kSymlink:
      return InTheWay(folder_, "a symbolic link");
    default:  // a file or anything else is no folder to fill and remove
      return InTheWay(folder_, "a file");
  }
  if (use == FolderUse::kLaunch) {
    if (Status status = folder_lock_.Record(package_identity_, FolderState::kUnpacking);
        !status.ok()) {
      return FolderFailed(messages::FolderError(folder_, status));
    }
  }
  if (Status status = platform::HeldFolder::Create(folder_, &held_folder_); !status.ok()) {
    if (use == FolderUse::kLaunch) (void)folder_lock_.Forget();
    return FolderFailed(messages::FolderError(folder_, status));
  }
  *created = true;
  return {};
}

StepResult PackageSession::HoldExistingFolder() {
  if (Status status = platform::HeldFolder::Open(folder_, &held_folder_); !status.ok()) {
    return FolderFailed(messages::FolderError(folder_, status));
  }
  return {};
}

// Only a folder that a run of this package left behind may be filled, packed and removed;
// anything else there is somebody's data. And only when nobody else could have made it, or
// changed it since: the record and the folder must be the user's own.
StepResult PackageSession::TakeBackLeftFolder() {
  if (folder_lock_.recorded_package() != package_identity_) {
    return Failed(messages::FolderNotLeftByThisPackage(folder_, folder_lock_.recorded_package()));
  }
  if (StepResult result = HoldExistingFolder(); !result.ok()) return result;
  if (Status status = held_folder_.CheckOwnedByUser(); !status.ok()) {
    held_folder_ = {};
    return Failed(messages::LeftFolderNotOwned(folder_, status));
  }
  taken_back_ = folder_lock_.recorded_state();
  if (taken_back_ != FolderState::kRemoving) return {};
  // The archive holds all of it already: an interrupted removal is finished, and the launch
  // goes on as if the folder had gone then.
  if (Status status = held_folder_.Remove(); !status.ok()) {
    return Failed(messages::FolderNotRemoved(folder_, status));
  }
  held_folder_ = {};
  return {};
}

StepResult PackageSession::Unpack(FolderUse use) {
  if (use == FolderUse::kLaunch) {
    // Recorded under the name the folder lock keeps, however the argument spelled it.
    if (Status status = platform::CanonicalPath(archive_, &package_identity_); !status.ok()) {
      return Failed(messages::UnableToOpen(status));
    }
  }
  bool created = false;
  if (StepResult result = MakeOrTakeBackFolder(use, &created); !result.ok()) return result;
  // A folder a launch made goes again when it cannot be filled; one that was already there may
  // hold the user's newer work and stays, and so does a restored one.
  const bool remove_on_failure = created && use == FolderUse::kLaunch;
  // Its state now tells at the repack whether another program changed it meanwhile.
  if (Status status = platform::GetFileInfo(archive_, &archive_before_);
      use == FolderUse::kLaunch && !status.ok()) {
    return AbandonUnpack(remove_on_failure, Failed(messages::UnableToOpen(status)));
  }
  // A folder that the application already had is packed as it left it: extracting the archive
  // again would bring back what it deleted and undo what it changed.
  if (!created && taken_back_ == FolderState::kUnpacked) {
    ui_.ReportProgress(messages::kTakingBackFolder);
    return {};
  }
  if (StepResult moved = CheckFolderStillThere(); !moved.ok()) return moved;
  // Looked for once the step has begun: a missing extractor is reported after its heading.
  ToolLookup extractor;
  int result = -1;
  platform::ChildReport report;
  RunLongStep(
      ui::Phase::kExtracting, messages::kUncompressing, [&](const ProgressCallback& progress) {
        extractor = FindTool(kExtractorName, start_dir_);
        if (!extractor.found()) return;
        result =
            RunUnpackCommand(extractor.tool, folder_, archive_, InTheFolder(progress), &report);
      });
  if (!extractor.found()) {
    return AbandonUnpack(remove_on_failure,
                         Failed(messages::ToolNotFound(messages::kExtractorMissing, extractor)));
  }
  if (result != 0) {
    return AbandonUnpack(remove_on_failure,
                         Failed(messages::ToolFailed(messages::kExtractorFailed,
                                                     extractor.tool.path(), result, report)));
  }
  if (use == FolderUse::kRestore) return {};
  if (Status status = folder_lock_.Record(package_identity_, FolderState::kUnpacked);
      !status.ok()) {
    return Failed(messages::FolderError(folder_, status));
  }
  if (created) {
    // Every file now holds what its entry holds, and only later changes move a change time
    // past this moment: the packer need not read the others.
    std::int64_t seconds = 0;
    std::int32_t nanoseconds = 0;
    platform::FileSystemNow(&seconds, &nanoseconds);
    extracted_at_ = FormatExtractedAt(seconds, nanoseconds);
  }
  return {};
}

// Nothing may be run or repacked from a folder that was not filled: an empty or partial folder
// packed now would overwrite the user's archive.
StepResult PackageSession::AbandonUnpack(bool remove_folder, StepResult result) {
  if (remove_folder && held_folder_.Remove().ok()) (void)folder_lock_.Forget();
  return result;
}

// Every step that writes into the folder, runs from it or removes it first makes sure that its
// path still leads to it: what the application does by that path would go elsewhere otherwise.
StepResult PackageSession::CheckFolderStillThere() const {
  if (Status status = held_folder_.CheckStillAtPath(); !status.ok()) {
    return Failed(messages::FolderReplaced(folder_, status));
  }
  return {};
}

platform::ChildOptions PackageSession::InTheFolder(const ProgressCallback& progress) const {
  platform::ChildOptions options = children_;
  options.progress = progress;
  options.working_folder = &held_folder_;
  return options;
}

StepResult PackageSession::RunApplication() {
  if (StepResult moved = CheckFolderStillThere(); !moved.ok()) return moved;
  platform::ChildReport report;
  platform::ChildOptions options = InTheFolder({});
  // Whatever it started works on in the folder after it has ended: the folder is packed only
  // when all of them have ended.
  options.descendants_left = [this](const std::vector<std::string>& still_running,
                                    const std::function<void()>& wait) {
    ui_.ReportProgress(messages::WaitingForPrograms(still_running));
    ui_.WhileBusy(messages::ForApplication(folder_, messages::kWaitingForPrograms), wait);
  };
  // Whatever its exit status: on Windows a program that ran may end with -1 too.
  orvane::RunApplication(executable_, folder_, options, &report);
  if (!report.start_failure.empty()) {
    // The system reports a missing interpreter as if the script itself were missing.
    if (std::string interpreter = MissingInterpreter(platform::MakeAbsolute(folder_, executable_));
        !interpreter.empty()) {
      return Failed(messages::InterpreterMissing(executable_, interpreter));
    }
    return Failed(messages::ApplicationNotStarted(executable_, report.start_failure));
  }
  return {};
}

StepResult PackageSession::Repack() {
  const ToolLookup packer = FindTool(kPackerName, start_dir_);
  if (!packer.found()) return Failed(messages::ToolNotFound(messages::kPackerMissing, packer));
  if (StepResult moved = CheckFolderStillThere(); !moved.ok()) return moved;
  // Packing now would drop whatever another program put into the archive meanwhile.
  if (platform::FileInfo now;
      !platform::GetFileInfo(archive_, &now).ok() || !SameFile(archive_before_, now)) {
    return Failed(messages::ArchiveChangedMeanwhile(archive_, folder_));
  }
  int result = -1;
  platform::ChildReport report;
  RunLongStep(ui::Phase::kPacking, messages::kRecompressing, [&](const ProgressCallback& progress) {
    platform::ChildOptions options = InTheFolder(progress);
    if (!extracted_at_.empty()) {
      options.environment.emplace_back(kExtractedAtVariable, extracted_at_);
    }
    result = RunPackCommand(packer.tool, folder_, archive_, options, &report);
  });
  if (result != 0) {
    return Failed(
        messages::ToolFailed(messages::kPackerFailed, packer.tool.path(), result, report));
  }
  return {};
}

StepResult PackageSession::Remove() {
  if (StepResult moved = CheckFolderStillThere(); !moved.ok()) return moved;
  // A program that still works in the folder would lose what it writes there next; the folder
  // stays, recorded as the application's newest work, and the next launch packs it again.
  if (std::vector<std::string> users = platform::ProcessesUsingFolder(held_folder_);
      !users.empty()) {
    return Failed(messages::FolderStillInUse(folder_, users));
  }
  std::string identity = package_identity_;
  if (identity.empty()) (void)platform::CanonicalPath(archive_, &identity);
  // From here the archive holds everything: a removal cut short is finished by the next run.
  if (Status status = folder_lock_.Record(identity, FolderState::kRemoving); !status.ok()) {
    return Failed(messages::FolderNotRemoved(folder_, status));
  }
  Status status;
  RunLongStep(ui::Phase::kRemovingFolder,
              new_package_ ? messages::kRemovingPacked : messages::kRemovingUncompressed,
              [&](const ProgressCallback& progress) { status = held_folder_.Remove(progress); });
  if (!status.ok()) {
    return Failed(new_package_ ? messages::PackedFolderNotRemoved(folder_, status)
                               : messages::FolderNotRemoved(folder_, status));
  }
  (void)folder_lock_.Forget();
  return {};
}

void PackageSession::RunLongStep(ui::Phase phase, const char* heading,
                                 const std::function<void(const ProgressCallback&)>& work) {
  ProgressCallback progress = [this, phase](const platform::WorkCounts& counts) {
    ui_.UpdateProgress({phase, counts});
  };
  // The Builder's dialog names the folder already, and shows the heading in its narrow notice.
  if (new_package_) {
    ui_.WhileBusy(heading, [&] { work(progress); });
    return;
  }
  ui_.ReportProgress(std::string(heading) + "\n");
  ui_.WhileBusy(messages::ForApplication(folder_, heading), [&] { work(progress); });
}

void PackageSession::KeepFolder() { (void)folder_lock_.Forget(); }

}  // namespace orvane
