/*
 * Builds each text the package programs show, from fixed wording plus the paths, statuses and
 * child reports passed in. Paths go through Quoted. A Status gives either its reason alone, where
 * the path is already named, or its whole message. Most texts that end a run close with kAborted,
 * which CommandLineMessage drops again for terminal output. FolderNotLocked reuses FolderInUse,
 * and the texts naming programs join them with Listed.
 */
#include "package/messages.h"

#include "platform/filesystem.h"

namespace orvane::messages {
namespace {

// "a, b, c"
std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  // The separator goes before an item only once text is non-empty: {"a", "b"} gives "a, b", an
  // empty list gives "", and {"", "b"} gives "b" because the empty first item leaves text empty.
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

}  // namespace

// No escaping: quote marks inside `text` stay as they are.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string CommandLineMessage(const std::string& program, std::string_view text) {
  // Only a trailing kAborted is dropped; texts without it, such as PackageInUse's, pass through
  // unchanged.
  if (text.ends_with(kAborted)) text.remove_suffix(std::string_view(kAborted).size());
  return program + ": " + std::string(text) + "\n";
}

std::string ToolNotFound(const char* missing, const ToolLookup& lookup) {
  // `missing` is the heading. Each searched folder follows on its own indented line, tagged when
  // its kind is the start directory or the program's folder; a place of any other kind shows bare.
  std::string text = std::string(missing) + "\nSearched in:";
  for (const ToolPlace& place : lookup.searched) {
    text += "\n  " + place.folder;
    if (place.kind == ToolPlace::Kind::kStartDirectory) text += " (the start directory)";
    if (place.kind == ToolPlace::Kind::kProgramFolder) text += " (the program's folder)";
  }
  // Each candidate's full message follows, closed with a period.
  for (const Status& candidate : lookup.passed_over) {
    text += "\nPassed over " + candidate.message() + ".";
  }
  // Shown only when finding the program's own folder failed.
  if (!lookup.program_folder.ok()) {
    text += "\nThe program's own folder is unknown: " + lookup.program_folder.message() + ".";
  }
  return text + kAborted;
}

std::string ToolFailed(const char* failed, const std::string& tool, int exit_status,
                       const platform::ChildReport& report) {
  std::string text = std::string(failed) + "\n";
  // A start failure takes precedence over the exit status, since a tool that never started has no
  // meaningful status.
  if (!report.start_failure.empty()) {
    text += Quoted(tool) + " could not be started: " + report.start_failure + ".";
  } else {
    // With no captured error line the sentence ends at the status, e.g. "zip.exe" ended with exit
    // status 12.; otherwise a colon and that line follow on a new line.
    text += Quoted(tool) + " ended with exit status " + std::to_string(exit_status) +
            (report.last_error_line.empty() ? "." : ":\n" + report.last_error_line);
  }
  return text + kAborted;
}

std::string PackageNotCreated(const platform::ChildReport& report) {
  std::string why;
  // Same precedence as ToolFailed; when the report holds neither, `why` stays empty and the
  // closing sentence follows kPackerFailed's line directly.
  if (!report.start_failure.empty()) {
    why = "zip.exe could not be started: " + report.start_failure + ".\n";
  } else if (!report.last_error_line.empty()) {
    why = report.last_error_line + "\n";
  }
  return std::string(kPackerFailed) + "\n" + why +
         "No package was created, and the folder was not removed." + kAborted;
}

std::string WhereToolsAreTaken(const std::string& program, const std::string& tools) {
  // Fixed text: nothing here depends on where the tools were actually found.
  return program + " takes " + tools +
         " from the first of these that holds them:\n"
         "  1. the current directory, when nobody but you and the administrator can change it\n"
         "     and the tool there;\n"
         "  2. its own folder;\n"
         "  3. ../libexec/orvane beside its own folder.\n";
}

