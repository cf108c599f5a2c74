// Texts made safe to show. Paths are bytes: a folder name may hold bytes that are not UTF-8, or
// control characters (a NUL read from a companion file, an escape sequence). A dialog that gets
// invalid UTF-8 shows nothing at all, a C string stops at a NUL, and a terminal obeys escape
// sequences, so every text is passed through here on its way to the user. Figures are put in
// words here too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/progress_channel.h"

namespace orvane::ui {

// `text` with every control character but line feed and tab written as "\xNN": for a terminal,
// which shows other bytes in its own encoding.
std::string EscapeControlCharacters(std::string_view text);

// Like EscapeControlCharacters, and every byte that is not part of a valid UTF-8 sequence also
// written as "\xNN": the result is valid UTF-8, for a dialog.
std::string DisplayText(std::string_view text);

// A message where no box can show it: one line "CAPTION: TEXT" for a terminal.
std::string MessageLine(std::string_view caption, std::string_view text);

// An amount of data: "512.0 KiB", "12.3 MiB".
std::string FormatBytes(std::uint64_t bytes);

// How far a piece of work has come: "12 of 340 files, 1.2 MiB of 45.6 MiB" (the files alone
// when the work counts no bytes).
std::string DescribeWorkCounts(const platform::WorkCounts& counts);

}  // namespace orvane::ui
