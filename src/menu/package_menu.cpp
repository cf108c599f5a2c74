/*
 * Adds and removes a package's entry in the user's menu. AddPackageToMenu checks, in order, that
 * the archive exists and begins as a zip archive, that its companion file names a folder, and that
 * the launcher beside the running program opens; it then unpacks the archive into a private
 * temporary copy and takes the entry's name and icon from that copy. Every failure is shown
 * through Report and ends with status 1. Removal needs only the id derived from the resolved
 * archive path, so it works once the package is gone.
 */
#include "menu/package_menu.h"

#include <cstdint>
#include <cstdio>

#include "menu/application_look.h"
#include "package/messages.h"
#include "package/package_files.h"
#include "package/child_programs.h"
#include "package/tool_lookup.h"
#include "platform/filesystem.h"
#include "platform/held_folder.h"
#include "platform/menu_entries.h"
#include "platform/program_files.h"

namespace orvane {
namespace {

using messages::kMenuCaption;
using ui::MessageIcon;

// Only the first 40 characters of the archive's file name go into the id; the digest keeps apart
// the ids of long names that share those characters.
constexpr std::size_t kReadablePartLength = 40;

// The icon decides the exit status: kError gives 1, anything else 0, so each caller shows its
// message and returns main's status in one step.
int Report(ui::UserInterface& ui, const std::string& text, MessageIcon icon) {
  ui.Show({kMenuCaption, text, icon});
  return icon == MessageIcon::kError ? 1 : 0;
}

// When canonicalising fails, the plain absolute path is used instead, so a package that is gone
// still yields an id to remove.
std::string ResolvedArchive(const std::string& start_dir, const std::string& archive) {
  std::string absolute = platform::MakeAbsolute(start_dir, archive);
  std::string resolved;
  return platform::CanonicalPath(absolute, &resolved).ok() ? resolved : absolute;
}

// 64-bit FNV-1a: short, stable across runs and systems.
std::uint64_t Digest(const std::string& text) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  // Each byte is XORed in and then multiplied by the prime, modulo 2^64; empty text returns the
  // starting value unchanged.
  for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3u;
  return hash;
}

// A private copy of the package's folder, removed again when this goes out of scope.
class UnpackedCopy {
 public:
  // Removal runs only if Make got as far as holding the folder, and its failure is ignored because
  // nothing can be reported from a destructor.
  ~UnpackedCopy() {
    if (folder_.held()) (void)folder_.Remove();
  }
  Status Make() {
    std::string path;
    if (Status status = platform::MakePrivateTemporaryFolder(&path); !status.ok()) return status;
    return platform::HeldFolder::Open(path, &folder_);
  }
  const platform::HeldFolder& folder() const { return folder_; }

 private:
  platform::HeldFolder folder_;
};

}  // namespace

std::string MenuEntryId(const std::string& archive_path) {
  std::string archive;
  // The same fallback as ResolvedArchive, so adding and removing derive the id from the same path.
  if (!platform::CanonicalPath(archive_path, &archive).ok()) archive = archive_path;
  std::string readable;
  std::size_t start = archive.size();
  while (start > 0 && !platform::IsPathSeparator(archive[start - 1])) --start;
  for (char c : archive.substr(start, kReadablePartLength)) {
    // ASCII letters and digits are kept and every other byte becomes '_', one per byte of a
    // multibyte character. For example, "Tool Box.ov" becomes "Tool_Box_ov".
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    readable += plain ? c : '_';
  }
  // Room for 16 hex digits plus the terminator.
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016llx",
                static_cast<unsigned long long>(Digest(platform::ComparablePath(archive))));
  // For example, "orvane-Tool_Box_ov-" followed by the 16 digits; the test checks the icon name
  // for the "orvane-" prefix.
  return "orvane-" + readable + "-" + digest;
}

