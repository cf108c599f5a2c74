// Modal message boxes for the console programs, and the one-time start of the dialog framework
// they need. With no display the box becomes a line "CAPTION: TEXT" on standard error, so the
// programs work the same in a terminal, over ssh and in tests.
#pragma once

#include <string>

namespace orvane::ui {

enum class MessageIcon { kNone, kInformation, kError };

// Starts the dialog framework once per process, if it is not running yet. False, with a reason
// a user understands, when no display can be used.
bool StartDialogFramework(std::string* why_not);

// Shows `text` in a modal box with no owner window and an OK button, and returns when it is
// closed. Falls back to standard error when the framework cannot start.
void ShowMessageBox(const std::string& caption, const std::string& text, MessageIcon icon);

}  // namespace orvane::ui
