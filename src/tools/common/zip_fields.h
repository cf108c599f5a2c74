// The fields of a zip entry that the packer writes and the extractor reads, decoded in one place:
// the little-endian numbers every record is made of, the Unix type and permission bits in the
// external attributes, the modification time in the extended-timestamp extra field (0x5455,
// whole seconds, any time zone), as Info-ZIP writes and reads them, and one field of our own,
// read by nobody else, that records when the entry's contents were last checked (see the
// packer's change_check.h) and a checksum of the entry's data as stored (see copy_check.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/filesystem.h"

namespace orvane::tools {

// Little-endian numbers at `p`.
std::uint16_t Le16(const std::uint8_t* p);
std::uint32_t Le32(const std::uint8_t* p);
std::uint64_t Le64(const std::uint8_t* p);
void PutLe16(std::uint8_t* p, std::uint16_t value);
void PutLe32(std::uint8_t* p, std::uint32_t value);
void PutLe64(std::uint8_t* p, std::uint64_t value);

// Unix file type bits, stored above the permission bits in the high 16 bits of the external
// attributes, whatever the host system uses.
inline constexpr std::uint32_t kUnixTypeMask = 0170000;
inline constexpr std::uint32_t kUnixTypeFile = 0100000;
inline constexpr std::uint32_t kUnixTypeDirectory = 0040000;
inline constexpr std::uint32_t kUnixTypeSymlink = 0120000;

// The MS-DOS attribute bits in the low byte of the external attributes, which Windows tools
// read whatever system made the archive: read-only, and folder.
inline constexpr std::uint32_t kDosReadOnlyBit = 0x01;
inline constexpr std::uint32_t kDosDirectoryBit = 0x10;

// The external attributes of an entry, as Info-ZIP's zip writes them on Unix: type and
// permission bits in the high 16 bits, the MS-DOS read-only bit when the owner may not write,
// and the MS-DOS folder bit for a folder. zip.exe writes the same on Windows, where the mode
// says what the read-only attribute says.
std::uint32_t UnixExternalAttributes(platform::EntryKind kind, std::uint32_t mode);

// The permission bits of an entry made on a system without Unix modes (MS-DOS, Windows), from
// its MS-DOS attributes: 0755 for a folder, 0644 for a file, 0444 for a read-only file. A
// folder's read-only bit is not taken: Windows sets it to mark folders it shows in a custom way,
// and it does not keep anyone from writing into the folder there.
std::uint32_t DosAttributesMode(bool folder, std::uint32_t attributes);

struct UnixEntryType {
  platform::EntryKind kind = platform::EntryKind::kNone;  // kNone when not a file, folder, link
  std::uint32_t mode = 0;                                 // 07777
  bool typeless = false;  // no type bits at all: only permission bits, or no Unix mode
};
UnixEntryType ParseUnixExternalAttributes(std::uint32_t attributes);

inline constexpr std::uint16_t kExtendedTimestampFieldId = 0x5455;

// The time as the signed 32-bit seconds the extended timestamp holds; nothing when it does not
// fit (before 1901-12-13 20:45:52 or after 2038-01-19 03:14:07).
std::optional<std::int32_t> ZipSeconds(std::int64_t seconds);

// The extended-timestamp field holding only the modification time. It is the same in the local
// and the central header: the local form may add the access and creation times after it, the
// central form never does.
std::array<std::uint8_t, 5> EncodeExtendedTimestamp(std::int32_t mtime);

// The modification time from an extended-timestamp field of either form, if it holds one: signed,
// so that the times before 1970 come back as written.
std::optional<std::int64_t> DecodeExtendedTimestamp(std::span<const std::uint8_t> field);

// The NTFS field, as Windows tools write it: after 4 reserved bytes, attribute 1 (24 bytes) with
// the modification, access and creation times in 100-nanosecond ticks since 1601-01-01 UTC. It
// holds the years 1601 to 30828, where the extended timestamp holds 1901 to 2038 only: the
// packer writes it, with whole seconds and the three times alike, for the times outside those.
inline constexpr std::uint16_t kNtfsFieldId = 0x000a;
inline constexpr std::size_t kNtfsFieldSize = 32;
inline constexpr std::int64_t kFirstNtfsSecond = -11644473600;  // 1601-01-01 00:00:00
inline constexpr std::int64_t kLastNtfsSecond = 910692730085;   // the last whose ticks fit

// The NTFS field for `mtime`, which must lie within kFirstNtfsSecond and kLastNtfsSecond.
std::array<std::uint8_t, kNtfsFieldSize> EncodeNtfsTimes(std::int64_t mtime);

// The modification time, in whole seconds, from an NTFS field that holds attribute 1.
std::optional<std::int64_t> DecodeNtfsTimes(std::span<const std::uint8_t> field);

// The fields of an entry that hold its modification time, each empty when the entry has none.
struct TimeFields {
  std::span<const std::uint8_t> extended_timestamp;
  std::span<const std::uint8_t> ntfs;

  // Keeps the data of the extra field `id` when it is one of them.
  void Take(std::uint16_t id, std::span<const std::uint8_t> field);

  // The modification time they hold, both tools reading it alike: the NTFS field's when it
  // holds one, else the extended timestamp's.
  std::optional<std::int64_t> Decode() const;
};

// The modification time that the packer stores for `seconds`: the same, or for a time before
// 1601 or after 30828 (which some file systems hold), the nearest one the archive holds.
std::int64_t StorableTime(std::int64_t seconds);

// Our field, in the central directory only, little-endian, in one of two forms:
//   8 bytes (written by zip.exe until the checksum came):  checked_at
//   24 bytes:  checked_at, stored_crc, crc, compressed_size
// - checked_at (int64): when the packer last saw the contents, in seconds since the epoch;
// - stored_crc (uint32): the CRC-32 of the entry's data as stored (compressed, as copied), which
//   shows damage without inflating;
// - crc (uint32) and compressed_size (uint64): the entry's own CRC and compressed size when the
//   checksum was taken. A program that replaced the entry's data but kept unknown fields leaves
//   values that differ from the entry's: such a checksum is not used.
// A longer field is read by its first 24 bytes, so that later versions can add to it.
inline constexpr std::uint16_t kCheckedAtFieldId = 0x564f;  // "OV"
inline constexpr std::size_t kOwnFieldSize = 24;

// A checksum of an entry's data as stored, with what identifies the data it was taken of.
struct StoredChecksum {
  std::uint32_t stored_crc = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;

  bool operator==(const StoredChecksum&) const = default;
};

struct OwnField {
  std::optional<std::int64_t> checked_at;
  std::optional<StoredChecksum> checksum;  // nothing in the 8-byte form
};

std::array<std::uint8_t, kOwnFieldSize> EncodeOwnField(std::int64_t checked_at,
                                                       const StoredChecksum& checksum);
// Reads either form; a field of another length gives nothing.
OwnField DecodeOwnField(std::span<const std::uint8_t> field);

}  // namespace orvane::tools
