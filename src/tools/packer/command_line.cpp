/*
 * Turns the packer's arguments into a PackerCommand: help, version, a pack request, or a usage
 * error that carries a short reason. A sole --help or --version is recognised first. Otherwise an
 * optional leading --rewrite is taken, and exactly three arguments must follow: a level option, a
 * non-empty archive path and the literal "*.*". The text that PackerHelp returns also describes
 * the exit statuses and the environment switch the packer honours.
 */
#include "tools/packer/command_line.h"

namespace orvane::tools {
namespace {

// "-Nr" or "-rN" with N a single digit: the level.
bool ParseLevelOption(const std::string& option, int* level) {
  // Only three-character options that start with a dash are considered.
  if (option.size() != 3 || option[0] != '-') return false;
  // The letter r may come before or after the digit. For "-1r", option[1] is '1', so the digit is
  // '1' and the other character is 'r'. For "-r5", the digit is '5'.
  char digit = option[1] == 'r' ? option[2] : option[1];
  char other = option[1] == 'r' ? option[1] : option[2];
  // "-rr" fails here, since its "digit" is 'r'. "-1x" fails too, because its other character is
  // not 'r'.
  if (other != 'r' || digit < '0' || digit > '9') return false;
  *level = digit - '0';
  return true;
}

// The kind keeps its default, kUsageError, so only the reason needs setting.
PackerCommand UsageError(std::string problem) {
  PackerCommand command;
  command.problem = std::move(problem);
  return command;
}

}  // namespace

PackerCommand ParsePackerCommandLine(const std::vector<std::string>& arguments) {
  // Only a single argument counts; "--help" followed by more arguments falls through to the usage
  // checks.
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "--version")) {
    PackerCommand command;
    command.kind =
        arguments[0] == "--help" ? PackerCommandKind::kHelp : PackerCommandKind::kVersion;
    return command;
  }
  PackerCommand command;
  std::size_t first = 0;
  // --rewrite is recognised only as the first argument.
  if (!arguments.empty() && arguments[0] == "--rewrite") {
    command.request.rewrite = true;
    first = 1;
  }
  // first is never larger than the count, so the subtraction cannot wrap. With no arguments at
  // all, 0 - 0 is not 3, which gives a usage error.
  if (arguments.size() - first != 3) return UsageError("expected three arguments");
  if (!ParseLevelOption(arguments[first], &command.request.level)) {
    return UsageError("unknown option \"" + arguments[first] + "\"");
  }
  if (arguments[first + 1].empty()) return UsageError("the archive path is empty");
  // The pattern is literal and is never expanded; any other value is refused.
  if (arguments[first + 2] != "*.*") {
    return UsageError("the last argument must be *.* (every entry)");
  }
  command.kind = PackerCommandKind::kPack;
  command.request.archive = arguments[first + 1];
  return command;
}

// The first line is the usage line, which is also shown with a usage error.
std::string PackerHelp() {
  return "usage: zip.exe -1r ARCHIVE *.*\n"
         "       zip.exe --rewrite -1r ARCHIVE *.*\n"
         "Packs everything in the current folder (files, folders, empty ones too, symbolic links\n"
         "as links, hidden entries) into the zip archive ARCHIVE with permissions and times.\n"
         "An existing ARCHIVE is brought up to date where it lies: entries of files gone are\n"
         "dropped, new and changed files are compressed and appended with a new directory, the\n"
         "rest stays where it is; when nothing changed the archive is not written at all. A\n"
         "journal (ARCHIVE.ovjournal) makes this safe: after a crash the next zip.exe or\n"
         "unzip.exe finds the old archive or the new one. When replaced entries would take more\n"
         "than half of the file, or the archive has other names (hard links) or cannot be\n"
         "written where it lies, it is written afresh instead: the new archive replaces the old\n"
         "one only once it is complete and on disk. On any error the old one stays as it was.\n"
         "\n"
         "  --rewrite  write an existing ARCHIVE afresh, giving back the space of replaced entries\n"
         "  -1r        compression level 1 (fastest) .. 9 (smallest), or 0 to store; r: recurse\n"
         "  *.*        literally \"*.*\": every entry of the current folder, dot or no dot\n"
         "  --help     this text\n"
         "  --version  the version\n"
         "\n"
         "Sockets, FIFOs and device files hold no data of their own and are skipped with a\n"
         "warning. With ORVANE_NEW_ARCHIVE=1 in the environment, ARCHIVE must be new: an existing\n"
         "one is left alone. Exit status: 0 done (or nothing to do), 1 error, 2 wrong command\n"
         "line, 75 a new ARCHIVE's name was taken, before or while it was made.\n";
}

}  // namespace orvane::tools
