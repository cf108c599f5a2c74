// The open-file dialog: the user picks one existing file, for example the package to restore.
// It needs the dialog framework (see message_box.h: StartDialogFramework).
#pragma once

#include <string>

namespace orvane::ui {

struct OpenFileDialogOptions {
  std::string title;
  std::string filter_description;  // the file type as the dialog names it: "Orvane Files (*.ov)"
  std::string filter_pattern;      // the names it lists: "*.ov"
  // Without the dot. A chosen name that has no extension stands for NAME.EXTENSION when such a
  // file exists, so typing "tool" finds "tool.ov".
  std::string default_extension;
  std::string initial_dir;   // the folder the dialog shows first
  std::string initial_file;  // the name of a file in it shown chosen at first; empty: none
};

// The size in pixels at which the GTK choosers open: GTK's own first size is larger than a
// 1024x768 screen. Windows sizes its choosers itself.
inline constexpr int kChooserWidth = 900;
inline constexpr int kChooserHeight = 600;

// Shows the dialog, modal and with no owner window, and returns when it is closed: true with the
// chosen file's full path, false when the user cancelled or closed it. Browsing in the dialog
// does not change the process's current directory.
bool ChooseFileToOpen(const OpenFileDialogOptions& options, std::string* path);

}  // namespace orvane::ui
