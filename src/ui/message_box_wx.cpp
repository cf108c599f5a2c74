#include <wx/app.h>
#include <wx/init.h>
#include <wx/msgdlg.h>

#include "platform/terminal.h"
#include "ui/display_text.h"
#include "ui/message_box.h"
#include "ui/window_module.h"

namespace orvane::ui {
namespace {

long StyleFor(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kInformation:
      return wxOK | wxICON_INFORMATION;
    case MessageIcon::kError:
      return wxOK | wxICON_ERROR;
    case MessageIcon::kNone:
      break;
  }
  return wxOK | wxICON_NONE;  // without the flag wx picks the information icon
}

}  // namespace

bool StartDialogFramework(std::string* why_not) {
  static int state = 0;                              // 0 not tried, 1 running, -1 failed
  if (wxTheApp != nullptr && state == 0) state = 1;  // a dialog program started it itself
  if (state == 0) {
    state = -1;
    if (DisplayNamed()) {
      // wx needs an application object before it starts, or its message boxes crash.
      wxApp::SetInstance(new wxApp);
      static int argc = 1;
      static char name[] = "orvane";
      static char* argv[] = {name, nullptr};
      if (wxInitialize(argc, argv)) state = 1;
    }
  }
  if (state != 1 && why_not != nullptr) {
    *why_not = DisplayNamed() ? "the display could not be opened (check DISPLAY and xauth)"
                              : "no graphical display is available (DISPLAY is not set)";
  }
  return state == 1;
}

void ShowMessageBox(const std::string& caption, const std::string& text, MessageIcon icon) {
  if (!StartDialogFramework(nullptr)) {
    platform::WriteToStandardError(MessageLine(caption, text));
    return;
  }
  wxMessageDialog box(nullptr, wxString::FromUTF8(DisplayText(text)),
                      wxString::FromUTF8(DisplayText(caption)), StyleFor(icon));
  box.ShowModal();
}

}  // namespace orvane::ui
