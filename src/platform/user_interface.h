// How a program talks to its user: messages, the open-file chooser, progress lines, and work
// that takes a while. The three programs speak only through this; each picks an implementation
// (the console one below, the Builder's dialog, ovpack's standard error), and tests a recording
// fake.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/file_chooser.h"
#include "platform/message_box.h"

namespace orvane::platform {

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

  // Runs `work`, which may take a while; an interface with a window shows that it is busy.
  virtual void WhileBusy(const std::function<void()>& work) { work(); }
};

// The console programs' interface: progress lines on standard error, and messages and the
// chooser as modal dialogs with no owner window (messages fall back to "CAPTION: TEXT" lines on
// standard error when no display can be used).
class ConsoleInterface : public UserInterface {
 public:
  void Show(const Message& message) override;
  bool ChooseFileToOpen(const OpenFileDialogOptions& options, std::string* path) override;
  void ReportProgress(std::string_view line) override;
};

}  // namespace orvane::platform
