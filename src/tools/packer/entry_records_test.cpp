// The records zip.exe writes, read back by the reader both tools use: sizes, offsets and counts on
// both sides of the Zip64 limits come back as written, in an archive laid out sparsely in memory
// (the bytes between the records read as zeros), so that no test writes gigabytes.
#include "tools/packer/entry_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "tools/common/zip_records.h"

namespace orvane::tools {
namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

struct Case {
  const char* what;
  std::uint64_t size;
  std::uint64_t compressed_size;
  std::uint64_t local_header_offset;
  std::uint64_t directory_offset;  // where the central directory begins
  std::uint64_t count;             // of records written, all alike but for their names
  bool zip64_end;                  // whether the Zip64 end records must be there
};

const Case kCases[] = {
    {"plain", 10, 8, 0, 100, 1, false},
    {"the largest plain values", kMaxPlainValue, kMaxPlainValue, kMaxPlainValue, kMaxPlainValue, 1,
     false},
    {"sizes at the saturation mark", 0xffffffff, 0xffffffff, 0, 5 * kGiB, 1, true},
    {"an entry of 5 GiB", 5 * kGiB, 4 * kGiB + 7, 0, 4 * kGiB + 100, 1, true},
    {"an entry beyond 4 GiB of others", 10, 8, 6 * kGiB, 6 * kGiB + 100, 1, true},
    {"the directory alone beyond 4 GiB", 10, 8, 0, 5 * kGiB, 3, true},
    {"65,535 entries", 1, 1, 0, 100, 0xffff, true},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

EntryDescription Entry(const Case& c, std::string_view name) {
  return {.name = name,
          .kind = platform::EntryKind::kFile,
          .mode = 0644,
          .mtime = 1'600'000'000,
          .method = 8,
          .crc = 0xdeadbeef,
          .compressed_size = c.compressed_size,
          .size = c.size,
          .local_header_offset = c.local_header_offset};
}

class EntryRecordsTest : public testing::TestWithParam<Case> {};

TEST_P(EntryRecordsTest, CentralRecordsAndEndRecordsReadBackAsWritten) {
  const Case& c = GetParam();
  std::vector<std::string> names;
  std::vector<std::uint8_t> tail;  // the directory and the end records
  for (std::uint64_t i = 0; i < c.count; ++i) {
    names.push_back("entry" + std::to_string(i));
    AppendCentralRecord(Entry(c, names.back()), &tail);
  }
  std::uint64_t end_at = c.directory_offset + tail.size();
  AppendEndRecords(c.count, c.directory_offset, tail.size(), end_at, "", &tail);
  std::uint64_t file_size = c.directory_offset + tail.size();
  auto read = [&](std::uint64_t offset, void* data, std::size_t size) {
    auto* out = static_cast<std::uint8_t*>(data);
    std::memset(out, 0, size);
    for (std::size_t i = 0; i < size; ++i) {
      if (offset + i >= c.directory_offset) out[i] = tail[offset + i - c.directory_offset];
    }
    return Status();
  };

  DirectoryLocation location;
  Status status = FindDirectory("sparse.zip", file_size, read, &location);
  ASSERT_TRUE(status.ok()) << c.what << ": " << status.message();
  EXPECT_EQ(location.offset, c.directory_offset);
  EXPECT_EQ(location.end64_offset != 0, c.zip64_end);
  std::uint64_t count = 0;
  status = ForEachCentralRecord("sparse.zip", read, location,
                                [&](const CentralRecord& record, std::span<const std::uint8_t>) {
                                  EXPECT_EQ(record.name, names[count]);
                                  EXPECT_EQ(record.size, c.size);
                                  EXPECT_EQ(record.compressed_size, c.compressed_size);
                                  EXPECT_EQ(record.local_header_offset, c.local_header_offset);
                                  EXPECT_EQ(record.crc, 0xdeadbeef);
                                  EXPECT_EQ(record.mtime, 1'600'000'000);
                                  ++count;
                                  return Status();
                                });
  ASSERT_TRUE(status.ok()) << c.what << ": " << status.message();
  EXPECT_EQ(count, c.count);
}

// A local header is written before its entry's sizes are known and again after: with room for
// Zip64 sizes kept, both encodings have the same length, and the sizes read back.
TEST_P(EntryRecordsTest, LocalHeaderReadsBackAndKeepsItsLengthWhenItsSizesAreFilledIn) {
  const Case& c = GetParam();
  EntryDescription entry = Entry(c, "name");
  entry.local_zip64 = LocalZip64Needed(c.size);
  EntryDescription before = entry;
  before.size = before.compressed_size = before.crc = 0;
  std::vector<std::uint8_t> first;
  std::vector<std::uint8_t> header;
  AppendLocalHeader(before, &first);
  AppendLocalHeader(entry, &header);
  ASSERT_EQ(first.size(), header.size()) << c.what;
  ASSERT_EQ(LocalHeaderLength(header.data()), header.size());
  std::string_view name;
  std::optional<LocalHeader> local = ParseLocalHeader(header.data(), header.size(), 0, &name);
  ASSERT_TRUE(local.has_value()) << c.what;
  EXPECT_EQ(name, "name");
  EXPECT_EQ(local->size, c.size);
  EXPECT_EQ(local->compressed_size, c.compressed_size);
  EXPECT_EQ(local->crc, 0xdeadbeef);
}

INSTANTIATE_TEST_SUITE_P(Cases, EntryRecordsTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (char ch : std::string_view(info.param.what)) {
                             if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                           }
                           return name;
                         });

}  // namespace
}  // namespace orvane::tools
