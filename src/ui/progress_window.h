// The progress window: a small window that shows what a long step does, its files and bytes done
// of the total, and a bar, while the step runs on another thread. It needs the dialog framework
// (see message_box.h: StartDialogFramework).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/progress_channel.h"

namespace orvane::ui {

// A long step as the window sees it at one moment.
struct ProgressSnapshot {
  std::string heading;                         // what the step does: "Uncompressing application..."
  std::optional<platform::WorkCounts> counts;  // none before the step's first report
  bool ended = false;
};

// Where the window looks at the step; any thread may change what it sees.
class ProgressWatch {
 public:
  virtual ~ProgressWatch() = default;
  virtual ProgressSnapshot Look() const = 0;
};

// A step that ends sooner is not worth a window.
inline constexpr std::chrono::milliseconds kProgressWindowDelay(500);

// How much of the window's bar is full, 0 to kProgressBarRange: the bytes done of the total, or
// the files when the step counts no bytes; -1 when nothing tells yet.
inline constexpr int kProgressBarRange = 1000;
int ProgressBarPosition(const std::optional<platform::WorkCounts>& counts);

// Returns once `watch` has ended. Meanwhile it runs the windows' event loop, so that every
// window of the program keeps repainting, takes input from none of them, and from `delay` after
// the call on shows the progress window, over the program's main window if it has one shown.
// Must be called on the thread that runs the windows.
void ShowProgressWindow(const ProgressWatch& watch, std::chrono::milliseconds delay);

}  // namespace orvane::ui
