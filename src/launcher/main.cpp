// ovlaunch: runs an application kept in an Orvane package.
#include <cstring>
#include <iostream>

#include "launcher/launch_cycle.h"
#include "platform/user_interface.h"

namespace {

constexpr char kHelp[] =
    "usage: ovlaunch <filename>\n"
    "\n"
    "Runs the application kept in the Orvane package <filename> (an .ov archive file with its\n"
    "companion file <filename>2 beside it): recreates the application folder named in the\n"
    "companion file, extracts the archive into it, runs the application and waits for it,\n"
    "packs the folder back into the same archive and removes the folder.\n"
    "zip.exe and unzip.exe are taken from the current directory (when only you and the\n"
    "administrator can change it and them), else from ovlaunch's own folder, else from\n"
    "../libexec/orvane beside it.\n"
    "Exit status: 0 after a full cycle, 1 after an error.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << kHelp;
    return 0;
  }
  if (argc != 2) {
    std::cerr << "usage: ovlaunch <filename>\n";
    return 1;
  }
  orvane::platform::ConsoleInterface ui;
  return orvane::RunLaunchCycle(argv[1], ui);
}
