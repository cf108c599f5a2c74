/*
 * Quotes an entry name for messages, escaping quotes and backslashes and writing control bytes as
 * \xNN; other bytes, including non-ASCII ones, pass unchanged.
 */
#include "tools/common/zip_format.h"

#include <cstdio>

namespace orvane::tools {

std::string QuotedEntryName(std::string_view name) {
  std::string quoted = "\"";
  for (unsigned char c : name) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      quoted += escape;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "\"";
}

}  // namespace orvane::tools
