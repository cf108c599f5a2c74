/*
 * The console interface hands messages and the open-file chooser to the platform's dialog calls,
 * and writes each progress line straight to standard error.
 */
#include "platform/user_interface.h"

#include "platform/terminal.h"

namespace orvane::platform {

void ConsoleInterface::Show(const Message& message) {
  ShowMessageBox(message.caption, message.text, message.icon);
}

bool ConsoleInterface::ChooseFileToOpen(const OpenFileDialogOptions& options, std::string* path) {
  return platform::ChooseFileToOpen(options, path);
}

void ConsoleInterface::ReportProgress(std::string_view line) { WriteToStandardError(line); }

}  // namespace orvane::platform
