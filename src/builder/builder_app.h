// The Orvane program: one application object whose start-up runs the Builder's dialog.
#pragma once

#include <wx/app.h>

class CBuilderApp : public wxApp {
 public:
  // Runs the dialog modally until it is closed, then returns false: the program ends there,
  // without a message loop of its own.
  bool OnInit() override;
};

wxDECLARE_APP(CBuilderApp);