int AddPackageToMenu(ui::UserInterface& ui, const std::string& start_dir,
                     const std::string& archive_argument) {
  const std::string archive = ResolvedArchive(start_dir, archive_argument);
  platform::FileInfo info;
  // A missing archive gets its own message; any other failure to inspect it is reported as
  // unreadable.
  if (Status status = platform::GetFileInfo(archive, &info); !status.ok()) {
    return Report(ui,
                  status.kind() == ErrorKind::kNotFound
                      ? messages::PackageNotFound(archive, status)
                      : messages::ArchiveUnreadable(archive, status),
                  MessageIcon::kError);
  }
  bool zip = false;
  // A failed read and a file that is not a zip archive are reported differently.
  if (Status status = BeginsAsZipArchive(archive, &zip); !status.ok()) {
    return Report(ui, messages::ArchiveUnreadable(archive, status), MessageIcon::kError);
  }
  if (!zip) return Report(ui, messages::NotAZipArchive(archive), MessageIcon::kError);
  const std::string companion = MakeCompanionPath(archive);
  CompanionContents package;
  if (Status status = ReadCompanionFile(companion, &package); !status.ok()) {
    return Report(ui, messages::CompanionUnreadable(companion, status), MessageIcon::kError);
  }
  if (package.folder.empty()) {
    return Report(ui, messages::CompanionWithoutFolder(companion), MessageIcon::kError);
  }

  std::string programs;
  // The launcher path is built even when the program folder is unknown, so the message can name
  // it; Open is tried only after that lookup succeeded.
  Status status = platform::RunningProgramFolder(&programs);
  const std::string launcher = platform::JoinPath(programs, platform::ProgramFileName("ovlaunch"));
  platform::ProgramFile launcher_file;
  if (status.ok()) status = platform::ProgramFile::Open(launcher, &launcher_file);
  if (!status.ok())
    return Report(ui, messages::LauncherNotFound(launcher, status), MessageIcon::kError);

  // The package's files are read from a copy that only this user can reach; nothing in it runs.
  UnpackedCopy copy;
  // The copy is made before the extractor is looked up; on every return after this, the destructor
  // removes it.
  if (Status made = copy.Make(); !made.ok()) {
    return Report(ui, messages::MenuEntryNotAdded(archive, made), MessageIcon::kError);
  }
  ToolLookup extractor = FindTool(kExtractorName, start_dir);
  if (!extractor.found()) {
    return Report(ui, messages::ToolNotFound(messages::kExtractorMissing, extractor),
                  MessageIcon::kError);
  }
  platform::ChildReport report;
  if (RunUnpackCommand(extractor.tool, copy.folder().path(), archive,
                       {.working_folder = &copy.folder(), .keep_last_error_line = true},
                       &report) != 0) {
    std::string reason =
        report.start_failure.empty() ? report.last_error_line : report.start_failure;
    return Report(ui, messages::NotAPackage(archive, reason), MessageIcon::kError);
  }

  ApplicationLook look =
      LookOfApplication(copy.folder().path(), package.folder, package.executable);
  // The id comes from the archive path alone, which is what lets removal find this entry later.
  platform::MenuEntry entry{.id = MenuEntryId(archive),
                            .name = look.name,
                            .comment = "Runs the application packed in " + archive,
                            .program = launcher,
                            .arguments = {archive},
                            .icon = look.icon};
  std::string made;
  // The entry is written only after every check has passed, so the earlier errors leave the menu
  // untouched.
  if (status = platform::AddMenuEntry(entry, &made); !status.ok()) {
    return Report(ui, messages::MenuEntryNotAdded(archive, status), MessageIcon::kError);
  }
  // An icon problem still counts as success: the message names it and the status is 0.
  return Report(ui, messages::MenuEntryAdded(look.name, archive, made, look.icon_problem),
                MessageIcon::kInformation);
}

Status RemovePackageMenuEntry(const std::string& archive, bool* removed) {
  return platform::RemoveMenuEntry(MenuEntryId(archive), removed);
}

int RemovePackageFromMenu(ui::UserInterface& ui, const std::string& start_dir,
                          const std::string& archive_argument) {
  const std::string archive = ResolvedArchive(start_dir, archive_argument);
  bool removed = false;
  if (Status status = RemovePackageMenuEntry(archive, &removed); !status.ok()) {
    return Report(ui, messages::MenuEntryNotRemoved(archive, status), MessageIcon::kError);
  }
  // Finding no entry is not an error and also ends with status 0.
  return Report(ui, removed ? messages::MenuEntryRemoved(archive) : messages::NoMenuEntry(archive),
                MessageIcon::kInformation);
}

}  // namespace orvane
