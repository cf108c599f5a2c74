// How the packer records what a file system entry is inside a zip entry, in the forms Info-ZIP
// reads: Unix type and permission bits in the external attributes, and the modification time in
// the extended-timestamp extra field (0x5455, whole seconds, any time zone). One field of our
// own, read by nobody else, records when the entries' contents were last checked (see
// change_check.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/filesystem.h"
#include "tools/common/zip_format.h"

namespace orvane::tools {

inline constexpr std::uint16_t kCheckedAtFieldId = 0x564f;  // "OV"

// The external attributes of an entry made on Unix: type and permission bits in the high 16
// bits, and the MS-DOS folder bit for a folder.
std::uint32_t UnixExternalAttributes(platform::EntryKind kind, std::uint32_t mode);

struct UnixEntryType {
  platform::EntryKind kind = platform::EntryKind::kNone;  // kNone when not a file, folder, link
  std::uint32_t mode = 0;                                 // 07777
};
UnixEntryType ParseUnixExternalAttributes(std::uint32_t attributes);

// The time as the 32-bit signed seconds the extended timestamp holds; nothing when it does not
// fit (before 1901 or after 2038).
std::optional<std::int32_t> ZipSeconds(std::int64_t seconds);

// The extended-timestamp field holding only the modification time, the same for the local and
// the central header.
std::array<std::uint8_t, 5> EncodeExtendedTimestamp(std::int32_t mtime);

// The modification time from an extended-timestamp field (local or central form), if present.
std::optional<std::int64_t> DecodeExtendedTimestamp(std::span<const std::uint8_t> field);

std::array<std::uint8_t, 8> EncodeCheckedAt(std::int64_t seconds);
std::optional<std::int64_t> DecodeCheckedAt(std::span<const std::uint8_t> field);

}  // namespace orvane::tools
