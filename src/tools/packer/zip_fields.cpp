/*
 * Converts entry kinds, permissions and times to and from the bytes of zip fields: Unix external
 * attributes, the extended-timestamp extra field, and the packer's own field holding a check time
 * and a stored checksum. Every multi-byte value is little-endian: the encoders shift bytes out low
 * first, and the decoders go through ReadLittleEndian.
 */
#include "tools/packer/zip_fields.h"

#include <limits>

namespace orvane::tools {
namespace {

std::uint64_t ReadLittleEndian(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  // Walks from the last byte to the first, so the first byte ends up lowest: {0x34, 0x12} gives
  // 0x1234, and an empty span gives 0.
  for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

std::uint32_t UnixExternalAttributes(platform::EntryKind kind, std::uint32_t mode) {
  std::uint32_t type = kind == platform::EntryKind::kDirectory ? kUnixTypeDirectory
                       : kind == platform::EntryKind::kSymlink ? kUnixTypeSymlink
                                                               : kUnixTypeFile;
  // For example, a regular file with mode 0644 gives (kUnixTypeFile | 0644) << 16, and a folder
  // also has the DOS folder bit ORed in after the shift.
  return ((type | (mode & 07777)) << 16) |
         (kind == platform::EntryKind::kDirectory ? kDosDirectoryBit : 0);
}

UnixEntryType ParseUnixExternalAttributes(std::uint32_t attributes) {
  std::uint32_t unix_mode = attributes >> 16;
  UnixEntryType type;
  type.mode = unix_mode & 07777;
  switch (unix_mode & kUnixTypeMask) {
    case kUnixTypeFile:
      type.kind = platform::EntryKind::kFile;
      break;
    case kUnixTypeDirectory:
      type.kind = platform::EntryKind::kDirectory;
      break;
    case kUnixTypeSymlink:
      type.kind = platform::EntryKind::kSymlink;
      break;
    // Other type bits, a device's for example, leave kind at kNone while the permission bits are
    // still kept.
    default:
      break;
  }
  return type;
}

std::optional<std::int32_t> ZipSeconds(std::int64_t seconds) {
  if (seconds < std::numeric_limits<std::int32_t>::min() ||
      seconds > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(seconds);
}

std::array<std::uint8_t, 5> EncodeExtendedTimestamp(std::int32_t mtime) {
  // Cast to unsigned so the shifts carry the two's-complement bits of a negative time, which the
  // decoder turns back into the same int32.
  auto value = static_cast<std::uint32_t>(mtime);
  return {0x01,  // flags: the modification time follows
          static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::optional<std::int64_t> DecodeExtendedTimestamp(std::span<const std::uint8_t> field) {
  if (field.size() < 5 || (field[0] & 0x01) == 0) return std::nullopt;
  // Casting through int32 restores the sign, so bytes ff ff ff ff decode as -1; bytes after the
  // fifth are ignored.
  return static_cast<std::int32_t>(ReadLittleEndian(field.subspan(1, 4)));
}

std::array<std::uint8_t, kOwnFieldSize> EncodeOwnField(std::int64_t checked_at,
                                                       const StoredChecksum& checksum) {
  std::array<std::uint8_t, kOwnFieldSize> bytes;
  auto put = [&](std::size_t at, std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i, value >>= 8)
      bytes[at + i] = static_cast<std::uint8_t>(value);
  };
  put(0, static_cast<std::uint64_t>(checked_at), 8);
  put(8, checksum.stored_crc, 4);
  put(12, checksum.crc, 4);
  put(16, checksum.compressed_size, 8);
  return bytes;
}

OwnField DecodeOwnField(std::span<const std::uint8_t> field) {
  OwnField own;
  // Accepts an 8-byte field holding only the time, or one of at least kOwnFieldSize bytes that
  // also carries the checksum; any other size gives a default OwnField.
  if (field.size() != 8 && field.size() < kOwnFieldSize) return own;
  own.checked_at = static_cast<std::int64_t>(ReadLittleEndian(field.subspan(0, 8)));
  if (field.size() >= kOwnFieldSize) {
    own.checksum =
        StoredChecksum{static_cast<std::uint32_t>(ReadLittleEndian(field.subspan(8, 4))),
                       static_cast<std::uint32_t>(ReadLittleEndian(field.subspan(12, 4))),
                       ReadLittleEndian(field.subspan(16, 8))};
  }
  return own;
}

}  // namespace orvane::tools
