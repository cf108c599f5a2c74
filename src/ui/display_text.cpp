/*
 * Escapes bytes for display, scanning one byte or one whole UTF-8 sequence at a time: control
 * characters always become \xNN, and in UTF-8 mode so does any byte that does not start a valid
 * sequence. Byte and work counts are put in words with one decimal, in KiB or MiB.
 */
#include "ui/display_text.h"

#include <cstdint>
#include <cstdio>

namespace orvane::ui {
namespace {

bool IsControl(unsigned char c) { return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7f; }

void AppendEscaped(unsigned char c, std::string* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out += "\\x";
  *out += kHex[c >> 4];
  *out += kHex[c & 0xf];
}

// The length of the valid UTF-8 sequence of two to four bytes that starts `text`, or 0. Overlong
// forms, surrogates and values beyond U+10FFFF are not valid.
std::size_t Utf8SequenceLength(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  // Leads 0xc0 and 0xc1 could only start overlong two-byte forms, so they give 0; a lead above
  // 0xf4 would exceed U+10FFFF.
  std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 ? 2 : 0;
  if (length == 0 || lead > 0xf4 || text.size() < length) return 0;
  // Keeps the lead's payload bits: for length 2, 0x7f >> 2 = 0x1f keeps five; for length 4, 0x07
  // keeps three.
  std::uint32_t value = lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3f);
  }
  static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // For example, e0 80 80 decodes to 0, below 0x800, so the overlong form is refused, and ed a0 80
  // decodes to the surrogate 0xd800.
  if (value < kSmallest[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
    return 0;
  }
  return length;
}

std::string Escape(std::string_view text, bool only_utf8) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    auto c = static_cast<unsigned char>(text.front());
    std::size_t length = 1;
    if (IsControl(c)) {
      AppendEscaped(c, &out);
    } else if (c < 0x80 || !only_utf8) {
      out += static_cast<char>(c);
    } else if ((length = Utf8SequenceLength(text)) != 0) {
      out.append(text.substr(0, length));
    } else {
      // The failed call set length to 0, and removing no prefix would never advance.
      length = 1;
      AppendEscaped(c, &out);
    }
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace

std::string EscapeControlCharacters(std::string_view text) { return Escape(text, false); }

std::string DisplayText(std::string_view text) { return Escape(text, true); }

std::string MessageLine(std::string_view caption, std::string_view text) {
  return EscapeControlCharacters(std::string(caption) + ": " + std::string(text)) + "\n";
}

std::string FormatBytes(std::uint64_t bytes) {
  char text[32];
  // 1572864 bytes gives "1.5 MiB"; below 1 MiB, 512 bytes gives "0.5 KiB".
  if (bytes >= (1u << 20)) {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  } else {
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
  }
  return text;
}

std::string DescribeWorkCounts(const platform::WorkCounts& counts) {
  std::string text =
      std::to_string(counts.files_done) + " of " + std::to_string(counts.files_total) + " files";
  if (counts.bytes_total == 0) return text;
  return text + ", " + FormatBytes(counts.bytes_done) + " of " + FormatBytes(counts.bytes_total);
}

}  // namespace orvane::ui
