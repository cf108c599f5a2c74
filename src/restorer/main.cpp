// UnOV, the Restorer: asks for a package's archive file and recreates its application folder
// from it for good. It reads no arguments; unzip.exe must lie in the directory it is started in.
#include <string>

#include "platform/terminal.h"
#include "platform/user_interface.h"
#include "platform/window_module.h"
#include "restorer/restore.h"

int main() {
  // Started before anything else: without it no box can be shown, not even the notice.
  std::string why_not;
  if (!orvane::platform::StartWindows(&why_not)) {
    orvane::platform::WriteToStandardError(
        "Fatal Error: the graphical interface (wxWidgets on GTK) could not start: " + why_not +
        "\n");
    return 1;
  }
  orvane::platform::ConsoleInterface ui;
  return orvane::Restore(ui);
}