std::string FolderError(const std::string& folder, const Status& problem) {
  std::string text = "Unable to create folder " + Quoted(folder) + "\n";
  // Each kind gets its own advice: the parent is missing, something else holds the name, or
  // otherwise the status's full message.
  switch (problem.kind()) {
    case ErrorKind::kNotFound:
      return text + "Make sure the parent directory exists.";
    case ErrorKind::kExists:
      return text + "Something that is not a folder has that name: " + problem.reason() + ".";
    default:  // the parent is there: the advice to make it would send the user the wrong way
      return text + problem.message() + ".";
  }
}

std::string CompanionUnreadable(const std::string& companion, const Status& problem) {
  // Only the reason is used, because the companion's path is already quoted before it.
  return "Unable to read the package's companion file " + Quoted(companion) + ":\n" +
         problem.reason() +
         ".\nA package is two files side by side: the archive file and its companion file, whose "
         "name is the archive's with \"2\" appended." +
         kAborted;
}

std::string CompanionWithoutFolder(const std::string& companion) {
  return "The package's companion file " + Quoted(companion) + " names no application folder." +
         kAborted;
}

std::string ArchiveUnreadable(const std::string& archive, const Status& problem) {
  return "Unable to read the package's archive file " + Quoted(archive) + ":\n" + problem.reason() +
         "." + kAborted;
}

std::string PackageNotFound(const std::string& archive, const Status& problem) {
  // Repeats the same quoted path in the ovmenu --remove command, so the user can copy it as shown.
  return "The package " + Quoted(archive) + " does not exist (" + problem.reason() +
         ").\nIt may have been moved, renamed or deleted: open it where it is now.\nA menu "
         "entry that starts it can be removed with: ovmenu --remove " +
         Quoted(archive) + kAborted;
}

std::string NotAPackage(const std::string& archive, const std::string& reason) {
  return "The file " + Quoted(archive) +
         " is not an Orvane package: it is not a zip archive, or it is damaged.\n(" + reason + ")" +
         kAborted;
}

std::string NotAZipArchive(const std::string& archive) {
  return "The file " + Quoted(archive) +
         " is not a zip archive, so it is no Orvane package.\nOpen a package's archive file: "
         "the .ov file that the Builder made, with its companion file beside it." +
         kAborted;
}

