// On Windows the windows are the system's own, linked into every program: there is no module to
// load, and the functions are those of message_box_win32.cpp, file_chooser_win32.cpp and
// progress_window_win32.cpp.
#include "ui/window_module.h"

namespace orvane::ui {

const WindowFunctions* LoadWindowModule(std::string*) {
  static const WindowFunctions functions{StartDialogFramework, ShowMessageBox, ChooseFileToOpen,
                                         ShowProgressWindow};
  return &functions;
}

bool StartWindows(std::string* why_not) { return StartDialogFramework(why_not); }

// Windows names no display in the environment: the session's desktop is there, and
// StartDialogFramework finds out whether windows can be shown on it.
bool DisplayNamed() { return true; }

}  // namespace orvane::ui
