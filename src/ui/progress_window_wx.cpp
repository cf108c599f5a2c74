#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "ui/display_text.h"
#include "ui/progress_window.h"

namespace orvane::ui {
namespace {

constexpr auto kRefreshInterval = std::chrono::milliseconds(50);

// The heading, the figures and the bar; the heading is its title too.
class ProgressWindow : public wxDialog {
 public:
  ProgressWindow(wxWindow* parent, const std::string& heading)
      : wxDialog(parent, wxID_ANY, wxString::FromUTF8(DisplayText(heading)), wxDefaultPosition,
                 wxDefaultSize, wxCAPTION | (parent == nullptr ? wxDIALOG_NO_PARENT : 0)) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* title = new wxStaticText(this, wxID_ANY, GetTitle());
    title->SetFont(title->GetFont().Bold());
    figures_ = new wxStaticText(this, wxID_ANY, " ");
    bar_ =
        new wxGauge(this, wxID_ANY, kProgressBarRange, wxDefaultPosition, wxSize(FromDIP(360), -1));
    column->Add(title, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, FromDIP(12)));
    column->Add(figures_, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, FromDIP(12)));
    column->Add(bar_, wxSizerFlags().Expand().Border(wxALL, FromDIP(12)));
    SetSizerAndFit(column);
    CentreOnParent();
  }

  void ShowFigures(const ProgressSnapshot& snapshot) {
    if (snapshot.counts) figures_->SetLabel(DescribeWorkCounts(*snapshot.counts));
    if (int position = ProgressBarPosition(snapshot.counts); position >= 0) {
      bar_->SetValue(position);
    } else {
      bar_->Pulse();
    }
  }

 private:
  wxStaticText* figures_;
  wxGauge* bar_;
};

// The program's main window, when it has one shown.
wxWindow* ShownMainWindow() {
  wxWindow* main = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
  return main != nullptr && main->IsShown() ? main : nullptr;
}

}  // namespace

void ShowProgressWindow(const ProgressWatch& watch, std::chrono::milliseconds delay) {
  const auto shown_from = std::chrono::steady_clock::now() + delay;
  wxWindowDisabler no_input;
  ProgressWindow* window = nullptr;
  wxGUIEventLoop loop;
  // Looks at the step; false once it has ended.
  auto refresh = [&] {
    ProgressSnapshot snapshot = watch.Look();
    if (snapshot.ended) return false;
    if (window == nullptr && std::chrono::steady_clock::now() >= shown_from) {
      window = new ProgressWindow(ShownMainWindow(), snapshot.heading);
      window->Show();
    }
    if (window != nullptr) window->ShowFigures(snapshot);
    return true;
  };
  if (refresh()) {
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (!refresh()) loop.Exit();
    });
    timer.Start(static_cast<int>(kRefreshInterval.count()));
    loop.Run();
  }
  if (window != nullptr) {
    window->Hide();  // now: Destroy alone leaves it on the screen until the program is idle
    window->Destroy();
  }
  // Sends the hiding to the display, and drops the input that came meanwhile while the other
  // windows still take none.
  wxYield();
}

}  // namespace orvane::ui
