// Entries in the current user's own application menu, each with its icon kept beside it, and
// what a program file says about itself (its name and icon) where the system keeps that in the
// file. Only the user's own menu is ever written: never another user's, never the system's.
//
// Linux: an entry is a desktop entry file "ID.desktop" in $XDG_DATA_HOME/applications (default
// ~/.local/share), its icon "ID.EXT" in $XDG_DATA_HOME/icons/hicolor/SIZE/apps, named by its
// absolute path in the entry. Windows: a shortcut "NAME.lnk" in the user's Start menu Programs
// folder, with its icon "ID.ico" and a record "ID.entry" of the shortcut's name beside it, both
// hidden; a shortcut shows an icon file only, so other pictures give it the launcher's icon.
#pragma once

#include <string>
#include <vector>

#include "platform/status.h"

namespace orvane::platform {

// A picture to show for an entry.
struct MenuIcon {
  std::string file;       // empty: Orvane's package icon
  std::string extension;  // what the file holds: "png", "svg" or "xpm" (Linux), "ico" (Windows)
  int size = 0;           // its width (and height) in pixels; 0 when it scales
};

struct MenuEntry {
  std::string id;       // stable for what the entry starts: letters, digits, '-', '_' and '.'
  std::string name;     // shown in the menu
  std::string comment;  // shown beside it or as its tooltip
  std::string program;  // the absolute path of the program the entry runs
  std::vector<std::string> arguments;  // given to it, each as one argument
  MenuIcon icon;                       // copied beside the entry
};

// Adds `entry` to the user's menu, in place of an entry with the same id, and sets `*made` to
// the entry's file. On failure nothing of a new entry is left.
Status AddMenuEntry(const MenuEntry& entry, std::string* made);

// Removes the entry `id` and its icon; `*removed` tells whether there was one.
Status RemoveMenuEntry(const std::string& id, bool* removed);

// The name a program file declares for itself: on Windows its version resource's file
// description, else its product name. Empty when it declares none (always on POSIX systems,
// whose program files carry no such resource).
std::string DeclaredProgramName(const std::string& program);

// Writes the program file's own icon (its first icon group) as an icon file at `icon_file`, and
// sets `*icon` to it. kNotFound when it carries none: always on POSIX systems, whose program files
// carry no icons.
Status ExtractProgramIcon(const std::string& program, const std::string& icon_file, MenuIcon* icon);

}  // namespace orvane::platform
