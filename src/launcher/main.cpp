// ovlaunch: runs an application kept in an Orvane package.
#include <iostream>
#include <optional>

#include "launcher/launch_cycle.h"
#include "package/messages.h"
#include "package/program_info.h"
#include "package/tool_lookup.h"
#include "platform/session_end.h"
#include "ui/user_interface.h"

namespace {

std::string Help() {
  return "usage: ovlaunch <filename>\n"
         "\n"
         "Runs the application kept in the Orvane package <filename> (an .ov archive file with\n"
         "its companion file <filename>2 beside it): recreates the application folder named in\n"
         "the companion file, extracts the archive into it, runs the application and waits for\n"
         "it, packs the folder back into the same archive and removes the folder.\n" +
         orvane::messages::WhereToolsAreTaken("ovlaunch", "zip.exe and unzip.exe") +
         "Exit status: 0 after a full cycle, 1 after an error.\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (std::optional<std::string> answer = orvane::HelpOrVersionAnswer(argc, argv, "ovlaunch", Help())) {
    std::cout << *answer;
    return 0;
  }
  if (argc != 2) {
    std::cerr << "usage: ovlaunch <filename>\n";
    return 1;
  }
  // A logoff or shutdown while the application runs must not cut the cycle short before the
  // system's deadline: the launcher keeps waiting, and packs if the application ends in time.
  orvane::platform::KeepWorkingWhenTheSessionEnds();
  orvane::ui::ConsoleInterface ui;
  std::optional<std::string> start_dir =
      orvane::ReadStartDirectory(orvane::messages::kLauncherCaption, ui);
  return start_dir ? orvane::RunLaunchCycle(*start_dir, argv[1], ui) : 1;
}
