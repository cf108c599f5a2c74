// The windows of the console programs (message boxes, the open-file dialog, the progress window)
// live in a module of their own, liborvane_gui.so, loaded the first time a window is to be
// shown: a run that shows none never loads the dialog framework, whose libraries take longer to
// load than the whole program. The module is looked for in the program's own folder, then in
// ../lib/ARCHITECTURE/orvane/ (../lib/orvane/ where the build names no architecture) beside
// that folder: an installation's layout.
#pragma once

#include <chrono>
#include <string>

#include "ui/file_chooser.h"
#include "ui/message_box.h"
#include "ui/progress_window.h"

namespace orvane::ui {

// The module's functions; each does what the header it comes from says.
struct WindowFunctions {
  bool (*start_dialog_framework)(std::string* why_not);
  void (*show_message_box)(const std::string& caption, const std::string& text, MessageIcon icon);
  bool (*choose_file_to_open)(const OpenFileDialogOptions& options, std::string* path);
  void (*show_progress_window)(const ProgressWatch& watch, std::chrono::milliseconds delay);
};

// The module's functions, loaded on the first call; nullptr, with the reason in `why_not`, when
// the module cannot be loaded.
const WindowFunctions* LoadWindowModule(std::string* why_not);

// Loads the module and starts the dialog framework in it: false, with a reason a user
// understands, when no window can be shown.
bool StartWindows(std::string* why_not);

// True when the environment names a display. Without one no window can be shown, and the module
// is not worth loading.
bool DisplayNamed();

}  // namespace orvane::ui
