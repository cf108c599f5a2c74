#include "builder/package_creation.h"

#include "package/folder_safety.h"
#include "package/messages.h"
#include "package/package_session.h"
#include "platform/filesystem.h"

namespace orvane {
namespace {

using messages::kBuilderCaption;
using platform::MessageIcon;

}  // namespace

bool IsInsideFolder(std::string_view folder_path, std::string_view file_path) {
  std::string folder = platform::ComparablePath(folder_path);
  std::string path = platform::ComparablePath(file_path);
  if (folder.empty() || path.size() <= folder.size() || !path.starts_with(folder)) return false;
  // A folder written with a separator at its end ("/" itself) ends its last component there.
  return platform::IsPathSeparator(folder.back()) || platform::IsPathSeparator(path[folder.size()]);
}

bool MayChooseExecutable(std::string_view folder, std::string_view executable) {
  return folder.empty() || IsInsideFolder(folder, executable);
}

platform::Message ExecutableOutsideFolderMessage() {
  return {kBuilderCaption, messages::kExecutableOutsideFolder, MessageIcon::kError};
}

CreationResult CreatePackage(const std::string& start_dir, const std::string& folder,
                             const std::string& executable, platform::UserInterface& ui) {
  if (folder.empty() || executable.empty()) {
    ui.Show({kBuilderCaption, messages::kStepsIncomplete, MessageIcon::kInformation});
    return CreationResult::kNotCreated;
  }
  // Before the paths are compared: "/opt/App/." holds no "/opt/App/run".
  if (Status status = CheckNoDotComponents(folder); !status.ok()) {
    ui.Show({kBuilderCaption, messages::CannotBeCompressed(folder, status), MessageIcon::kError});
    return CreationResult::kNotCreated;
  }
  // The folder may have been chosen again after the executable, or the executable first.
  if (!IsInsideFolder(folder, executable)) {
    ui.Show(ExecutableOutsideFolderMessage());
    return CreationResult::kNotCreated;
  }
  PackageSession session(start_dir, "Orvane", ui);
  StepResult result = session.OpenNew(folder, executable);
  if (result.ok()) result = session.Pack();
  if (!result.ok()) {
    ui.Show({kBuilderCaption, result.text, MessageIcon::kError});
    return CreationResult::kNotCreated;
  }
  // The package is complete whether or not its folder can be removed.
  StepResult removed = session.Remove();
  if (!removed.ok()) ui.Show({kBuilderCaption, removed.text, MessageIcon::kError});
  ui.Show({kBuilderCaption, messages::PackageCreated(session.archive(), session.companion()),
           MessageIcon::kNone});
  return removed.ok() ? CreationResult::kCreated : CreationResult::kCreatedFolderKept;
}

}  // namespace orvane
