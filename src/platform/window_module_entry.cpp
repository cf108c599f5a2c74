// The entry of the window module (see window_module.h): the one name the programs look up in it.
#include "platform/window_module.h"

extern "C" const orvane::platform::WindowFunctions* OrvaneWindowFunctions() {
  using namespace orvane::platform;
  static const WindowFunctions functions{StartDialogFramework, ShowMessageBox, ChooseFileToOpen,
                                         ShowProgressWindow};
  return &functions;
}
