// Every text the three programs show about a package and its folder, each written once: the
// Launcher, the Restorer and the Builder report the same fault in the same words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "package/tool_lookup.h"
#include "platform/process.h"
#include "platform/status.h"

namespace orvane::messages {

inline constexpr char kLauncherCaption[] = "Orvane Launcher";
inline constexpr char kRestorerCaption[] = "UnOV";
inline constexpr char kBuilderCaption[] = "Orvane";
inline constexpr char kMenuCaption[] = "Orvane Menu Entry";

inline constexpr char kAborted[] = "\nProcess aborted!";
// The first lines of ToolNotFound's message.
inline constexpr char kExtractorMissing[] = "Decompression program unzip.exe not found.";
// The first lines of ToolFailed's message.
inline constexpr char kExtractorFailed[] = "Decompression did not complete successfully!";
inline constexpr char kPackerMissing[] = "Compression program zip.exe not found.";
inline constexpr char kPackerFailed[] = "Compression did not complete successfully!";

std::string Quoted(const std::string& text);

// A message as a command-line program writes it on one line group: "PROGRAM: TEXT" and a line
// feed, without the closing "Process aborted!" that a message box shows.
std::string CommandLineMessage(const std::string& program, std::string_view text);

// A tool was not found: `missing` (kExtractorMissing or kPackerMissing), where it was looked for,
// each candidate passed over and why.
std::string ToolNotFound(const char* missing, const ToolLookup& lookup);

// A tool ran and failed: `failed` (kExtractorFailed or kPackerFailed), the tool, its exit status
// and its last line of error output, or why it could not be started.
std::string ToolFailed(const char* failed, const std::string& tool, int exit_status,
                       const platform::ChildReport& report);

// For a program's --help: where `program` takes `tools` ("zip.exe and unzip.exe") from.
std::string WhereToolsAreTaken(const std::string& program, const std::string& tools);

// The folder could not be created or locked, or something else than a folder has its name.
// `problem` says why: a failure (naming the file at fault), or what is in the way.
std::string FolderError(const std::string& folder, const Status& problem);

// A file of the package could not be read (`problem`), or the companion file names no folder.
std::string CompanionUnreadable(const std::string& companion, const Status& problem);
std::string CompanionWithoutFolder(const std::string& companion);
std::string ArchiveUnreadable(const std::string& archive, const Status& problem);
// There is no archive file at `archive` (`problem` of kind kNotFound): moved, renamed or deleted.
std::string PackageNotFound(const std::string& archive, const Status& problem);
// The archive file cannot be read as a zip archive, as the extractor says (`reason`).
std::string NotAPackage(const std::string& archive, const std::string& reason);
// The file given as a package's archive is no zip archive at all.
std::string NotAZipArchive(const std::string& archive);

// A launch found the folder there already, and its lock file does not say that a launch of this
// package left it (`recorded_package` names the package whose launch did, if any).
std::string FolderNotLeftByThisPackage(const std::string& folder,
                                       const std::string& recorded_package);

// The lock file beside the folder could be changed by another user (`why`), so its record can't
// be believed.
std::string LockFileNotOwned(const std::string& folder, const Status& why);

// A folder left by an earlier run of this package could have been made or changed by another
// user (`why`).
std::string LeftFolderNotOwned(const std::string& folder, const Status& why);

// The folder's path no longer leads to the folder that was made (`what` says what happened).
std::string FolderReplaced(const std::string& folder, const Status& what);

// The application has ended, but programs it started still run: the progress line that names
// them, and the progress window's heading.
std::string WaitingForPrograms(const std::vector<std::string>& programs);
inline constexpr char kWaitingForPrograms[] =
    "Waiting for the programs that the application started...";

// Programs still work in the folder after the repack.
std::string FolderStillInUse(const std::string& folder, const std::vector<std::string>& programs);

// The progress line of a launch that goes on with the folder an earlier one left.
inline constexpr char kTakingBackFolder[] =
    "Using the application folder as the application left it at an earlier launch...\n";

// The archive was changed by another program while its application ran.
std::string ArchiveChangedMeanwhile(const std::string& archive, const std::string& folder);

// The folder breaks the rule of which folders may be filled and removed (`why` from
// CheckRemovableFolder).
std::string UnusableFolder(const std::string& folder, const Status& why);

// Another program holds the package's lock: a launch is running.
std::string PackageInUse(const std::string& archive);

// Another program holds the folder's lock; `holder` is the package whose launch holds it, if
// known.
std::string FolderInUse(const std::string& folder, const std::string& holder);

std::string CurrentDirectoryUnreadable(const Status& status);

// A package file or the archive's identity could not be read.
std::string UnableToOpen(const Status& status);

// The launch could not remove the folder after packing it.
std::string FolderNotRemoved(const std::string& folder, const Status& status);

// The application executable could not be started, for the system's `reason`.
std::string ApplicationNotStarted(const std::string& executable, const std::string& reason);
// The application executable is a script whose first line names `interpreter`, which is not
// there.
std::string InterpreterMissing(const std::string& executable, const std::string& interpreter);

// The Builder's texts.
inline constexpr char kStepsIncomplete[] = "Complete Step 1 and Step 2 above.";
// The packer failed (`report` tells how, when it does).
std::string PackageNotCreated(const platform::ChildReport& report);
inline constexpr char kErrorCaption[] = "Error";
inline constexpr char kExecutableOutsideFolder[] =
    "You must select a file that is in the same folder as the application!";

// The folder breaks the rule of which folders may be packed and removed.
std::string CannotBeCompressed(const std::string& folder, const Status& why);
// The folder's lock could not be taken (`status` of kind kBusy: in use by `holder`'s launch).
std::string FolderNotLocked(const std::string& folder, const Status& status,
                            const std::string& holder);
std::string StartDirectoryUnenterable(const std::string& start_dir, const Status& status);
std::string FolderUnenterable(const std::string& folder, const Status& status);
std::string ExecutableNotFound(const std::string& executable);
// The executable cannot be started as a program (`why`: no execute permission, only data).
std::string ProgramNotStartable(const std::string& executable, const Status& why);
// The folder holds the application folder `application` of a launch of `package` (if known)
// that is running now.
std::string RunningLaunchInside(const std::string& folder, const std::string& application,
                                const std::string& package);
// The folder's tree could not be looked through for running launches.
std::string FolderNotSearched(const std::string& folder, const Status& status);
// The new package's file `taken` (archive or companion) has another package's name: it was
// there already or was made meanwhile, as happens when two folders whose names flatten alike
// are packed within one second.
std::string PackageNameTaken(const std::string& taken, const std::string& folder);
// The new archive was made (and removed again), but not its companion file.
std::string CompanionNotWritten(const std::string& companion, const std::string& folder,
                                const Status& status);
// The folder was packed into `package` by an earlier run, whose removal of it was cut short and
// is now finished.
std::string EarlierRemovalFinished(const std::string& folder, const std::string& package);
// The package is complete but its folder stays.
std::string PackedFolderNotRemoved(const std::string& folder, const Status& status);
std::string PackageCreated(const std::string& archive, const std::string& companion);

// ovmenu's texts. The menu entry `entry_file` for the package `archive` was made, showing
// `name`; `icon_problem` says why the application's own icon is not shown, if it is not.
std::string MenuEntryAdded(const std::string& name, const std::string& archive,
                           const std::string& entry_file, const Status& icon_problem);
std::string MenuEntryNotAdded(const std::string& archive, const Status& problem);
std::string MenuEntryRemoved(const std::string& archive);
std::string NoMenuEntry(const std::string& archive);
std::string MenuEntryNotRemoved(const std::string& archive, const Status& problem);
// The launcher that the entry would run is not beside ovmenu.
std::string LauncherNotFound(const std::string& launcher, const Status& problem);

// The Restorer's closing message: the application is in its folder for good.
std::string ApplicationRestored(const std::string& folder);

// A long step's heading in a progress window of a launch or a restore: the application's name
// (its folder's) before `heading`, as several applications may be launched at once.
std::string ForApplication(const std::string& folder, std::string_view heading);

// What the long steps are doing, as a progress window heads them. The Launcher's and the
// Restorer's are also their progress lines on standard error (with a line feed).
inline constexpr char kUncompressing[] = "Uncompressing application...";
inline constexpr char kRecompressing[] = "Recompressing application...";
inline constexpr char kRemovingUncompressed[] = "Removing uncompressed application...";
inline constexpr char kCompressing[] = "Compressing application...";
inline constexpr char kRemovingPacked[] = "Removing the application folder...";

}  // namespace orvane::messages
