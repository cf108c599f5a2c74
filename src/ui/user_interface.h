// How a program talks to its user: messages, the open-file chooser, progress lines, and work
// that takes a while with how far it has come. The three programs speak only through this; each
// picks an implementation (the console one below, the Builder's dialog, ovpack's standard
// error), and tests a recording fake.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/progress_channel.h"
#include "ui/background_step.h"
#include "ui/file_chooser.h"
#include "ui/message_box.h"

namespace orvane::ui {

// The long steps whose progress a user interface shows.
enum class Phase { kExtracting, kPacking, kRemovingFolder };

// How far a long step has come: files and bytes done of the total.
struct Progress {
  Phase phase = Phase::kExtracting;
  platform::WorkCounts counts;
};

struct Message {
  std::string caption;
  std::string text;
  MessageIcon icon = MessageIcon::kNone;
};

class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // Shows one message and returns once the user has seen it.
  virtual void Show(const Message& message) = 0;

  // The open-file dialog: true with the chosen file's full path, false when cancelled.
  virtual bool ChooseFileToOpen(const OpenFileDialogOptions& options, std::string* path) = 0;

  // One progress line (ending in a line feed), out before the next step starts.
  virtual void ReportProgress(std::string_view line) = 0;

  // Runs `work`, a long step that `heading` names for the user ("Uncompressing
  // application..."), and returns when it has ended. `work` tells how far it has come through
  // UpdateProgress. An interface with a window shows that it is busy, and may run `work` on a
  // thread of its own meanwhile: `work` itself shows nothing.
  virtual void WhileBusy(std::string_view /*heading*/, const std::function<void()>& work) {
    work();
  }

  // How far the work of WhileBusy has come; called on the thread that runs it, as often as new
  // figures come.
  virtual void UpdateProgress(const Progress& /*progress*/) {}
};

// The console programs' interface: progress lines on standard error, and messages and the
// chooser as modal dialogs with no owner window (messages fall back to "CAPTION: TEXT" lines on
// standard error when no display can be used). When standard error is not a terminal (the
// program was started from a desktop) and a display is there, a long step that lasts more than
// half a second is shown in the progress window. Its windows come from the window module
// (window_module.h), loaded only when one is shown.
class ConsoleInterface : public UserInterface {
 public:
  void Show(const Message& message) override;
  bool ChooseFileToOpen(const OpenFileDialogOptions& options, std::string* path) override;
  void ReportProgress(std::string_view line) override;
  void WhileBusy(std::string_view heading, const std::function<void()>& work) override;
  void UpdateProgress(const Progress& progress) override;

 private:
  CurrentBackgroundStep background_step_;
};

}  // namespace orvane::ui