std::string FolderNotLeftByThisPackage(const std::string& folder,
                                       const std::string& recorded_package) {
  // A recorded package means a launch of that package left work here that it could not pack back,
  // and the text sends the user to it.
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

std::string LockFileNotOwned(const std::string& folder, const Status& why) {
  // The lock file's path comes from `why`, not from `folder`, so `why` must carry the path of the
  // file it judged.
  return "The lock file " + Quoted(why.path()) + " of the folder " + Quoted(folder) +
         " cannot be trusted: " + why.reason() +
         ".\nOrvane makes that file itself, for you alone. Ask the administrator to look at it, "
         "or remove it if you know where it comes from, then try again." +
         kAborted;
}

std::string LeftFolderNotOwned(const std::string& folder, const Status& why) {
  return "The folder " + Quoted(folder) +
         " is recorded as left by an earlier launch of this package, but it cannot be trusted: " +
         why.reason() +
         ".\nNothing was run or packed. Look at the folder (it may be another user's), move it "
         "away, then try again." +
         kAborted;
}

std::string FolderReplaced(const std::string& folder, const Status& what) {
  // kNotFound means nothing is at the path any more, so the advice points to the package; any
  // other kind points to the folder that was moved.
  const std::string advice =
      what.kind() == ErrorKind::kNotFound
          ? "The package holds the application as it was when it was last packed."
          : "Find out who moved it; the application's files are in the folder that was moved.";
  return "The application folder " + Quoted(folder) + " " + what.reason() +
         ".\nNothing more was written to that path, packed from it or removed from it. " + advice +
         kAborted;
}

// Ends with a line feed and no kAborted: it is a progress line, not a closing message.
std::string WaitingForPrograms(const std::vector<std::string>& programs) {
  return "Waiting for the programs that the application started: " + Listed(programs) + "...\n";
}

std::string FolderStillInUse(const std::string& folder, const std::vector<std::string>& programs) {
  // Closing message after a repack that succeeded: the folder is kept while the listed programs
  // still run.
  return "The application's work is saved in its package, but these programs still use its "
         "folder " +
         Quoted(folder) + ": " + Listed(programs) +
         ".\nThe folder is kept, so that nothing they write is lost. End them, then launch the "
         "package again: it packs the folder as they left it." +
         kAborted;
}

std::string EarlierRemovalFinished(const std::string& folder, const std::string& package) {
  // Carries no kAborted, as the cut-short removal has now been finished.
  return "The folder " + Quoted(folder) + " had already been packed into the package " +
         Quoted(package) +
         ", but its removal was cut short. It is now removed: launch that package to run the "
         "application.";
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
  // Ends without kAborted, unlike the failures around it.
  return "This package is already running:\n" + archive +
         "\nWait until the application has ended, then try again.";
}

std::string FolderInUse(const std::string& folder, const std::string& holder) {
  // The holder clause appears only when one is known, e.g. "... is in use right now by a launch of
  // the package "tool-1.ov".".
  return "The folder " + Quoted(folder) + " is in use right now" +
         (holder.empty() ? "" : " by a launch of the package " + Quoted(holder)) +
         ".\nWait until the application has ended, then try again.";
}

std::string CurrentDirectoryUnreadable(const Status& status) {
  return "Unable to read the current directory: " + status.reason();
}

std::string UnableToOpen(const Status& status) { return "Unable to open " + status.message(); }

std::string FolderNotRemoved(const std::string& folder, const Status& status) {
  return "Unable to remove folder " + Quoted(folder) + "\n" + status.message();
}

std::string ApplicationNotStarted(const std::string& executable, const std::string& reason) {
  // An empty reason adds nothing; otherwise it follows in parentheses on its own line.
  return "Unable to start application " + Quoted(executable) +
         (reason.empty() ? "" : "\n(" + reason + ")");
}

std::string InterpreterMissing(const std::string& executable, const std::string& interpreter) {
  return "Unable to start application " + Quoted(executable) +
         "\nIt is a script, and the interpreter its first line names, " + Quoted(interpreter) +
         ", does not exist.\nInstall that interpreter, or correct the script's first line.";
}

std::string CannotBeCompressed(const std::string& folder, const Status& why) {
  return "The folder " + Quoted(folder) + " cannot be compressed and removed:\n" + why.reason() +
         "." + kAborted;
}

std::string FolderNotLocked(const std::string& folder, const Status& status,
                            const std::string& holder) {
  // kBusy means another program holds the lock, so FolderInUse's wording is reused; any other
  // failure gets "Unable to lock " and the status's message. Both get kAborted appended here.
  return (status.kind() == ErrorKind::kBusy ? FolderInUse(folder, holder)
                                            : "Unable to lock " + status.message()) +
         kAborted;
}

std::string StartDirectoryUnenterable(const std::string& start_dir, const Status& status) {
  return "Unable to enter the start directory " + Quoted(start_dir) + ":\n" + status.reason() +
         kAborted;
}

std::string FolderUnenterable(const std::string& folder, const Status& status) {
  return "Unable to enter the folder " + Quoted(folder) + ":\n" + status.reason() + kAborted;
}

std::string ExecutableNotFound(const std::string& executable) {
  return "The executable file " + Quoted(executable) + " was not found." + kAborted;
}

std::string ProgramNotStartable(const std::string& executable, const Status& why) {
  return "The file " + Quoted(executable) + " cannot start the application:\n" + why.reason() +
         ".\nNothing was packed: choose the program that starts the application, then try "
         "again." +
         kAborted;
}

std::string RunningLaunchInside(const std::string& folder, const std::string& application,
                                const std::string& package) {
  // With no package known the sentence reads "... of an application is running now"; with one,
  // "... of the package "p.ov", whose application is running now".
  return "The folder " + Quoted(folder) +
         " cannot be compressed and removed:\nit holds the folder " + Quoted(application) + " of " +
         (package.empty() ? "an application"
                          : "the package " + Quoted(package) + ", whose application") +
         " is running now.\nWait until that application has ended, then try again." + kAborted;
}

std::string FolderNotSearched(const std::string& folder, const Status& status) {
  return "Unable to look through the folder " + Quoted(folder) +
         " for applications running in it:\n" + status.message() + kAborted;
}

std::string PackageNameTaken(const std::string& taken, const std::string& folder) {
  return "Another package has the name of this one: " + Quoted(taken) +
         " exists already, or another program made it meanwhile. A package is named after its "
         "folder's path and the second it was made in, so two folders whose paths differ only in "
         "'/', '\\', ':' and '-' (or in letter case, where names ignore it) get one name within "
         "one second.\nNo package was created, and the folder " +
         Quoted(folder) + " was not removed. Try again in a second." + kAborted;
}

std::string CompanionNotWritten(const std::string& companion, const std::string& folder,
                                const Status& status) {
  return "Unable to write the companion file " + Quoted(companion) + ":\n" + status.reason() +
         "\nNo package was created, and the folder " + Quoted(folder) + " was not removed." +
         kAborted;
}

std::string PackedFolderNotRemoved(const std::string& folder, const Status& status) {
  // No kAborted: the package was made, and only the removal failed.
  return "Unable to remove the folder " + Quoted(folder) + ":\n" + status.message() +
         "\nThe package is complete; remove the folder yourself.";
}

std::string PackageCreated(const std::string& archive, const std::string& companion) {
  return "Successfully created:\n1. " + archive + "\n2. " + companion +
         "\n\nNote: Both files are required for operation.";
}

std::string MenuEntryAdded(const std::string& name, const std::string& archive,
                           const std::string& entry_file, const Status& icon_problem) {
  std::string text = Quoted(name) + " is in your menu now: its entry starts the package " +
                     Quoted(archive) + ".\n(" + entry_file + ")";
  // The icon sentence appears only when `icon_problem` is not OK.
  if (!icon_problem.ok()) {
    text += "\nIt shows Orvane's package icon, as the application's own cannot be shown:\n" +
            icon_problem.message() + ".";
  }
  return text;
}

std::string MenuEntryNotAdded(const std::string& archive, const Status& problem) {
  return "No menu entry was made for the package " + Quoted(archive) + ":\n" + problem.message() +
         ".";
}

std::string MenuEntryRemoved(const std::string& archive) {
  return "The menu entry of the package " + Quoted(archive) + " was removed.";
}

std::string NoMenuEntry(const std::string& archive) {
  return "The package " + Quoted(archive) + " has no menu entry: nothing was removed.";
}

std::string MenuEntryNotRemoved(const std::string& archive, const Status& problem) {
  return "The menu entry of the package " + Quoted(archive) + " could not be removed:\n" +
         problem.message() + ".";
}

std::string LauncherNotFound(const std::string& launcher, const Status& problem) {
  return "No menu entry was made: the launcher " + Quoted(launcher) +
         ", which the entry would start, cannot be used (" + problem.reason() +
         ").\nReinstall Orvane.";
}

std::string ForApplication(const std::string& folder, std::string_view heading) {
  // For the folder "/home/u/apps/tool" and kUncompressing this gives "tool: Uncompressing
  // application...".
  return platform::LastComponent(folder) + ": " + std::string(heading);
}

std::string ApplicationRestored(const std::string& folder) {
  // No kAborted: the restore ended as intended.
  return "The application was restored into the folder " + Quoted(folder) +
         ".\nThe package was left as it was.";
}

}  // namespace orvane::messages
