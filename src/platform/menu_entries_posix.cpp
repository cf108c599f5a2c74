/*
 * Writes and removes the user's desktop entries under the XDG data folder. AddMenuEntry first
 * removes the id's old icons from every size folder, then copies the new icon into the hicolor
 * folder of its size, then writes the entry file. The entry's Icon key names that copy, or the
 * package icon's name when no file is given. If writing the entry fails, the icons are removed
 * again. RemoveMenuEntry deletes the entry file and then every icon of the id. On this system no
 * program name or icon is ever read from a program file.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/filesystem.h"
#include "platform/menu_entries.h"
#include "platform/readable_file.h"
#include "platform/replacement_file.h"

namespace orvane::platform {
namespace {

// The icon the MIME type of packages shows, installed with Orvane.
constexpr char kPackageIconName[] = "application-x-orvane-package";
// The icon kinds looked for on removal: an icon of any other extension is never removed.
constexpr const char* kIconExtensions[] = {"png", "svg", "xpm"};

// $XDG_DATA_HOME, or ~/.local/share when it is unset or not absolute (as the standard says).
std::string DataHome() {
  if (const char* set = std::getenv("XDG_DATA_HOME"); set != nullptr && *set == '/') return set;
  return JoinPath(HomeDirectory(), ".local/share");
}

std::string EntryFile(const std::string& id) {
  return JoinPath(DataHome(), "applications/" + id + ".desktop");
}

std::string IconFolder() { return JoinPath(DataHome(), "icons/hicolor"); }

// A desktop entry's string value: backslash, line ends and tabs escaped.
std::string EscapedValue(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      case '\t':
        escaped += "\\t";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// One argument of an Exec key, quoted as the desktop entry standard says: inside double quotes
// '"', '`', '$' and '\' take a backslash, and a literal '%' is doubled.
std::string QuotedArgument(const std::string& argument) {
  // Example: 50% $x becomes "50%% \$x".
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

std::string ExecValue(const MenuEntry& entry) {
  std::string command = QuotedArgument(entry.program);
  for (const std::string& argument : entry.arguments) command += " " + QuotedArgument(argument);
  return EscapedValue(command);  // the string escapes apply before the quoting
}

std::string IconSizeFolder(const MenuIcon& icon) {
  // A size of 0 means a picture that scales, kept in "scalable"; a size of 48 gives "48x48".
  if (icon.size == 0) return "scalable";
  return std::to_string(icon.size) + "x" + std::to_string(icon.size);
}

Status RemoveFileIfThere(const std::string& path, bool* removed) {
  if (unlink(path.c_str()) == 0) {
    *removed = true;
    return Status();
  }
  // A missing file is no error, and *removed stays as it was, so one flag can gather several
  // removals.
  return errno == ENOENT ? Status() : Status::FromErrno(path, errno);
}

// The icons of the entry `id`, whatever their size.
Status RemoveIcons(const std::string& id, bool* removed) {
  std::vector<std::string> sizes;
  // Only a missing icon folder ends the search early; no other listing failure is returned here.
  if (ListFolderNames(IconFolder(), &sizes).kind() == ErrorKind::kNotFound) return Status();
  for (const std::string& size : sizes) {
    for (const char* extension : kIconExtensions) {
      // Every size folder is tried with each extension, since the entry may have been added before
      // with another size or kind of icon.
      std::string icon = JoinPath(IconFolder(), size + "/apps/" + id + "." + extension);
      if (Status status = RemoveFileIfThere(icon, removed); !status.ok()) return status;
    }
  }
  return Status();
}

Status KeepIcon(const std::string& id, const MenuIcon& icon, std::string* kept) {
  std::string contents;
  if (Status status = ReadWholeFile(icon.file, &contents); !status.ok()) return status;
  std::string folder = JoinPath(IconFolder(), IconSizeFolder(icon) + "/apps");
  if (Status status = MakeFolders(folder); !status.ok()) return status;
  *kept = JoinPath(folder, id + "." + icon.extension);
  // The copy is named by the id so that RemoveIcons finds it; its full path becomes the entry's
  // Icon value.
  return ReplaceFileContents(*kept, contents);
}

}  // namespace

Status AddMenuEntry(const MenuEntry& entry, std::string* made) {
  bool removed = false;
  // Old icons go first, so an entry added again with another size or kind of icon leaves no stale
  // copy behind.
  if (Status status = RemoveIcons(entry.id, &removed); !status.ok()) return status;
  std::string icon = kPackageIconName;
  if (!entry.icon.file.empty()) {
    if (Status status = KeepIcon(entry.id, entry.icon, &icon); !status.ok()) return status;
  }
  const std::string file = EntryFile(entry.id);
  std::string text = "[Desktop Entry]\nType=Application\nName=" + EscapedValue(entry.name) +
                     "\nComment=" + EscapedValue(entry.comment) + "\nExec=" + ExecValue(entry) +
                     "\nIcon=" + EscapedValue(icon) + "\nTerminal=false\n";
  Status status = MakeFolders(JoinPath(DataHome(), "applications"));
  if (status.ok()) status = ReplaceFileContents(file, text);
  // The icon just kept is removed again, so a failed add leaves no new icon; the result of that
  // cleanup is ignored.
  if (!status.ok()) {
    (void)RemoveIcons(entry.id, &removed);
    return status;
  }
  *made = file;
  return Status();
}

Status RemoveMenuEntry(const std::string& id, bool* removed) {
  *removed = false;
  if (Status status = RemoveFileIfThere(EntryFile(id), removed); !status.ok()) return status;
  // The icons are removed even when there was no entry file, and *removed reports either removal.
  return RemoveIcons(id, removed);
}

std::string DeclaredProgramName(const std::string&) { return ""; }

Status ExtractProgramIcon(const std::string& program, const std::string&, MenuIcon*) {
  return Status::Error(program, "program files carry no icon on this system", ErrorKind::kNotFound);
}

}  // namespace orvane::platform
