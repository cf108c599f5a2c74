// For the Windows front ends (the Builder's dialog): a message box owned by one of their windows.
#pragma once

#include <windows.h>

#include <string>

#include "ui/message_box.h"

namespace orvane::ui {

// A modal message box owned by `owner` (with none when null, brought to the foreground), with an
// OK button and `icon`, its texts as DisplayText shows them; MessageBoxW's result (0 when no box
// could be shown).
int ShowOwnedMessageBox(HWND owner, const std::string& caption, const std::string& text,
                        MessageIcon icon);

}  // namespace orvane::ui
