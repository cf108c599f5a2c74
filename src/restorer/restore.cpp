#include "restorer/restore.h"

#include "menu/package_menu.h"
#include "package/messages.h"
#include "package/package_session.h"
#include "platform/environment.h"
#include "platform/filesystem.h"

namespace orvane {
namespace {

using messages::kRestorerCaption;
// The folder's messages carry the launcher's caption: the two programs report a folder that
// cannot be used in the same words.
using messages::kLauncherCaption;
using ui::MessageIcon;

int ReportError(ui::UserInterface& ui, const char* caption, const std::string& text) {
  ui.Show({caption, text, MessageIcon::kError});
  return 1;
}

// The dialog opens in the start directory, or at the package offered to it, chosen.
ui::OpenFileDialogOptions ArchiveDialog(const std::string& start_dir) {
  ui::OpenFileDialogOptions options{.title = "Select the Orvane you wish to uncompress",
                                    .filter_description = "Orvane Files (*.ov)",
                                    .filter_pattern = "*.ov",
                                    .default_extension = "ov",
                                    .initial_dir = start_dir};
  const std::string offered = platform::EnvironmentValue(kOfferedPackageVariable);
  if (offered.empty()) return options;
  const std::string package = platform::MakeAbsolute(start_dir, offered);
  const std::string name = platform::LastComponent(package);
  if (name.empty() || !package.ends_with(name)) return options;  // a folder, not a file
  options.initial_dir = package.substr(0, package.size() - name.size());
  options.initial_file = name;
  return options;
}

}  // namespace

int Restore(const std::string& start_dir, ui::UserInterface& ui) {
  ui.Show({kRestorerCaption, "See readme.txt for details about this program.", MessageIcon::kNone});

  std::string archive;
  if (!ui.ChooseFileToOpen(ArchiveDialog(start_dir), &archive)) return 0;

  // A launch of this package, or of another naming the same folder, holds the locks that the
  // session takes for its whole cycle and removes the folder at its end, which would take the
  // restored files with it; holding them here also keeps a launch out until the restore is done.
  PackageSession session(start_dir, "UnOV", ui);
  StepResult result = session.Open(archive);
  if (result.ok()) result = session.Unpack(FolderUse::kRestore);
  if (!result.ok()) {
    return ReportError(ui, result.about_folder ? kLauncherCaption : kRestorerCaption, result.text);
  }
  session.KeepFolder();
  // The application lives in its folder again: an entry that launches the package would only be
  // refused, as the folder is there.
  bool had_entry = false;
  Status entry_status = RemovePackageMenuEntry(session.archive(), &had_entry);
  ui.ReportProgress("Done.\n");
  std::string text = messages::ApplicationRestored(session.folder());
  if (!entry_status.ok())
    text += "\n\n" + messages::MenuEntryNotRemoved(session.archive(), entry_status);
  ui.Show({kRestorerCaption, text, MessageIcon::kInformation});
  return 0;
}

}  // namespace orvane
