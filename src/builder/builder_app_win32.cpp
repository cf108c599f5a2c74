/*
 * Runs the Windows Builder: main answers help and version requests on stdout; otherwise it runs
 * the application object's InitInstance and returns its exit code. InitInstance starts the dialog
 * framework and COM, shows the dialog modally, and reports any recorded failure in a message box
 * with exit code 1.
 */
#include "builder/builder_app_win32.h"

// After windows.h, which they need.
#include <objbase.h>

#include <cstdio>
#include <optional>
#include <string>

#include "builder/builder_dlg_win32.h"
#include "builder/orvane_help.h"
#include "package/program_info.h"
#include "platform/win32_text.h"
#include "ui/message_box.h"
#include "ui/message_box_win32.h"

BOOL CBuilderApp::InitInstance() {
  std::string why_not;
  // The shell's folder chooser needs COM on this thread.
  if (orvane::ui::StartDialogFramework(&why_not) &&
      SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
    CBuilderDlg dlg;
    // DoModal gives -1 when the dialog could not be created; the system's last error becomes the
    // reason.
    if (dlg.DoModal() == -1) why_not = orvane::platform::LastErrorText();
    CoUninitialize();
  }
  // Only a recorded reason is reported; without one the exit code stays 0.
  if (!why_not.empty()) {
    orvane::ui::ShowMessageBox("Orvane", "The dialog could not be shown: " + why_not + ".",
                               orvane::ui::MessageIcon::kError);
    m_nExitCode = 1;
  }
  return FALSE;
}

void CBuilderApp::OnHelp() {
  orvane::ui::ShowOwnedMessageBox(GetActiveWindow(), "Orvane", orvane::OrvaneHelp(),
                                  orvane::ui::MessageIcon::kInformation);
}

CBuilderApp theApp;

int main(int argc, char** argv) {
  // Answered before anything else, so they work without a display.
  if (std::optional<std::string> answer =
          orvane::HelpOrVersionAnswer(argc, argv, "Orvane", orvane::OrvaneHelp())) {
    std::fputs(answer->c_str(), stdout);
    return 0;
  }
  // InitInstance always returns FALSE, so only the exit code it left matters.
  theApp.InitInstance();
  return theApp.ExitCode();
}
