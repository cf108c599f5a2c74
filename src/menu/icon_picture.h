// Recognising a picture that a menu can show as an icon: a PNG, SVG or XPM image (or a Windows
// icon file), told by its content, not by its name.
#pragma once

#include <string>

#include "platform/menu_entries.h"
#include "platform/status.h"

namespace orvane {

// Reads the start of `file` and fills `*icon` (its kind and size) when it holds the picture its
// name's extension (png, svg, xpm, ico) promises. Otherwise an error naming the file whose
// reason says what is wrong: an unknown extension, a picture of another kind, or unreadable.
Status RecognizeIconPicture(const std::string& file, platform::MenuIcon* icon);

}  // namespace orvane
