#include "builder/builder_app.h"

#include <wx/log.h>

#include <cstdio>
#include <optional>
#include <string>

#include "builder/builder_dlg.h"
#include "builder/orvane_help.h"
#include "package/program_info.h"

wxIMPLEMENT_APP_NO_MAIN(CBuilderApp);

bool CBuilderApp::OnInit() {
  CBuilderDlg dlg;
  SetTopWindow(&dlg);
  dlg.ShowModal();
  SetTopWindow(nullptr);
  return false;
}

// wx's own entry point reports a missing display as "Unable to initialize GTK+" with exit code
// 255; starting the framework here lets the program say what is wrong and exit with 1.
int main(int argc, char** argv) {
  // Answered before anything else, so they work without a display.
  if (std::optional<std::string> answer =
          orvane::HelpOrVersionAnswer(argc, argv, "Orvane", orvane::OrvaneHelp())) {
    std::fputs(answer->c_str(), stdout);
    return 0;
  }
  bool started = false;
  {
    wxLogNull quiet;  // wx would add its own, less helpful line
    started = wxEntryStart(argc, argv);
  }
  if (!started) {
    std::fputs(
        "Orvane: no graphical display could be opened (check DISPLAY).\n"
        "To make a package without a display, use ovpack.\n",
        stderr);
    return 1;
  }
  // OnInit returns false once the dialog is closed: that is the program's normal end.
  int exit_code = wxTheApp->CallOnInit() ? wxTheApp->OnRun() : 0;
  wxEntryCleanup();
  return exit_code;
}
