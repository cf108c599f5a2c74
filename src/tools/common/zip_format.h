// The layout of a zip archive that the packer writes and the extractor reads: its records'
// signatures and fixed sizes, and how an entry's name is quoted in a message. The fields inside
// the records are decoded in zip_fields.h.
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

// Compression methods and general-purpose flags that the tools look at.
inline constexpr std::uint16_t kMethodStore = 0;
inline constexpr std::uint16_t kMethodDeflate = 8;
inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;  // CRC and sizes follow the data

// An entry's name for a message: in double quotes, with '"' and '\\' escaped and control
// characters written as "\\xNN".
std::string QuotedEntryName(std::string_view name);

}  // namespace orvane::tools
