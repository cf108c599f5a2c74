// A user interface for tests: logs, in order, what the user would see, and answers the
// open-file chooser from a script. Long steps run at once; their headings and every progress
// report they make are kept apart from the log.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/user_interface.h"

namespace orvane::testing {

class RecordingInterface : public ui::UserInterface {
 public:
  // "box CAPTION: TEXT" ("box CAPTION [error]: TEXT" for errors), "dialog", "stderr LINE".
  std::vector<std::string> log;
  std::string answer;                    // the file the user picks; empty: the chooser is cancelled
  std::function<void()> while_choosing;  // runs while the chooser is open, as browsing may
  ui::OpenFileDialogOptions dialog;      // what the chooser was opened with
  std::vector<std::string> long_steps;   // the heading of each long step, once it has ended
  std::vector<ui::Progress> reports;

  void Show(const ui::Message& message) override {
    log.push_back("box " + message.caption +
                  (message.icon == ui::MessageIcon::kError ? " [error]" : "") + ": " +
                  message.text);
  }
  bool ChooseFileToOpen(const ui::OpenFileDialogOptions& options, std::string* path) override {
    log.push_back("dialog");
    dialog = options;
    if (while_choosing) while_choosing();
    *path = answer;
    return !answer.empty();
  }
  void ReportProgress(std::string_view line) override {
    log.push_back("stderr " + std::string(line));
  }
  void WhileBusy(std::string_view heading, const std::function<void()>& work) override {
    work();
    long_steps.emplace_back(heading);
  }
  void UpdateProgress(const ui::Progress& progress) override { reports.push_back(progress); }

  // The counts of the reports of `phase`, in order.
  std::vector<platform::WorkCounts> ReportsOf(ui::Phase phase) const {
    std::vector<platform::WorkCounts> counts;
    for (const ui::Progress& report : reports) {
      if (report.phase == phase) counts.push_back(report.counts);
    }
    return counts;
  }
};

}  // namespace orvane::testing
