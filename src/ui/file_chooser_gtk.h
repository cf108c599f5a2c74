// The size at which the GTK choosers open (kChooserWidth x kChooserHeight): GTK's own first size
// is larger than a 1024x768 screen, and wxGTK passes no size on to its native file chooser. For
// the wx programs on Linux only.
#pragma once

class wxDialog;

namespace orvane::ui {

// Makes `chooser`, about to be shown modally, take that size once it is shown.
void OpenAtChooserSize(wxDialog& chooser);

}  // namespace orvane::ui
