// Numbers of the zip format that the packer writes and the extractor reads: how an entry made on
// Unix carries its type in the external attributes, and the extended-timestamp extra field that
// carries its modification time in whole seconds, as Info-ZIP writes and reads them.
#pragma once

#include <cstdint>

namespace orvane::tools {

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
