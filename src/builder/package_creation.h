// Making a package: the Builder's one job, shared by the Orvane dialog and the ovpack console
// program. The application folder is packed by zip.exe into an archive in the start directory,
// the companion file is written beside it, and only when both are complete is the folder removed.
//
// The steps never touch a display: each front end shows the messages its own way (message boxes
// owned by the dialog, lines on standard error for ovpack) through a small reporter.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/message_box.h"

namespace orvane {

struct CreationMessage {
  std::string caption;
  std::string text;
  platform::MessageIcon icon = platform::MessageIcon::kNone;
};

// How a front end shows the course of a creation.
class CreationReporter {
 public:
  virtual ~CreationReporter() = default;

  // Shows one message and returns once the user has seen it.
  virtual void Report(const CreationMessage& message) = 0;

  // Runs `pack`, which waits for the packer and may take a while; a front end with a window
  // shows that it is busy meanwhile.
  virtual void WhilePacking(const std::function<void()>& pack) { pack(); }
};

// True when `path` lies inside `folder`: whole path components are compared, so a file in
// "/opt/Movie Maker" is not inside "/opt/Movie". An empty folder holds nothing.
bool IsInsideFolder(std::string_view folder, std::string_view path);

// The refusal of an executable that does not lie inside the application folder.
CreationMessage ExecutableOutsideFolderMessage();

enum class CreationResult {
  kNotCreated,         // a message said why; the folder is untouched
  kCreated,            // archive and companion file written, the folder removed
  kCreatedFolderKept,  // the package is complete, but the folder could not be removed
};

// Packs `folder` into a new package in `start_dir` with `executable` as the program to launch,
// then removes the folder. `start_dir` is where zip.exe lies and where the package goes. The
// current directory is never changed. Every outcome, good or bad, is shown through `reporter`.
CreationResult CreatePackage(const std::string& start_dir, const std::string& folder,
                             const std::string& executable, CreationReporter& reporter);

}  // namespace orvane
