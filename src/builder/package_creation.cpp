#include "builder/package_creation.h"

#include <chrono>

#include "package/folder_lock.h"
#include "package/folder_safety.h"
#include "package/messages.h"
#include "package/package_files.h"
#include "package/runner.h"
#include "package/tool_lookup.h"
#include "platform/filesystem.h"

namespace orvane {
namespace {

using platform::MessageIcon;

using messages::kAborted;
using messages::kBuilderCaption;
using messages::Quoted;

constexpr char kIncomplete[] = "Complete Step 1 and Step 2 above.";

std::int64_t SecondsSinceEpoch() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class Creation {
 public:
  Creation(const std::string& start_dir, const std::string& folder, const std::string& executable,
           platform::UserInterface& ui)
      : start_dir_(start_dir), folder_(folder), executable_(executable), ui_(ui) {}

  CreationResult Run() {
    if (folder_.empty() || executable_.empty()) {
      return Refuse(kIncomplete, MessageIcon::kInformation);
    }
    // The folder may have been chosen again after the executable, or the executable first.
    if (!IsInsideFolder(folder_, executable_)) {
      ui_.Show(ExecutableOutsideFolderMessage());
      return CreationResult::kNotCreated;
    }

    archive_ = MakeArchivePath(start_dir_, folder_, SecondsSinceEpoch());
    companion_ = MakeCompanionPath(archive_);
    // The folder is removed at the end: it must hold nothing that has to survive.
    if (Status status = CheckRemovableFolder(folder_, {{"the start directory", start_dir_},
                                                       {"the package's archive file", archive_}});
        !status.ok()) {
      return Refuse("The folder " + Quoted(folder_) + " cannot be compressed and removed:\n" +
                    status.reason() + "." + kAborted);
    }
    // A launch may be using the folder right now; packing and removing it would take the
    // application's files away while it runs.
    std::string holder;
    if (Status status = FolderLock::Acquire(folder_, &folder_lock_, &holder); !status.ok()) {
      return Refuse((status.kind() == ErrorKind::kBusy ? messages::FolderInUse(folder_, holder)
                                                       : "Unable to lock " + status.message()) +
                    kAborted);
    }

    if (Status status = platform::CheckCanEnter(start_dir_); !status.ok()) {
      return Refuse("Unable to enter the start directory " + Quoted(start_dir_) + ":\n" +
                    status.reason() + kAborted);
    }
    packer_ = FindTool(kPackerName, start_dir_);
    if (!packer_.found()) return Refuse(messages::ToolNotFound(messages::kPackerMissing, packer_));

    CreationResult result = PackFolder();
    if (result == CreationResult::kCreated) result = RemoveFolder();
    return result;
  }

 private:
  CreationResult Refuse(const std::string& text, MessageIcon icon = MessageIcon::kError) {
    ui_.Show({kBuilderCaption, text, icon});
    return CreationResult::kNotCreated;
  }

  // Packs the folder and writes the companion file; kCreated when both the archive and the
  // companion file are complete.
  CreationResult PackFolder() {
    if (Status status = platform::CheckCanEnter(folder_); !status.ok()) {
      return Refuse("Unable to enter the folder " + Quoted(folder_) + ":\n" + status.reason() +
                    kAborted);
    }
    if (platform::EntryKind kind = platform::GetEntryKind(executable_);
        kind != platform::EntryKind::kFile && kind != platform::EntryKind::kSymlink) {
      return Refuse("The executable file " + Quoted(executable_) + " was not found." + kAborted);
    }

    int packer_status = -1;
    ui_.WhileBusy([&] { packer_status = RunPackCommand(packer_.path, folder_, archive_); });
    Status companion = WriteCompanionFile(companion_, folder_, executable_);

    // An archive from a packer that reported an error may lack files: keep the folder.
    if (packer_status != 0 || !platform::Exists(archive_)) {
      return Refuse(
          "Compression did not complete successfully!\nNo package was created, and the folder "
          "was not removed." +
          std::string(kAborted));
    }
    if (!companion.ok()) {
      return Refuse("Unable to write the companion file " + Quoted(companion_) + ":\n" +
                    companion.reason() + "\nThe folder " + Quoted(folder_) + " was not removed." +
                    kAborted);
    }
    return CreationResult::kCreated;
  }

  // Removes the packed folder and names the two new files.
  CreationResult RemoveFolder() {
    Status removal = platform::RemoveTree(folder_);
    if (removal.ok()) (void)folder_lock_.Forget();
    if (!removal.ok()) {
      ui_.Show({kBuilderCaption,
                "Unable to remove the folder " + Quoted(folder_) + ":\n" + removal.message() +
                    "\nThe package is complete; remove the folder yourself.",
                MessageIcon::kError});
    }
    ui_.Show({kBuilderCaption,
              "Successfully created:\n1. " + archive_ + "\n2. " + companion_ +
                  "\n\nNote: Both files are required for operation.",
              MessageIcon::kNone});
    return removal.ok() ? CreationResult::kCreated : CreationResult::kCreatedFolderKept;
  }

  const std::string& start_dir_;
  const std::string& folder_;
  const std::string& executable_;
  platform::UserInterface& ui_;
  std::string archive_;
  std::string companion_;
  ToolLookup packer_;
  FolderLock folder_lock_;  // held from the checks to the removal
};

}  // namespace

bool IsInsideFolder(std::string_view folder, std::string_view path) {
  if (folder.empty() || path.size() <= folder.size() || !path.starts_with(folder)) return false;
  // A folder written with a separator at its end ("/" itself) ends its last component there.
  return platform::IsPathSeparator(folder.back()) || platform::IsPathSeparator(path[folder.size()]);
}

platform::Message ExecutableOutsideFolderMessage() {
  return {"Error", "You must select a file that is in the same folder as the application!",
          MessageIcon::kError};
}

CreationResult CreatePackage(const std::string& start_dir, const std::string& folder,
                             const std::string& executable, platform::UserInterface& ui) {
  return Creation(start_dir, folder, executable, ui).Run();
}

}  // namespace orvane
