// Zip archives written byte by byte for tests, so that a test archive holds exactly the trick
// or the damage it is about: any name, any file type and mode, a wrong CRC or size, entries whose
// bytes overlap. Data is stored uncompressed; each entry carries an extended timestamp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::testing {

struct FixtureEntry {
  std::string name;
  std::string data;
  std::uint32_t unix_mode = 0100644;  // file type and permission bits
  std::int64_t mtime = 1600000000;
  std::optional<std::uint32_t> recorded_crc;   // recorded instead of the data's own CRC
  std::optional<std::uint32_t> recorded_size;  // recorded instead of the data's length
  bool covers_next = false;  // its data runs on over the next entry's local header and data
};

FixtureEntry FixtureFile(std::string name, std::string data, std::uint32_t mode = 0644);
FixtureEntry FixtureFolder(std::string name, std::uint32_t mode = 0755);  // name ends in '/'
FixtureEntry FixtureSymlink(std::string name, std::string target);

// The archive's bytes. With `zip64`, sizes and offsets are given in Zip64 extra fields and the
// directory is found through the Zip64 end records, as writers do for large archives.
std::string MakeZip(const std::vector<FixtureEntry>& entries, bool zip64 = false);

}  // namespace orvane::testing
