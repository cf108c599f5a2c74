/*
 * Opens the archive named on the command line, unpacks it to launch, runs the application, then
 * repacks the archive and removes the unpacked folder, returning 0, or 1 after showing the first
 * failure.
 */
#include "launcher/launch_cycle.h"

#include "package/messages.h"
#include "package/package_session.h"

namespace orvane {

int RunLaunchCycle(const std::string& start_dir, const std::string& archive_argument,
                   ui::UserInterface& ui) {
  auto fail = [&ui](const std::string& text) {
    ui.Show({messages::kLauncherCaption, text, ui::MessageIcon::kError});
    return 1;
  };
  PackageSession session(start_dir, "ovlaunch", ui);
  if (StepResult opened = session.Open(archive_argument); !opened.ok()) return fail(opened.text);
  if (StepResult unpacked = session.Unpack(FolderUse::kLaunch); !unpacked.ok()) {
    return fail(unpacked.text);
  }
  ui.ReportProgress("Launching application...\n");
  // The application's result is checked only after repacking and removal, so its changes are
  // packed back even when it fails.
  const StepResult application_ran = session.RunApplication();
  if (StepResult repacked = session.Repack(); !repacked.ok()) return fail(repacked.text);
  if (StepResult removed = session.Remove(); !removed.ok()) return fail(removed.text);
  if (!application_ran.ok()) return fail(application_ran.text);
  ui.ReportProgress("Done.\n");
  return 0;
}

}  // namespace orvane
