/*
 * Turns what the user would see into tagged strings in log, answers the chooser from chosen_file,
 * and keeps progress reports so that ReportsOf can pick them out by phase.
 */
#include "testsupport/recording_interface.h"

namespace orvane::testing {

void RecordingInterface::Show(const platform::Message& message) {
  log.push_back("box " + message.caption + ": " + message.text);
}

bool RecordingInterface::ChooseFileToOpen(const platform::OpenFileDialogOptions&,
                                          std::string* path) {
  *path = chosen_file;
  // An empty chosen_file counts as a cancelled chooser, though *path is set either way.
  return !chosen_file.empty();
}

void RecordingInterface::ReportProgress(std::string_view line) {
  // Only one trailing newline is dropped, so "a\n\n" is logged as "line a\n".
  if (line.ends_with('\n')) line.remove_suffix(1);
  log.push_back("line " + std::string(line));
}

void RecordingInterface::WhileBusy(std::string_view heading, const std::function<void()>& work) {
  // Lines that work logs come before its "busy" entry.
  work();
  log.push_back("busy " + std::string(heading));
}

void RecordingInterface::UpdateProgress(const platform::Progress& progress) {
  reports.push_back(progress);
}

std::vector<platform::WorkCounts> RecordingInterface::ReportsOf(platform::Phase phase) const {
  std::vector<platform::WorkCounts> counts;
  for (const platform::Progress& report : reports) {
    if (report.phase == phase) counts.push_back(report.counts);
  }
  return counts;
}

}  // namespace orvane::testing
