// Texts made safe to show. Paths are bytes: a folder name may hold bytes that are not UTF-8, or
// control characters (a NUL read from a companion file, an escape sequence). A dialog that gets
// invalid UTF-8 shows nothing at all, a C string stops at a NUL, and a terminal obeys escape
// sequences, so every text is passed through here on its way to the user.
#pragma once

#include <string>
#include <string_view>

namespace orvane::platform {

// `text` with every control character but line feed and tab written as "\xNN": for a terminal,
// which shows other bytes in its own encoding.
std::string EscapeControlCharacters(std::string_view text);

// Like EscapeControlCharacters, and every byte that is not part of a valid UTF-8 sequence also
// written as "\xNN": the result is valid UTF-8, for a dialog.
std::string DisplayText(std::string_view text);

}  // namespace orvane::platform
