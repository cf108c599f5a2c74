#include "package/messages.h"

namespace orvane::messages {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string ToolNotFound(const char* missing, const ToolLookup& lookup) {
  std::string text = std::string(missing) + "\nSearched in:";
  for (const ToolPlace& place : lookup.searched) {
    text += "\n  " + place.folder;
    if (place.kind == ToolPlace::Kind::kStartDirectory) text += " (the start directory)";
    if (place.kind == ToolPlace::Kind::kProgramFolder) text += " (the program's folder)";
  }
  for (const Status& candidate : lookup.passed_over) {
    text += "\nPassed over " + candidate.message() + ".";
  }
  if (!lookup.program_folder.ok()) {
    text += "\nThe program's own folder is unknown: " + lookup.program_folder.message() + ".";
  }
  return text + kAborted;
}

std::string WhereToolsAreTaken(const std::string& program, const std::string& tools) {
  return program + " takes " + tools +
         " from the first of these that holds them:\n"
         "  1. the current directory, when nobody but you and the administrator can change it\n"
         "     and the tool there;\n"
         "  2. its own folder;\n"
         "  3. ../libexec/orvane beside its own folder.\n";
}

std::string FolderError(const std::string& folder, const Status& problem) {
  std::string text = "Unable to create folder " + Quoted(folder) + "\n";
  switch (problem.kind()) {
    case ErrorKind::kNotFound:
      return text + "Make sure the parent directory exists.";
    case ErrorKind::kExists:
      return text + "Something that is not a folder has that name: " + problem.reason() + ".";
    default:
      return text + "Make sure the parent directory exists.\n(" + problem.message() + ")";
  }
}

std::string CompanionError(const std::string& companion, const Status& problem) {
  return "Unable to create folder \"\"\nMake sure the parent directory exists.\n(" +
         (problem.ok() ? "The companion file " + companion + " names no application folder"
                       : "Cannot read " + problem.message()) +
         ")";
}

std::string FolderNotLeftByThisPackage(const std::string& folder,
                                       const std::string& recorded_package) {
  if (!recorded_package.empty()) {
    return "The folder " + Quoted(folder) + " holds what a launch of the package " +
           Quoted(recorded_package) +
           " could not pack back.\nLaunch that package to save it, then try again." + kAborted;
  }
  return "The folder " + Quoted(folder) +
         " already exists, and no launch of this package left it there.\nIts files would be "
         "packed into this package and removed with it: move the folder away, then try again." +
         kAborted;
}

std::string ArchiveChangedMeanwhile(const std::string& archive, const std::string& folder) {
  return "The archive " + Quoted(archive) +
         " was changed by another program while the application ran.\nThe folder " +
         Quoted(folder) +
         " is kept as the application left it; launch the package again to pack it." + kAborted;
}

std::string UnusableFolder(const std::string& folder, const Status& why) {
  return "The package names the folder " + Quoted(folder) + ", which cannot be used:\n" +
         why.reason() + "." + kAborted;
}

std::string PackageInUse(const std::string& archive) {
  return "This package is already running:\n" + archive +
         "\nWait until the application has ended, then try again.";
}

std::string FolderInUse(const std::string& folder, const std::string& holder) {
  return "The folder " + Quoted(folder) + " is in use right now" +
         (holder.empty() ? "" : " by a launch of the package " + Quoted(holder)) +
         ".\nWait until the application has ended, then try again.";
}

std::string CurrentDirectoryUnreadable(const Status& status) {
  return "Unable to read the current directory: " + status.reason();
}

}  // namespace orvane::messages
