#include "ui/user_interface.h"

#include "platform/terminal.h"
#include "ui/display_text.h"
#include "ui/window_module.h"

namespace orvane::ui {
namespace {

// The window module, when a display is named and the module can be loaded.
const WindowFunctions* Windows() { return DisplayNamed() ? LoadWindowModule(nullptr) : nullptr; }

}  // namespace

void ConsoleInterface::Show(const Message& message) {
  if (const WindowFunctions* windows = Windows()) {
    windows->show_message_box(message.caption, message.text, message.icon);
  } else {
    platform::WriteToStandardError(MessageLine(message.caption, message.text));
  }
}

bool ConsoleInterface::ChooseFileToOpen(const OpenFileDialogOptions& options, std::string* path) {
  const WindowFunctions* windows = Windows();
  return windows != nullptr && windows->choose_file_to_open(options, path);
}

void ConsoleInterface::ReportProgress(std::string_view line) {
  platform::WriteToStandardError(line);
}

void ConsoleInterface::WhileBusy(std::string_view heading, const std::function<void()>& work) {
  // A terminal shows the lines (and the tools' own progress); with no display nothing more can.
  if (platform::StandardErrorIsTerminal() || !DisplayNamed()) {
    work();
    return;
  }
  // The window module is loaded only for a step that lasts.
  background_step_.Run(heading, work, [](BackgroundStep& busy) {
    if (busy.WaitUntilEnded(kProgressWindowDelay)) return;
    const WindowFunctions* windows = Windows();
    if (windows != nullptr && windows->start_dialog_framework(nullptr)) {
      windows->show_progress_window(busy, std::chrono::milliseconds(0));
    }
  });
}

void ConsoleInterface::UpdateProgress(const Progress& progress) {
  background_step_.Update(progress.counts);
}

}  // namespace orvane::ui
