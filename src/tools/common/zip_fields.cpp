/*
 * Converts the numbers, attribute bits and time and checksum extra fields of zip entries to bytes
 * and back. The wider number helpers are built on the 16-bit ones, low byte first. The time
 * decoders return nothing on short or unflagged fields. While an entry's extra fields are walked,
 * TimeFields keeps the two time fields, then prefers the NTFS time over the extended timestamp.
 * The own field pairs a check time with a checksum of the stored data.
 */
#include "tools/common/zip_fields.h"

#include <algorithm>
#include <limits>

namespace orvane::tools {

// p[0] is the low byte, and p[1] is promoted to int before the shift, so its bits are not lost
// before the cast.
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(Le16(p)) | static_cast<std::uint32_t>(Le16(p + 2)) << 16;
}

// Each width joins two halves of the next smaller width, the lower address giving the low half:
// bytes 01 02 … 08 read as 0x0807060504030201.
std::uint64_t Le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(Le32(p)) | static_cast<std::uint64_t>(Le32(p + 4)) << 32;
}

void PutLe16(std::uint8_t* p, std::uint16_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLe32(std::uint8_t* p, std::uint32_t value) {
  PutLe16(p, static_cast<std::uint16_t>(value));
  PutLe16(p + 2, static_cast<std::uint16_t>(value >> 16));
}

void PutLe64(std::uint8_t* p, std::uint64_t value) {
  PutLe32(p, static_cast<std::uint32_t>(value));
  PutLe32(p + 4, static_cast<std::uint32_t>(value >> 32));
}

std::uint32_t UnixExternalAttributes(platform::EntryKind kind, std::uint32_t mode) {
  std::uint32_t type = kind == platform::EntryKind::kDirectory ? kUnixTypeDirectory
                       : kind == platform::EntryKind::kSymlink ? kUnixTypeSymlink
                                                               : kUnixTypeFile;
  // Type and the low 12 mode bits go to the high 16 bits. For example, a file of mode 0444 gives
  // 0100444 << 16 with 0x01 added, because the owner write bit 0200 is clear.
  return ((type | (mode & 07777)) << 16) | ((mode & 0200) == 0 ? kDosReadOnlyBit : 0) |
         (kind == platform::EntryKind::kDirectory ? kDosDirectoryBit : 0);
}

std::uint32_t DosAttributesMode(bool folder, std::uint32_t attributes) {
  // A folder's attributes are not looked at, so its read-only bit never narrows the mode.
  if (folder) return 0755;
  return (attributes & kDosReadOnlyBit) != 0 ? 0444 : 0644;
}

UnixEntryType ParseUnixExternalAttributes(std::uint32_t attributes) {
  std::uint32_t unix_mode = attributes >> 16;
  UnixEntryType type;
  type.mode = unix_mode & 07777;
  // Zero type bits set typeless. A type not listed, such as a FIFO, leaves kind at kNone with
  // typeless false, so callers can tell the two apart.
  switch (unix_mode & kUnixTypeMask) {
    case 0:
      type.typeless = true;
      break;
    case kUnixTypeFile:
      type.kind = platform::EntryKind::kFile;
      break;
    case kUnixTypeDirectory:
      type.kind = platform::EntryKind::kDirectory;
      break;
    case kUnixTypeSymlink:
      type.kind = platform::EntryKind::kSymlink;
      break;
    default:
      break;
  }
  return type;
}

std::optional<std::int32_t> ZipSeconds(std::int64_t seconds) {
  // The range is checked before narrowing, so 2147483648 gives nothing instead of wrapping to a
  // negative time.
  if (seconds < std::numeric_limits<std::int32_t>::min() ||
      seconds > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(seconds);
}

std::array<std::uint8_t, 5> EncodeExtendedTimestamp(std::int32_t mtime) {
  std::array<std::uint8_t, 5> field;
  field[0] = 0x01;  // flags: the modification time follows
  PutLe32(&field[1], static_cast<std::uint32_t>(mtime));
  return field;
}

std::optional<std::int64_t> DecodeExtendedTimestamp(std::span<const std::uint8_t> field) {
  // Bit 0 of the flags says the modification time comes first. Any access or creation times after
  // byte 5 are never read, so the local and central forms decode alike.
  if (field.size() < 5 || (field[0] & 0x01) == 0) return std::nullopt;
  // The cast through int32 sign-extends, so stored bytes ff ff ff ff come back as -1, not
  // 4294967295.
  return static_cast<std::int32_t>(Le32(&field[1]));
}

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::uint16_t kNtfsTimesTag = 0x0001;
constexpr std::uint16_t kNtfsTimesSize = 24;

}  // namespace

std::array<std::uint8_t, kNtfsFieldSize> EncodeNtfsTimes(std::int64_t mtime) {
  std::array<std::uint8_t, kNtfsFieldSize> field{};  // 4 reserved bytes of 0 first
  PutLe16(&field[4], kNtfsTimesTag);
  PutLe16(&field[6], kNtfsTimesSize);
  // The precondition keeps this product within int64. Whole seconds are scaled to 100-ns ticks, so
  // kFirstNtfsSecond gives 0 ticks.
  auto ticks = static_cast<std::uint64_t>((mtime - kFirstNtfsSecond) * kTicksPerSecond);
  for (std::size_t time = 0; time < 3; ++time) PutLe64(&field[8 + 8 * time], ticks);
  return field;
}

std::optional<std::int64_t> DecodeNtfsTimes(std::span<const std::uint8_t> field) {
  // Attributes follow the reserved bytes, each a tag and a size before its data.
  std::size_t at = 4;
  // The walk stops at an attribute whose header or data runs past the field. Attributes with
  // another tag are skipped by their size.
  while (at + 4 <= field.size()) {
    std::uint16_t tag = Le16(&field[at]);
    std::size_t size = Le16(&field[at + 2]);
    at += 4;
    if (at + size > field.size()) break;
    if (tag == kNtfsTimesTag && size >= 8) {
      std::uint64_t ticks = Le64(&field[at]);
      // Ticks above the int64 maximum are refused, since the cast would make them negative.
      if (ticks > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) break;
      // The division drops sub-second ticks, so 2000-01-01 plus a few ticks still gives 946684800.
      return static_cast<std::int64_t>(ticks) / kTicksPerSecond + kFirstNtfsSecond;
    }
    at += size;
  }
  return std::nullopt;
}

void TimeFields::Take(std::uint16_t id, std::span<const std::uint8_t> field) {
  // A later field with the same id replaces the earlier span. The spans point into the caller's
  // buffer, which must outlive this object.
  if (id == kExtendedTimestampFieldId) extended_timestamp = field;
  if (id == kNtfsFieldId) ntfs = field;
}

std::optional<std::int64_t> TimeFields::Decode() const {
  // The extended timestamp is used only when the NTFS field is absent, cut short or lacks
  // attribute 1.
  if (std::optional<std::int64_t> mtime = DecodeNtfsTimes(ntfs)) return mtime;
  return DecodeExtendedTimestamp(extended_timestamp);
}

std::int64_t StorableTime(std::int64_t seconds) {
  // Times outside the NTFS range are pinned to its nearest end: kFirstNtfsSecond - 1 is stored as
  // kFirstNtfsSecond.
  return std::clamp(seconds, kFirstNtfsSecond, kLastNtfsSecond);
}

std::array<std::uint8_t, kOwnFieldSize> EncodeOwnField(std::int64_t checked_at,
                                                       const StoredChecksum& checksum) {
  std::array<std::uint8_t, kOwnFieldSize> bytes;
  PutLe64(&bytes[0], static_cast<std::uint64_t>(checked_at));
  PutLe32(&bytes[8], checksum.stored_crc);
  PutLe32(&bytes[12], checksum.crc);
  PutLe64(&bytes[16], checksum.compressed_size);
  return bytes;
}

OwnField DecodeOwnField(std::span<const std::uint8_t> field) {
  OwnField own;
  // Only length 8 and lengths of 24 or more are read. Lengths 0–7 and 9–23 leave both members
  // empty.
  if (field.size() != 8 && field.size() < kOwnFieldSize) return own;
  own.checked_at = static_cast<std::int64_t>(Le64(&field[0]));
  // The 8-byte form leaves checksum empty. A longer field is read by its first 24 bytes only.
  if (field.size() >= kOwnFieldSize) {
    own.checksum = StoredChecksum{Le32(&field[8]), Le32(&field[12]), Le64(&field[16])};
  }
  return own;
}

}  // namespace orvane::tools
