// UnOV, the Restorer: asks for a package's archive file and recreates its application folder
// from it for good. unzip.exe is looked for as tool_lookup.h says. It reads no arguments but
// --help and --version, each as the only one.
#include <cstdio>
#include <optional>
#include <string>

#include "package/messages.h"
#include "package/program_info.h"
#include "package/tool_lookup.h"
#include "platform/terminal.h"
#include "restorer/restore.h"
#include "ui/message_box.h"
#include "ui/user_interface.h"
#include "ui/window_module.h"

namespace {

std::string Help() {
  return "usage: UnOV\n"
         "\n"
         "Restores an Orvane package for good: after a short notice, a file dialog asks for the\n"
         "package's archive file (.ov; its companion file, the same name with \"2\" appended,\n"
         "must lie beside it). The application folder named in the companion file is created\n"
         "(or reused) and the archive is extracted into it; the package stays as it is.\n"
         "Needs a display.\n" +
         orvane::messages::WhereToolsAreTaken("UnOV", "unzip.exe") +
         "Exit status: 0 when restored or cancelled, 1 after an error.\n";
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before anything else, so they work without a display.
  if (std::optional<std::string> answer = orvane::HelpOrVersionAnswer(argc, argv, "UnOV", Help())) {
    std::fputs(answer->c_str(), stdout);
    return 0;
  }
  // Started before anything else: without it no box can be shown, not even the notice.
  std::string why_not;
  if (!orvane::ui::StartWindows(&why_not)) {
    orvane::platform::WriteToStandardError(
        "Fatal Error: the graphical interface could not start: " + why_not + "\n");
    return 1;
  }
  orvane::ui::ConsoleInterface ui;
  std::optional<std::string> start_dir =
      orvane::ReadStartDirectory(orvane::messages::kRestorerCaption, ui);
  return start_dir ? orvane::Restore(*start_dir, ui) : 1;
}
