// The Orvane program on Windows: one application object whose start-up runs the Builder's dialog.
#pragma once

#include <windows.h>

class CBuilderApp {
 public:
  // Runs the dialog modally until it is closed, then returns FALSE: the program ends there,
  // without a message loop of its own. A dialog that cannot be shown is reported, and the
  // program ends with exit code 1.
  BOOL InitInstance();

  int ExitCode() const { return m_nExitCode; }

 private:
  int m_nExitCode = 0;
};
