/*
 * Writes and reads the ORVANE_EXTRACTED_AT value. The parser accepts only digits, one point and
 * exactly nine digits after it, within the range that Nanoseconds holds.
 */
#include "tools/common/packer_environment.h"

#include <cstdio>

namespace orvane {

std::string FormatExtractedAt(std::int64_t seconds, std::int32_t nanoseconds) {
  char fraction[16];
  // Zero-padded to nine digits: 500 ns gives ".000000500", the exact width the parser demands.
  std::snprintf(fraction, sizeof fraction, ".%09d", static_cast<int>(nanoseconds));
  return std::to_string(seconds) + fraction;
}

std::optional<Nanoseconds> ParseExtractedAt(std::string_view value) {
  std::size_t point = value.find('.');
  // At most 12 digits before the point keeps seconds below 10^12, so the accumulation cannot
  // overflow before the kLastSecond test.
  if (point == std::string_view::npos || point == 0 || point > 12 ||
      value.size() != point + 1 + 9) {
    return std::nullopt;
  }
  Nanoseconds seconds = 0, nanoseconds = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (i == point) continue;
    if (value[i] < '0' || value[i] > '9') return std::nullopt;
    Nanoseconds& part = i < point ? seconds : nanoseconds;
    part = part * 10 + (value[i] - '0');
  }
  if (seconds > kLastSecond) return std::nullopt;
  return seconds * kNanosecondsPerSecond + nanoseconds;
}

}  // namespace orvane
