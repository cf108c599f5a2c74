// One run of UnOV, the Restorer: the user picks a package's archive file, and the application
// folder named on the first line of its companion file is created (or reused) and filled by the
// extractor, for good. Nothing is removed, and the package itself is never changed.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_chooser.h"
#include "platform/message_box.h"

namespace orvane {

// How a restore talks to the user. UnOV shows real dialogs and writes to standard error; tests
// answer from a script and keep a log.
class RestoreUi {
 public:
  virtual ~RestoreUi() = default;

  // A modal box; returns when the user has closed it.
  virtual void ShowMessage(const std::string& caption, const std::string& text,
                           platform::MessageIcon icon) = 0;

  // The open-file dialog for the archive file: true with its full path, false when cancelled.
  virtual bool ChooseArchive(const platform::OpenFileDialogOptions& dialog, std::string* path) = 0;

  // One progress line (ending in a line feed), out before the next step starts.
  virtual void ReportProgress(std::string_view line) = 0;
};

// Runs the restore from the notice to the end, with the current directory as the start
// directory, where unzip.exe must lie. The current directory is never changed. Returns the exit
// code: 0 when restored or cancelled, 1 after a reported error.
int Restore(RestoreUi& ui);

}  // namespace orvane
