// The entry of the window module (see window_module.h): the one name the programs look up in it.
#include "ui/window_module.h"

extern "C" const orvane::ui::WindowFunctions* OrvaneWindowFunctions() {
  using namespace orvane::ui;
  static const WindowFunctions functions{StartDialogFramework, ShowMessageBox, ChooseFileToOpen,
                                         ShowProgressWindow};
  return &functions;
}
