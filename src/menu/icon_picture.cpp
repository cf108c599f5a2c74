/*
 * Checks that a picture file is usable as a menu icon and reads its pixel width where the format
 * gives one. The extension picks the format. Then only the first 4096 bytes are read to test the
 * signature or marker. PNG width comes from the IHDR chunk and XPM width from its first string,
 * while SVG and ICO get no size read.
 */
#include "menu/icon_picture.h"

#include <cstdint>

#include "platform/readable_file.h"

namespace orvane {
namespace {

// Enough for any of the headers read here, and for an SVG's XML prologue and comments.
constexpr std::uint64_t kHeaderBytes = 4096;
// compare stops at the terminating NUL, so exactly these 8 bytes are matched.
constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";

// Reads four bytes starting at `at`, most significant first; bytes 00 00 01 00 give 256. The
// caller must ensure those bytes exist.
std::uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::string Extension(const std::string& file) {
  std::size_t dot = file.find_last_of('.');
  std::size_t separator = file.find_last_of("/\\");
  // A dot before the last separator belongs to a directory, so "a.d/icon" gives "", as does a name
  // with no dot.
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return "";
  std::string extension = file.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extension;
}

// The width from the first string of an XPM ("WIDTH HEIGHT COLOURS CHARS_PER_PIXEL").
int XpmWidth(const std::string& header) {
  std::size_t quote = header.find('"');
  if (quote == std::string::npos) return 0;
  int width = 0;
  // Digits must follow the first quote directly: "48 48 16 1" gives 48, while a leading space
  // gives 0 and a rejection.
  for (std::size_t i = quote + 1; i < header.size() && header[i] >= '0' && header[i] <= '9'; ++i) {
    width = width * 10 + (header[i] - '0');
    // Widths over 100000 are rejected, which also keeps the int from overflowing.
    if (width > 100000) return 0;
  }
  return width;
}

}  // namespace

Status RecognizeIconPicture(const std::string& file, platform::MenuIcon* icon) {
  const std::string extension = Extension(file);
  if (extension != "png" && extension != "svg" && extension != "xpm" && extension != "ico") {
    return Status::Error(file, "is no PNG, SVG or XPM picture (by its name)");
  }
  std::string header;
  if (Status status = platform::ReadFileStart(file, kHeaderBytes, &header); !status.ok()) {
    return status;
  }
  platform::MenuIcon found{.file = file, .extension = extension};
  if (extension == "png") {
    // The signature, then the IHDR chunk: length, type, width, height.
    if (header.compare(0, 8, kPngSignature) != 0 || header.size() < 24 ||
        header.compare(12, 4, "IHDR") != 0) {
      return Status::Error(file, "is not a PNG image");
    }
    // Masked to 31 bits so the width stays non-negative as an int.
    found.size = static_cast<int>(BigEndian32(header, 16) & 0x7fffffff);
  } else if (extension == "svg") {
    if (header.find("<svg") == std::string::npos) return Status::Error(file, "is not an SVG image");
  } else if (extension == "xpm") {
    found.size = header.starts_with("/* XPM */") ? XpmWidth(header) : 0;
    if (found.size == 0) return Status::Error(file, "is not an XPM image");
  } else if (header.size() < 6 || header.compare(0, 4, std::string("\0\0\1\0", 4)) != 0) {
    return Status::Error(file, "is not an icon file");
  }
  *icon = found;
  return Status();
}

}  // namespace orvane
