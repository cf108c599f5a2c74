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

  // The standard help command (ID_HELP, F1 in the dialog): what the program does and where it
  // takes zip.exe from, in a message box owned by the active window.
  void OnHelp();

 private:
  int m_nExitCode = 0;
};

// The program's one application object.
extern CBuilderApp theApp;
