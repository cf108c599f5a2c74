// How an application looks in a menu: the name and the icon that its folder declares, read from
// an unpacked copy of the folder (the folder itself does not exist while it is packed).
#pragma once

#include <string>

#include "platform/menu_entries.h"
#include "platform/status.h"

namespace orvane {

struct ApplicationLook {
  std::string name;
  platform::MenuIcon icon;  // a file inside the unpacked copy; empty: none was found
  Status icon_problem;      // why an icon the folder declares or holds cannot be shown
};

// The look of the application whose folder `folder` (as the companion file names it), with the
// executable `executable`, is unpacked in `unpacked`. The name: a desktop entry's Name in the
// folder, else the name the executable declares (Windows), else the folder's name. The icon: the
// desktop entry's Icon (a file in the folder, or a name looked up there as NAME.png, .svg or
// .xpm), else the executable's own (Windows; written into `unpacked`), else a picture named like
// the folder or the executable; the largest usable one of those found.
ApplicationLook LookOfApplication(const std::string& unpacked, const std::string& folder,
                                  const std::string& executable);

}  // namespace orvane
