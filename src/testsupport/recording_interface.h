// A user interface for tests: it shows nothing and keeps, in order, what the user would have
// seen: messages, progress lines and long steps in `log`, and every progress report.
#pragma once

#include <string>
#include <vector>

#include "platform/user_interface.h"

namespace orvane::testing {

class RecordingInterface : public platform::UserInterface {
 public:
  // "box CAPTION: TEXT", "line TEXT" (without its line feed), "busy HEADING" once a long step
  // has ended.
  std::vector<std::string> log;
  std::vector<platform::Progress> reports;
  // The file the open-file chooser answers with; empty: it is cancelled.
  std::string chosen_file;

  void Show(const platform::Message& message) override;
  bool ChooseFileToOpen(const platform::OpenFileDialogOptions& options, std::string* path) override;
  void ReportProgress(std::string_view line) override;
  void WhileBusy(std::string_view heading, const std::function<void()>& work) override;
  void UpdateProgress(const platform::Progress& progress) override;

  // The reports of `phase`, in order.
  std::vector<platform::WorkCounts> ReportsOf(platform::Phase phase) const;
};

}  // namespace orvane::testing
