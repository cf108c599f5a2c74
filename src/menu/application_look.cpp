/*
 * Works out the menu name and icon of a packed application from an unpacked copy of its folder.
 * The first .desktop file that describes an application supplies the name and a declared icon.
 * When those are missing, the code falls back to the executable's declared name and own icon, and
 * then to pictures named like the folder or the executable. Every candidate picture goes through
 * BestPicture, which tests it with RecognizeIconPicture. icon_problem keeps the declared icon's
 * failure in preference to a fallback's, and is cleared once any icon is found.
 */
#include "menu/application_look.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "menu/icon_picture.h"
#include "platform/filesystem.h"
#include "platform/readable_file.h"

namespace orvane {
namespace {

// A desktop entry file bigger than this is no application's description.
constexpr std::uint64_t kMostDesktopEntryBytes = 64 * 1024;
// Tried in this order after a bare icon, folder or executable stem; all are lowercase, as
// FilesNamed compares lowercased file names.
constexpr const char* kPictureExtensions[] = {".png", ".svg", ".xpm"};

struct DesktopEntry {
  std::string file;
  std::string name;
  std::string icon;
};

// A dot at position 0 keeps the whole name, so ".app" stays ".app" while "viewer.exe" becomes
// "viewer".
std::string WithoutExtension(const std::string& name) {
  std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Only A to Z change; UTF-8 bytes beyond ASCII pass through, so matching ignores case for ASCII
// letters only.
std::string Lowercase(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// The unlocalised Name and Icon of the [Desktop Entry] group of an application's entry.
std::optional<DesktopEntry> ReadDesktopEntry(const std::string& file) {
  std::string text;
  // A file that cannot be read counts as no entry, so the search moves on to the next .desktop
  // file.
  if (!platform::ReadFileStart(file, kMostDesktopEntryBytes, &text).ok()) return std::nullopt;
  DesktopEntry entry{.file = file};
  bool in_main_group = false;
  bool application = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("[")) {
      // Any other group header turns reading off until "[Desktop Entry]" appears again; CR was
      // stripped first so CRLF files match.
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    std::size_t equals = line.find('=');
    if (!in_main_group || equals == std::string::npos) continue;
    // Spaces around '=' are dropped, so "Name = Viewer" gives key Name and value Viewer. A
    // localised key such as Name[de] never equals Name, and a later duplicate key overwrites an
    // earlier one.
    std::string key = line.substr(0, line.find_last_not_of(' ', equals - 1) + 1);
    std::string value = line.substr(std::min(line.find_first_not_of(' ', equals + 1), line.size()));
    if (key == "Name") entry.name = value;
    if (key == "Icon") entry.icon = value;
    if (key == "Type") application = value == "Application";
  }
  // A Type other than Application, or an empty Name, yields no entry.
  if (!application || entry.name.empty()) return std::nullopt;
  return entry;
}

// Every file below `root` whose name is one of `names` (letters in either case).
std::vector<std::string> FilesNamed(const std::string& root,
                                    const std::vector<std::string>& names) {
  std::vector<std::string> found;
  (void)platform::WalkTree(root, [&](const platform::TreeEntry& entry) {
    if (entry.info.kind == platform::EntryKind::kFile &&
        std::find(names.begin(), names.end(),
                  Lowercase(platform::LastComponent(entry.relative_path))) != names.end()) {
      found.push_back(platform::JoinPath(root, entry.relative_path));
    }
    return Status();
  });
  return found;
}

std::optional<DesktopEntry> FindDesktopEntry(const std::string& root) {
  std::vector<std::string> entries;
  (void)platform::WalkTree(root, [&](const platform::TreeEntry& entry) {
    if (entry.info.kind == platform::EntryKind::kFile &&
        entry.relative_path.ends_with(".desktop")) {
      entries.push_back(platform::JoinPath(root, entry.relative_path));
    }
    return Status();
  });
  for (const std::string& file : entries) {
    // Files are tried in the order WalkTree reported them, and the first that parses as an
    // application wins.
    if (std::optional<DesktopEntry> entry = ReadDesktopEntry(file)) return entry;
  }
  return std::nullopt;
}

// The largest usable picture of `candidates` (a scalable one before any other); when none is
// usable, `*problem` says why the first is not.
std::optional<platform::MenuIcon> BestPicture(const std::vector<std::string>& candidates,
                                              Status* problem) {
  std::optional<platform::MenuIcon> best;
  for (const std::string& file : candidates) {
    platform::MenuIcon icon;
    // Only the first failure is stored, and only when *problem was ok on entry, so a problem the
    // caller already set survives.
    if (Status status = RecognizeIconPicture(file, &icon); !status.ok()) {
      if (problem->ok()) *problem = status;
      continue;
    }
    // Size 0 beats any sized picture, and among sized ones only a strictly larger one replaces the
    // best. For sizes 32, 0 and 48 the best goes 32, then 0, and 48 no longer replaces it.
    if (!best || (best->size != 0 && (icon.size == 0 || icon.size > best->size))) best = icon;
  }
  if (best) *problem = Status();
  return best;
}

std::vector<std::string> PictureNames(const std::string& stem) {
  std::vector<std::string> names;
  for (const char* extension : kPictureExtensions) names.push_back(Lowercase(stem) + extension);
  return names;
}

// The icon a desktop entry's Icon value names in the unpacked folder `root`.
std::optional<platform::MenuIcon> DeclaredIcon(const std::string& root, const std::string& folder,
                                               const DesktopEntry& entry, Status* problem) {
  const std::string& icon = entry.icon;
  if (platform::IsAbsolutePath(icon)) {
    // A path into the application folder, as it is when unpacked.
    std::string prefix = folder + platform::PathSeparator();
    // The match is against the folder as the companion file names it. With folder /opt/app,
    // "/opt/app/share/a.png" maps to root plus "share/a.png".
    if (!icon.starts_with(prefix)) {
      *problem = Status::Error(icon, "lies outside the application folder (named by " +
                                         platform::LastComponent(entry.file) + ")");
      return std::nullopt;
    }
    return BestPicture({platform::JoinPath(root, icon.substr(prefix.size()))}, problem);
  }
  // A name with any dot is looked up whole, so "app.png" matches only app.png, while "app" tries
  // app.png, app.svg and app.xpm anywhere below root.
  std::vector<std::string> names = icon.find('.') != std::string::npos
                                       ? std::vector<std::string>{Lowercase(icon)}
                                       : PictureNames(icon);
  std::vector<std::string> candidates = FilesNamed(root, names);
  // kNotFound separates an absent file from a present but unusable one, whose status BestPicture
  // reports instead.
  if (candidates.empty()) {
    *problem = Status::Error(
        icon,
        "is not in the application folder (named by " + platform::LastComponent(entry.file) + ")",
        ErrorKind::kNotFound);
    return std::nullopt;
  }
  return BestPicture(candidates, problem);
}

}  // namespace

ApplicationLook LookOfApplication(const std::string& unpacked, const std::string& folder,
                                  const std::string& executable) {
  ApplicationLook look;
  // The executable as unpacked, when it lies in the folder.
  std::string unpacked_executable;
  // An executable outside the folder has no unpacked copy, so both executable-based fallbacks are
  // skipped.
  if (std::string prefix = folder + platform::PathSeparator(); executable.starts_with(prefix)) {
    unpacked_executable = platform::JoinPath(unpacked, executable.substr(prefix.size()));
  }
  std::optional<DesktopEntry> entry = FindDesktopEntry(unpacked);
  std::optional<platform::MenuIcon> icon;
  if (entry) {
    look.name = entry->name;
    if (!entry->icon.empty()) icon = DeclaredIcon(unpacked, folder, *entry, &look.icon_problem);
  }
  if (look.name.empty() && !unpacked_executable.empty()) {
    look.name = platform::DeclaredProgramName(unpacked_executable);
  }
  if (look.name.empty()) look.name = platform::LastComponent(folder);

  if (!icon && !unpacked_executable.empty()) {
    platform::MenuIcon own;
    // The icon is written into the unpacked copy; a failed extraction records no problem and falls
    // through.
    if (platform::ExtractProgramIcon(unpacked_executable,
                                     platform::JoinPath(unpacked, ".orvane-menu-icon.ico"), &own)
            .ok()) {
      icon = own;
    }
  }
  if (!icon) {
    std::vector<std::string> names = PictureNames(platform::LastComponent(folder));
    for (std::string& name : PictureNames(WithoutExtension(platform::LastComponent(executable)))) {
      names.push_back(std::move(name));
    }
    Status problem;
    icon = BestPicture(FilesNamed(unpacked, names), &problem);
    // The declared icon's problem wins; when no fallback file exists at all, problem stays ok.
    if (look.icon_problem.ok()) look.icon_problem = problem;
  }
  // Only a picture not shown needs a word.
  if (icon) {
    look.icon = *icon;
    look.icon_problem = Status();
  }
  return look;
}

}  // namespace orvane
