// zip.exe, the packer: `zip.exe -1r ARCHIVE *.*` packs the current folder into ARCHIVE.
#include <cstdio>
#include <string>
#include <vector>

#include "orvane/version.h"
#include "platform/progress_channel.h"
#include "platform/terminal.h"
#include "platform/time_zone.h"
#include "tools/common/packer_environment.h"
#include "tools/packer/command_line.h"
#include "tools/packer/packer.h"

int main(int argc, char** argv) {
  using namespace orvane;
  using namespace orvane::tools;
  platform::OpenProgressChannel();
  // argv[0] is dropped; the parser sees only the arguments.
  PackerCommand command = ParsePackerCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (command.kind) {
    case PackerCommandKind::kHelp:
      std::fputs(PackerHelp().c_str(), stdout);
      return 0;
    case PackerCommandKind::kVersion:
      std::fputs(VersionLine("zip.exe").c_str(), stdout);
      return 0;
    case PackerCommandKind::kUsageError: {
      std::string help = PackerHelp();
      // The problem, then the help's first line (up to and including its first newline), then a
      // pointer to --help; exit status 2 marks a usage error.
      platform::WriteToStandardError("zip.exe: " + command.problem + "\n" +
                                     help.substr(0, help.find('\n') + 1) +
                                     "Try 'zip.exe --help' for more.\n");
      return 2;
    }
    case PackerCommandKind::kPack:
      break;
  }
  platform::ReadLocalTimeZoneOnce();
  PackOutcome outcome = PackCurrentFolder(command.request);
  // Warnings and skipped paths are printed whether or not the pack succeeded, before any error.
  for (const std::string& warning : outcome.warnings) {
    platform::WriteToStandardError("zip.exe: warning: " + warning + "\n");
  }
  for (const std::string& path : outcome.skipped) {
    platform::WriteToStandardError("zip.exe: warning: skipped " + path +
                                   ": a socket, FIFO or device holds no data to pack\n");
  }
  if (!outcome.status.ok()) {
    platform::WriteToStandardError("zip.exe: " + outcome.status.message() + "; " +
                                   command.request.archive + " left as it was\n");
    // An archive that exists when a new one was asked for gets its own exit status; any other
    // failure gives 1.
    return outcome.status.kind() == ErrorKind::kExists ? kArchiveNameTakenStatus : 1;
  }
  return 0;
}
