#include "tools/packer/entry_records.h"

#include <algorithm>

#include "platform/time_zone.h"
#include "tools/common/zip_format.h"

namespace orvane::tools {
namespace {

using platform::EntryKind;

constexpr std::uint16_t kVersionNeeded = 20;
constexpr std::uint16_t kVersionMadeBy = (3 << 8) | 63;  // Unix
constexpr std::uint16_t kVersionNeededZip64 = 45;
constexpr std::uint16_t kFlagUtf8 = 0x0800;
constexpr std::uint32_t kSaturated = 0xffffffff;

// A value as a plain 32-bit field holds it: itself, or saturated when a Zip64 field holds it.
std::uint32_t Plain(std::uint64_t value) {
  return value > kMaxPlainValue ? kSaturated : static_cast<std::uint32_t>(value);
}

// The MS-DOS time and date (in that order) of the local time of `seconds`, which hold the years
// 1980 to 2107 only: a time outside gets the nearest one they hold, as in a whole rewrite.
std::pair<std::uint16_t, std::uint16_t> DosTimeAndDate(std::int64_t seconds) {
  constexpr std::int64_t kFirst = 315619200;  // 1980-01-02 00:00:00
  constexpr std::int64_t kLast = 4354646400;  // 2107-12-30 00:00:00
  platform::LocalTime local = platform::ToLocalTime(std::clamp(seconds, kFirst, kLast));
  auto time = static_cast<std::uint16_t>(local.hour << 11 | local.minute << 5 | local.second / 2);
  auto date = static_cast<std::uint16_t>((local.year - 1980) << 9 | local.month << 5 | local.day);
  return {time, date};
}

// Whether the name is marked as UTF-8: when it holds bytes beyond ASCII and they are UTF-8 (as
// libzip guesses), not when it is plain ASCII or in another encoding.
bool MarkedUtf8(std::string_view name) {
  bool beyond_ascii = false;
  for (std::size_t i = 0; i < name.size();) {
    auto c = static_cast<unsigned char>(name[i]);
    std::size_t follow = c < 0x80             ? 0
                         : (c & 0xe0) == 0xc0 ? 1
                         : (c & 0xf0) == 0xe0 ? 2
                         : (c & 0xf8) == 0xf0 ? 3
                                              : 4;
    if (follow == 4 || (follow == 1 && c < 0xc2) || name.size() - i <= follow) return false;
    for (std::size_t k = 1; k <= follow; ++k) {
      if ((static_cast<unsigned char>(name[i + k]) & 0xc0) != 0x80) return false;
    }
    beyond_ascii = beyond_ascii || follow > 0;
    i += follow + 1;
  }
  return beyond_ascii;
}

void Put16(std::vector<std::uint8_t>* out, std::uint16_t value) {
  std::uint8_t bytes[2];
  PutLe16(bytes, value);
  out->insert(out->end(), bytes, bytes + 2);
}

void Put32(std::vector<std::uint8_t>* out, std::uint32_t value) {
  std::uint8_t bytes[4];
  PutLe32(bytes, value);
  out->insert(out->end(), bytes, bytes + 4);
}

void Put64(std::vector<std::uint8_t>* out, std::uint64_t value) {
  std::uint8_t bytes[8];
  PutLe64(bytes, value);
  out->insert(out->end(), bytes, bytes + 8);
}

// The Zip64 field with `values`, in the order the records keep them: size, compressed size,
// local header offset, each only where the plain field is saturated.
void PutZip64Field(std::vector<std::uint8_t>* out, std::span<const std::uint64_t> values) {
  Put16(out, kZip64FieldId);
  Put16(out, static_cast<std::uint16_t>(8 * values.size()));
  for (std::uint64_t value : values) Put64(out, value);
}

void PutField(std::vector<std::uint8_t>* out, std::uint16_t id,
              std::span<const std::uint8_t> data) {
  Put16(out, id);
  Put16(out, static_cast<std::uint16_t>(data.size()));
  out->insert(out->end(), data.begin(), data.end());
}

// The field that holds the time, alike in both headers: the extended timestamp where it holds
// the time, the NTFS field for the others.
std::vector<std::uint8_t> TimeField(std::int64_t mtime) {
  std::vector<std::uint8_t> field;
  if (std::optional<std::int32_t> seconds = ZipSeconds(mtime)) {
    PutField(&field, kExtendedTimestampFieldId, EncodeExtendedTimestamp(*seconds));
  } else {
    PutField(&field, kNtfsFieldId, EncodeNtfsTimes(mtime));
  }
  return field;
}

// The fixed fields that both headers share, from "version needed" to the name's length.
// The sizes saturated (0xffffffff) stand for the values in the Zip64 field.
void PutSharedFields(const EntryDescription& entry, bool zip64, bool saturate_sizes,
                     std::vector<std::uint8_t>* out) {
  Put16(out, zip64 ? kVersionNeededZip64 : kVersionNeeded);
  Put16(out, MarkedUtf8(entry.name) ? kFlagUtf8 : 0);
  Put16(out, entry.method);
  auto [time, date] = DosTimeAndDate(entry.mtime);
  Put16(out, time);
  Put16(out, date);
  Put32(out, entry.crc);
  Put32(out, saturate_sizes ? kSaturated : Plain(entry.compressed_size));
  Put32(out, saturate_sizes ? kSaturated : Plain(entry.size));
  Put16(out, static_cast<std::uint16_t>(entry.name.size()));
}

void PutName(std::string_view name, std::vector<std::uint8_t>* out) {
  out->insert(out->end(), name.begin(), name.end());
}

}  // namespace

bool LocalZip64Needed(std::uint64_t size) { return size > kMaxPlainValue - kMaxPlainValue / 64; }

void AppendLocalHeader(const EntryDescription& entry, std::vector<std::uint8_t>* out) {
  // The local Zip64 field holds both sizes, whichever needs it.
  std::vector<std::uint8_t> extra;
  if (entry.local_zip64) {
    std::uint64_t sizes[] = {entry.size, entry.compressed_size};
    PutZip64Field(&extra, sizes);
  }
  std::vector<std::uint8_t> time = TimeField(entry.mtime);
  extra.insert(extra.end(), time.begin(), time.end());
  Put32(out, kLocalHeaderSignature);
  PutSharedFields(entry, entry.local_zip64, entry.local_zip64, out);
  Put16(out, static_cast<std::uint16_t>(extra.size()));
  PutName(entry.name, out);
  out->insert(out->end(), extra.begin(), extra.end());
}

void AppendCentralRecord(const EntryDescription& entry, std::vector<std::uint8_t>* out) {
  std::vector<std::uint64_t> large;
  for (std::uint64_t value : {entry.size, entry.compressed_size, entry.local_header_offset}) {
    if (value > kMaxPlainValue) large.push_back(value);
  }
  std::vector<std::uint8_t> extra;
  if (!large.empty()) PutZip64Field(&extra, large);
  std::vector<std::uint8_t> time = TimeField(entry.mtime);
  extra.insert(extra.end(), time.begin(), time.end());
  if (entry.own_field) PutField(&extra, kCheckedAtFieldId, *entry.own_field);
  Put32(out, kCentralRecordSignature);
  Put16(out, kVersionMadeBy);
  PutSharedFields(entry, !large.empty(), false, out);
  Put16(out, static_cast<std::uint16_t>(extra.size()));
  Put16(out, 0);  // comment
  Put16(out, 0);  // disk
  Put16(out, 0);  // internal attributes
  Put32(out, UnixExternalAttributes(entry.kind, entry.mode));
  Put32(out, Plain(entry.local_header_offset));
  PutName(entry.name, out);
  out->insert(out->end(), extra.begin(), extra.end());
}

void AppendCentralRecordWithOwnField(std::span<const std::uint8_t> record,
                                     const std::array<std::uint8_t, kOwnFieldSize>& own_field,
                                     std::vector<std::uint8_t>* out) {
  std::size_t name_size = Le16(&record[28]);
  std::size_t extra_size = Le16(&record[30]);
  std::size_t comment_size = Le16(&record[32]);
  std::span<const std::uint8_t> extra = record.subspan(kCentralRecordSize + name_size, extra_size);
  std::vector<std::uint8_t> fields;
  // The record was read whole, its fields checked (zip_directory.h): every other field stays.
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    std::uint16_t id = Le16(&extra[at]);
    std::size_t length = Le16(&extra[at + 2]);
    if (id != kCheckedAtFieldId) fields.insert(fields.end(), &extra[at], &extra[at] + 4 + length);
    at += 4 + length;
  }
  PutField(&fields, kCheckedAtFieldId, own_field);
  std::size_t start = out->size();
  out->insert(out->end(), record.begin(), record.begin() + kCentralRecordSize + name_size);
  PutLe16(out->data() + start + 30, static_cast<std::uint16_t>(fields.size()));
  out->insert(out->end(), fields.begin(), fields.end());
  std::span<const std::uint8_t> comment =
      record.subspan(kCentralRecordSize + name_size + extra_size, comment_size);
  out->insert(out->end(), comment.begin(), comment.end());
}

void AppendEndRecords(std::uint64_t count, std::uint64_t offset, std::uint64_t size,
                      std::uint64_t at, std::string_view comment, std::vector<std::uint8_t>* out) {
  bool zip64 = count >= 0xffff || size > kMaxPlainValue || offset > kMaxPlainValue;
  if (zip64) {
    Put32(out, kEnd64Signature);
    Put64(out, kEnd64Size - 12);
    Put16(out, kVersionMadeBy);
    Put16(out, kVersionNeededZip64);
    Put32(out, 0);  // this disk
    Put32(out, 0);  // the directory's disk
    Put64(out, count);
    Put64(out, count);
    Put64(out, size);
    Put64(out, offset);
    Put32(out, kEnd64LocatorSignature);
    Put32(out, 0);
    Put64(out, at);
    Put32(out, 1);  // disks
  }
  auto count16 = static_cast<std::uint16_t>(count >= 0xffff ? 0xffff : count);
  Put32(out, kEndSignature);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, count16);
  Put16(out, count16);
  Put32(out, Plain(size));
  Put32(out, Plain(offset));
  Put16(out, static_cast<std::uint16_t>(comment.size()));
  out->insert(out->end(), comment.begin(), comment.end());
}

}  // namespace orvane::tools
