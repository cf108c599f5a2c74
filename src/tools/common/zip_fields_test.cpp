// The fields the packer writes and the extractor reads, encoded and decoded both ways.
#include "tools/common/zip_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace orvane::tools {
namespace {

using platform::EntryKind;

// The input seconds, and what ZipSeconds must return for them.
struct TimeCase {
  const char* what;
  std::int64_t seconds;
  std::optional<std::int32_t> stored;  // nothing: does not fit
};

TEST(ZipFieldsTest, ExtendedTimestampKeepsEveryTimeThatFitsAndRefusesTheOthers) {
  // The cases sit at both int32 ends and one second past each, plus times either side of the
  // epoch, so negative values must survive the sign-extending decode.
  const TimeCase cases[] = {
      {"the epoch", 0, 0},
      {"one second before the epoch", -1, -1},
      {"1960-01-01 00:00:00", -315619200, -315619200},
      {"2038-01-19 03:14:07", 2147483647, 2147483647},
      {"2038-01-19 03:14:08", 2147483648, std::nullopt},
      {"1901-12-13 20:45:52", -2147483648LL, -2147483647 - 1},
      {"1901-12-13 20:45:51", -2147483649LL, std::nullopt},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<std::int32_t> stored = ZipSeconds(c.seconds);
    // ASSERT returns from the whole test body, so a mismatch here skips the remaining cases.
    ASSERT_EQ(stored, c.stored) << (c.stored ? "fits" : "does not fit");
    // Times that do not fit have nothing to encode, so only the refusal is checked for them.
    if (!stored) continue;
    auto central = EncodeExtendedTimestamp(*stored);
    EXPECT_EQ(DecodeExtendedTimestamp(central), c.seconds);
    // The local form as Info-ZIP writes it: modification, access and creation times.
    std::vector<std::uint8_t> local = {0x07};
    for (int time = 0; time < 3; ++time) {
      local.insert(local.end(), central.begin() + 1, central.end());
    }
    EXPECT_EQ(DecodeExtendedTimestamp(local), c.seconds);
    // The central form of that field: the same flags, the modification time alone.
    std::vector<std::uint8_t> central_of_local(local.begin(), local.begin() + 5);
    EXPECT_EQ(DecodeExtendedTimestamp(central_of_local), c.seconds);
  }
}

TEST(ZipFieldsTest, ExtendedTimestampWithoutAModificationTimeGivesNothing) {
  // The first two fail the size check. The third is 5 bytes long, but its flags lack bit 0.
  const std::vector<std::uint8_t> fields[] = {
      {},
      {0x01, 0x00, 0x00, 0x00},        // cut short
      {0x02, 0x10, 0x20, 0x30, 0x40},  // an access time only
  };
  for (const auto& field : fields) EXPECT_EQ(DecodeExtendedTimestamp(field), std::nullopt);
}

TEST(ZipFieldsTest, NtfsFieldKeepsEveryTimeFrom1601AndTheNearestOutside) {
  const struct {
    const char* what;
    std::int64_t seconds;
    std::int64_t stored;
  } cases[] = {
      {"1601-01-01 00:00:00", kFirstNtfsSecond, kFirstNtfsSecond},
      {"one second before 1601", kFirstNtfsSecond - 1, kFirstNtfsSecond},
      {"1850-01-01 00:00:01", -3786825599, -3786825599},
      {"2200-05-06 07:08:09", 7268944089, 7268944089},
      {"the last second it holds", kLastNtfsSecond, kLastNtfsSecond},
      {"one second after it", kLastNtfsSecond + 1, kLastNtfsSecond},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The clamped value is encoded, because EncodeNtfsTimes requires a time within the NTFS range.
    ASSERT_EQ(StorableTime(c.seconds), c.stored);
    auto field = EncodeNtfsTimes(c.stored);
    // Only the NTFS span is given, so no fallback to the extended timestamp can hide a failed
    // decode.
    EXPECT_EQ((TimeFields{{}, field}.Decode()), c.stored);
  }
}

TEST(ZipFieldsTest, EntryTimeIsReadFromTheNtfsFieldAsWindowsWritesIt) {
  // Reserved bytes, an attribute of another tag, then attribute 1 with 2000-01-01 00:00:00 UTC
  // and some ticks more as the modification time, and other access and creation times.
  std::vector<std::uint8_t> field = {0, 0, 0, 0, 0x02, 0x00, 0x02, 0x00, 0xaa, 0xbb,
                                     0x01, 0x00, 0x18, 0x00};
  // Only the first of the three times is read, so the tiny access and creation ticks must not
  // affect the result.
  for (std::uint64_t ticks : {0x01bf53eb25801687ULL, 1ULL, 2ULL}) {
    field.resize(field.size() + 8);
    PutLe64(&field[field.size() - 8], ticks);
  }
  auto timestamp = EncodeExtendedTimestamp(12345);
  EXPECT_EQ((TimeFields{timestamp, field}.Decode()), 946684800) << "the NTFS field comes first";
  // With no NTFS field, the extended timestamp's value is returned.
  EXPECT_EQ((TimeFields{timestamp, {}}.Decode()), 12345);
  // Attribute 1 still claims 24 bytes but only 4 remain, so the walk breaks and gives nothing.
  field.resize(field.size() - 20);  // attribute 1 cut short
  EXPECT_EQ((TimeFields{{}, field}.Decode()), std::nullopt);
}

struct AttributesCase {
  EntryKind kind;
  std::uint32_t mode;
  std::uint32_t attributes;  // as Info-ZIP writes them
};

TEST(ZipFieldsTest, UnixTypeAndModeSurviveTheExternalAttributes) {
  // The read-only bit 0x01 appears exactly when owner write 0200 is clear, as in 0444 and 0044.
  // Folders add 0x10, so 0555 gives 0x11.
  const AttributesCase cases[] = {
      {EntryKind::kFile, 0644, 0100644u << 16},
      {EntryKind::kFile, 04755, 0104755u << 16},
      {EntryKind::kFile, 0444, 0100444u << 16 | 0x01},
      {EntryKind::kFile, 0044, 0100044u << 16 | 0x01},
      {EntryKind::kDirectory, 0750, 0040750u << 16 | 0x10},
      {EntryKind::kDirectory, 0555, 0040555u << 16 | 0x11},
      {EntryKind::kSymlink, 0777, 0120777u << 16},
  };
  for (const AttributesCase& c : cases) {
    SCOPED_TRACE(c.attributes);
    EXPECT_EQ(UnixExternalAttributes(c.kind, c.mode), c.attributes);
    UnixEntryType type = ParseUnixExternalAttributes(c.attributes);
    EXPECT_EQ(type.kind, c.kind);
    EXPECT_EQ(type.mode, c.mode);
    EXPECT_FALSE(type.typeless);
  }
}

TEST(ZipFieldsTest, OtherUnixTypesAndModesWithoutATypeAreTold) {
  // A FIFO's type bits are not mapped, so kind is kNone while typeless stays false. Mode bits with
  // no type set typeless instead.
  UnixEntryType fifo = ParseUnixExternalAttributes(0010644u << 16);
  EXPECT_EQ(fifo.kind, EntryKind::kNone);
  EXPECT_FALSE(fifo.typeless);
  UnixEntryType bare = ParseUnixExternalAttributes(0644u << 16);
  EXPECT_EQ(bare.kind, EntryKind::kNone);
  EXPECT_TRUE(bare.typeless);
  EXPECT_EQ(bare.mode, 0644u);
}

TEST(ZipFieldsTest, ModesFromMsDosAttributesKeepAReadOnlyFile) {
  // 0x20 lacks the read-only bit. A folder stays 0755 even with 0x11.
  EXPECT_EQ(DosAttributesMode(false, 0x20), 0644u);  // archive bit only
  EXPECT_EQ(DosAttributesMode(false, 0x21), 0444u);
  EXPECT_EQ(DosAttributesMode(true, 0x10), 0755u);
  EXPECT_EQ(DosAttributesMode(true, 0x11), 0755u);  // a folder Windows shows in a custom way
}

TEST(ZipFieldsTest, OwnFieldRoundTripsAndReadsTheOlderForm) {
  StoredChecksum checksum{0x89abcdef, 0x01234567, 0x1122334455667788};
  // A negative check time checks that the sign survives the round trip through uint64.
  auto field = EncodeOwnField(-315619200, checksum);
  OwnField own = DecodeOwnField(field);
  EXPECT_EQ(own.checked_at, -315619200);
  EXPECT_EQ(own.checksum, checksum);

  // The first 8 bytes read as the older form. The first 12 match neither accepted length, so they
  // give nothing.
  OwnField older = DecodeOwnField(std::span(field).first(8));
  EXPECT_EQ(older.checked_at, -315619200);
  EXPECT_EQ(older.checksum, std::nullopt);
  EXPECT_EQ(DecodeOwnField(std::span(field).first(12)).checked_at, std::nullopt);
}

TEST(ZipFieldsTest, LittleEndianNumbersAreWrittenAndReadLowByteFirst) {
  std::uint8_t bytes[8];
  // The lowest byte of the value must land at the lowest address.
  PutLe64(bytes, 0x0807060504030201);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 8),
            (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(Le16(bytes), 0x0201);
  EXPECT_EQ(Le32(bytes), 0x04030201u);
  EXPECT_EQ(Le64(bytes), 0x0807060504030201u);
  // These values have their high bits set, so reading them back checks that Le16 and Le32 extend
  // no sign. The write at offset 2 checks unaligned access.
  PutLe16(bytes, 0xfffe);
  PutLe32(bytes + 2, 0xfdfcfbfa);
  EXPECT_EQ(Le16(bytes), 0xfffe);
  EXPECT_EQ(Le32(bytes + 2), 0xfdfcfbfau);
}

}  // namespace
}  // namespace orvane::tools
