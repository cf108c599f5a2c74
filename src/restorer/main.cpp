// UnOV, the Restorer: asks for a package's archive file and recreates its application folder
// from it for good. It reads no arguments; unzip.exe must lie in the directory it is started in.
#include <string>

#include "platform/file_chooser.h"
#include "platform/message_box.h"
#include "platform/terminal.h"
#include "restorer/restore.h"

namespace {

class DialogUi : public orvane::RestoreUi {
 public:
  void ShowMessage(const std::string& caption, const std::string& text,
                   orvane::platform::MessageIcon icon) override {
    orvane::platform::ShowMessageBox(caption, text, icon);
  }
  bool ChooseArchive(const orvane::platform::OpenFileDialogOptions& dialog,
                     std::string* path) override {
    return orvane::platform::ChooseFileToOpen(dialog, path);
  }
  void ReportProgress(std::string_view line) override {
    orvane::platform::WriteToStandardError(line);
  }
};

}  // namespace

int main() {
  // Started before anything else: without it no box can be shown, not even the notice.
  std::string why_not;
  if (!orvane::platform::StartDialogFramework(&why_not)) {
    orvane::platform::WriteToStandardError(
        "Fatal Error: the graphical interface (wxWidgets on GTK) could not start: " + why_not +
        "\n");
    return 1;
  }
  DialogUi ui;
  return orvane::Restore(ui);
}
