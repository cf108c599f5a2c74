// Numbers of the zip format that the packer writes and the extractor reads: how an entry made on
// Unix carries its type in the external attributes, and the extended-timestamp extra field that
// carries its modification time in whole seconds, as Info-ZIP writes and reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::tools {

// The records of the archive's layout: their signatures and fixed sizes.
inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr std::uint32_t kCentralRecordSignature = 0x02014b50;
inline constexpr std::uint32_t kEndSignature = 0x06054b50;
inline constexpr std::uint32_t kEnd64Signature = 0x06064b50;
inline constexpr std::uint32_t kEnd64LocatorSignature = 0x07064b50;
inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralRecordSize = 46;
inline constexpr std::size_t kEndSize = 22;
inline constexpr std::size_t kEnd64Size = 56;
inline constexpr std::size_t kEnd64LocatorSize = 20;
inline constexpr std::uint64_t kMaxCommentSize = 0xffff;
inline constexpr std::uint16_t kZip64FieldId = 0x0001;

// An entry's name for a message: in double quotes, with '"' and '\\' escaped and control
// characters written as "\\xNN".
std::string QuotedEntryName(std::string_view name);

inline constexpr std::uint16_t kExtendedTimestampFieldId = 0x5455;

// Unix file type bits, stored above the permission bits in the high 16 bits of the external
// attributes, whatever the host system uses.
inline constexpr std::uint32_t kUnixTypeMask = 0170000;
inline constexpr std::uint32_t kUnixTypeFile = 0100000;
inline constexpr std::uint32_t kUnixTypeDirectory = 0040000;
inline constexpr std::uint32_t kUnixTypeSymlink = 0120000;

// The MS-DOS attribute bit of a folder, in the low bits of the external attributes.
inline constexpr std::uint32_t kDosDirectoryBit = 0x10;

}  // namespace orvane::tools
