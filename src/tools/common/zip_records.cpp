/*
 * Locates and decodes a zip archive's records. FindDirectory scans the tail of the file for the
 * end record. When a Zip64 locator comes just before it, ReadEnd64 takes the directory's place
 * from the Zip64 end record instead. ForEachCentralRecord then walks the directory through a
 * DirectoryReader that buffers chunked reads, parses each record with ParseCentralRecord, hands it
 * to the visitor and finally compares the count with the end record's. Extra fields are split by
 * ForEachExtraField, and ApplyZip64 replaces saturated sizes and offsets. ReadLocalHeader reads
 * one entry's local header, parses it and checks it against its central record and the directory's
 * start.
 */
#include "tools/common/zip_records.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace orvane::tools {
namespace {

// A 32-bit size or offset holding this value has its real value in the Zip64 extra field.
constexpr std::uint32_t kSaturated = 0xffffffff;
// The least a DirectoryReader asks of the file at once, unless the directory ends sooner; a record
// longer than what is buffered gets a read large enough for it.
constexpr std::size_t kReadChunk = 64 * 1024;
// What the Zip64 end record's own size field counts: the record without its first 12 bytes.
constexpr std::uint64_t kEnd64SizeCounted = kEnd64Size - 12;

// Shared by every check that finds a disk number or disk count beyond a single-file archive.
Status MultiPart(const std::string& path) {
  return Status::Error(path,
                       "is one part of a multi-part archive, which is not supported; join the "
                       "parts into one archive first");
}

// Replaces the values saturated at 0xffffffff, in the order given, from a Zip64 field; false when
// the field is too short for them.
bool ApplyZip64(std::span<const std::uint8_t> field, std::initializer_list<std::uint64_t*> values) {
  // Values are consumed in the order given, and only saturated ones take 8 bytes: with size
  // saturated, compressed size not, and offset saturated, the first 8 bytes go to size and the
  // next 8 to the offset.
  for (std::uint64_t* value : values) {
    if (*value != kSaturated) continue;
    if (field.size() < 8) return false;
    *value = Le64(field.data());
    // Advances so the next saturated value reads the following 8 bytes; bytes beyond the last
    // saturated value are ignored.
    field = field.subspan(8);
  }
  return true;
}

// The Zip64 end record that the locator before the end record points to: where the directory
// lies. `locator_offset` is where the locator lies in the file.
Status ReadEnd64(const std::string& path, const ReadAt& read, const std::uint8_t* locator,
                 std::uint64_t locator_offset, DirectoryLocation* location) {
  // The disk holding the Zip64 end record, and the number of disks.
  if (Le32(locator + 4) != 0 || Le32(locator + 16) > 1) return MultiPart(path);
  // Where the locator says the Zip64 end record begins.
  std::uint64_t end64_offset = Le64(locator + 8);
  std::uint8_t end64[kEnd64Size];
  // The record must lie wholly before the locator. The offset is compared first so the subtraction
  // cannot wrap; e.g. an end64_offset equal to locator_offset leaves a gap of 0 and is refused.
  if (end64_offset > locator_offset || locator_offset - end64_offset < kEnd64Size ||
      !read(end64_offset, end64, sizeof end64).ok() || Le32(end64) != kEnd64Signature) {
    return NotAZipArchive(path, "its Zip64 end record is missing");
  }
  // The record's own size excludes its first 12 bytes. It may exceed the fixed part, but the whole
  // record must still end at or before the locator.
  std::uint64_t counted = Le64(end64 + 4);
  if (counted < kEnd64SizeCounted || counted > locator_offset - end64_offset - 12) {
    return NotAZipArchive(path, "its Zip64 end record has a wrong length");
  }
  // This disk, the directory's disk, and the entries on this disk against all of them.
  if (Le32(end64 + 16) != 0 || Le32(end64 + 20) != 0 || Le64(end64 + 24) != Le64(end64 + 32)) {
    return MultiPart(path);
  }
  // Only the total count is kept; the check above already made it equal to this disk's count.
  location->entry_count = Le64(end64 + 32);
  location->size = Le64(end64 + 40);
  location->offset = Le64(end64 + 48);
  location->zip64 = true;
  // Kept so that FindDirectory can require the directory to end before this record.
  location->end64_offset = end64_offset;
  return Status();
}

// The central directory's bytes, front to back, through one buffer of a chunk or a record.
class DirectoryReader {
 public:
  // next_ and offset_ both start at the directory: next_ tracks what has been read from the file,
  // offset_ what has been taken through Skip. end_ stops reading at the directory's recorded size.
  DirectoryReader(const std::string& path, const ReadAt& read, const DirectoryLocation& location)
      : path_(path),
        read_(read),
        next_(location.offset),
        end_(location.offset + location.size),
        offset_(location.offset) {}

  // True only when every buffered byte has been taken and nothing of the directory remains to
  // read.
  bool AtEnd() const { return start_ == buffer_.size() && next_ == end_; }
  std::uint64_t offset() const { return offset_; }  // in the file, of the next byte

  // Makes the next `size` bytes available at `*data` without taking them.
  Status Peek(std::size_t size, const std::uint8_t** data) {
    // Refills only when fewer than `size` untaken bytes remain. The untaken tail is first moved to
    // the front so that taken bytes do not pile up in the buffer.
    if (buffer_.size() - start_ < size) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
      start_ = 0;
      // Asks for at least a chunk, or more when one record needs more: with 10 bytes buffered and
      // size 46, at least 36 are needed, so kReadChunk is asked for, then capped by what remains
      // of the directory.
      std::uint64_t wanted = std::max<std::uint64_t>(size - buffer_.size(), kReadChunk);
      std::uint64_t chunk = std::min<std::uint64_t>(wanted, end_ - next_);
      // If even the rest of the directory cannot complete the request, the directory ends inside a
      // record.
      if (buffer_.size() + chunk < size) {
        return NotAZipArchive(path_, "its central directory is cut short");
      }
      std::size_t old_size = buffer_.size();
      buffer_.resize(old_size + static_cast<std::size_t>(chunk));
      if (Status status = read_(next_, buffer_.data() + old_size, static_cast<std::size_t>(chunk));
          !status.ok()) {
        return status;
      }
      // next_ advances only after the read has succeeded.
      next_ += chunk;
    }
    *data = buffer_.data() + start_;
    return Status();
  }

  // Callers skip only bytes they have peeked, so start_ stays within the buffer; offset_ moves
  // with it to give each record's place in the file.
  void Skip(std::size_t size) {
    start_ += size;
    offset_ += size;
  }

 private:
  const std::string& path_;
  const ReadAt& read_;
  std::uint64_t next_;  // in the file, of the first byte not yet in the buffer
  std::uint64_t end_;
  std::uint64_t offset_;
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;  // of the bytes not yet taken, in the buffer
};

}  // namespace

// The fixed part plus the name, extra field and comment lengths stored at 28, 30 and 32; the first
// is widened so the sum is taken in size_t.
std::size_t CentralRecordLength(const std::uint8_t* fixed) {
  return kCentralRecordSize + std::size_t{Le16(fixed + 28)} + Le16(fixed + 30) + Le16(fixed + 32);
}

Status NotAZipArchive(const std::string& path, const std::string& what) {
  return Status::Error(path, "cannot be read as a zip archive: " + what);
}

// Each field is a 2-byte id and a 2-byte length, followed by that many bytes of data.
bool ForEachExtraField(std::span<const std::uint8_t> extra, const ExtraFieldVisitor& visit) {
  while (extra.size() >= 4) {
    std::uint16_t id = Le16(extra.data());
    std::size_t length = Le16(extra.data() + 2);
    // Compared against the size minus 4 so that nothing wraps; e.g. 10 bytes with a length of 7
    // fail because only 6 follow the id and length.
    if (length > extra.size() - 4) return false;
    visit(id, extra.subspan(4, length));
    extra = extra.subspan(4 + length);
  }
  return true;
}

Status FindDirectory(const std::string& path, std::uint64_t file_size, const ReadAt& read,
                     DirectoryLocation* location) {
  // The end record plus the largest comment bounds how far from the end it can start; the
  // locator's size is added so that a locator just before it also falls within the tail. Smaller
  // files are read whole.
  std::uint64_t tail_size =
      std::min<std::uint64_t>(file_size, kEndSize + kMaxCommentSize + kEnd64LocatorSize);
  std::uint64_t tail_start = file_size - tail_size;
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(tail_size));
  if (Status status = read(tail_start, tail.data(), tail.size()); !status.ok()) return status;
  // The end record is the last one whose comment reaches exactly to the end of the file.
  std::size_t end_at = tail.size();
  // Scans backward from the last place a whole end record fits: `at-- > 0` first visits
  // tail.size() - kEndSize and runs no iteration when the tail is shorter than an end record.
  for (std::size_t at = tail.size() >= kEndSize ? tail.size() - kEndSize + 1 : 0; at-- > 0;) {
    const std::uint8_t* p = tail.data() + at;
    // A candidate kEndSize + 5 bytes before the end is accepted only with a comment length of 5,
    // so signature bytes inside a comment are passed over unless they line up this way.
    if (Le32(p) == kEndSignature && at + kEndSize + Le16(p + 20) == tail.size()) {
      end_at = at;
      break;
    }
  }
  // end_at still equals tail.size() only when no candidate matched.
  if (end_at == tail.size()) {
    return NotAZipArchive(path, "its end record is missing (is the file cut short?)");
  }
  const std::uint8_t* end = tail.data() + end_at;
  // This disk, the directory's disk, and the entries on this disk against all of them.
  if (Le16(end + 4) != 0 || Le16(end + 6) != 0 || Le16(end + 8) != Le16(end + 10)) {
    return MultiPart(path);
  }
  *location = DirectoryLocation{};
  // A position in the tail becomes a file offset by adding tail_start.
  location->end_offset = tail_start + end_at;
  location->comment_size = Le16(end + 20);
  location->entry_count = Le16(end + 10);
  location->size = Le32(end + 12);
  location->offset = Le32(end + 16);
  // The directory must end before the first end record: the end record itself, or the Zip64 end
  // record when there is one.
  std::uint64_t limit = location->end_offset;
  // The locator is looked for directly before the end record, and only when the tail holds it.
  // ReadEnd64 then overwrites the entry count, size and offset with their 64-bit values.
  if (end_at >= kEnd64LocatorSize && Le32(end - kEnd64LocatorSize) == kEnd64LocatorSignature) {
    std::uint64_t locator_offset = location->end_offset - kEnd64LocatorSize;
    if (Status status = ReadEnd64(path, read, end - kEnd64LocatorSize, locator_offset, location);
        !status.ok()) {
      return status;
    }
    limit = location->end64_offset;
  }
  // The offset is checked before the size, so nothing wraps: with a limit of 1000, an offset of
  // 900 and a size of 150, the check fails because only 100 bytes remain.
  if (location->offset > limit || location->size > limit - location->offset) {
    return NotAZipArchive(path, "its central directory lies outside the file");
  }
  return Status();
}

Status ParseCentralRecord(const std::string& path, std::span<const std::uint8_t> bytes,
                          std::uint64_t offset, CentralRecord* out) {
  // The fixed part and its signature are checked before CentralRecordLength reads length fields
  // from it.
  if (bytes.size() < kCentralRecordSize || Le32(bytes.data()) != kCentralRecordSignature) {
    return NotAZipArchive(path, "a record of its central directory is broken");
  }
  const std::uint8_t* p = bytes.data();
  if (bytes.size() < CentralRecordLength(p)) {
    return NotAZipArchive(path, "its central directory is cut short");
  }
  std::size_t name_size = Le16(p + 28);
  std::size_t extra_size = Le16(p + 30);
  CentralRecord record;
  record.record_offset = offset;
  record.record_size = CentralRecordLength(p);
  record.made_by_system = p[5];
  record.flags = Le16(p + 8);
  record.method = Le16(p + 10);
  record.dos_time = Le16(p + 12);
  record.dos_date = Le16(p + 14);
  record.crc = Le32(p + 16);
  record.compressed_size = Le32(p + 20);
  record.size = Le32(p + 24);
  record.external_attributes = Le32(p + 38);
  record.local_header_offset = Le32(p + 42);
  record.name = std::string_view(reinterpret_cast<const char*>(p + kCentralRecordSize), name_size);
  // The extra field follows the name; the length check above ensures both lie within `bytes`.
  std::span<const std::uint8_t> extra = bytes.subspan(kCentralRecordSize + name_size, extra_size);
  bool zip64_ok = true;
  TimeFields times;
  bool fields_ok =
      ForEachExtraField(extra, [&](std::uint16_t id, std::span<const std::uint8_t> field) {
        // Zip64 values come in the order size, compressed size, local header offset, each present
        // only if its 32-bit field is saturated.
        if (id == kZip64FieldId) {
          zip64_ok = ApplyZip64(
              field, {&record.size, &record.compressed_size, &record.local_header_offset});
        } else if (id == kCheckedAtFieldId && record.own_field_offset == 0) {
          record.own = DecodeOwnField(field);
          // The record's file offset plus how far into the record the field's data begins.
          record.own_field_offset = offset + static_cast<std::uint64_t>(field.data() - p);
          record.own_field_size = static_cast<std::uint16_t>(field.size());
        } else {
          // Any other id goes to times; mtime is decoded from them once all fields are seen.
          times.Take(id, field);
        }
      });
  // Broken fields are reported before a short Zip64 field.
  if (!fields_ok) {
    return NotAZipArchive(
        path, "the extra fields of entry " + QuotedEntryName(record.name) + " are broken");
  }
  if (!zip64_ok) {
    return NotAZipArchive(path, "the Zip64 field of entry " + QuotedEntryName(record.name) +
                                    " is too short for its sizes and offset");
  }
  record.mtime = times.Decode();
  *out = record;
  return Status();
}

Status ForEachCentralRecord(const std::string& path, const ReadAt& read,
                            const DirectoryLocation& location, const CentralRecordVisitor& visit) {
  DirectoryReader reader(path, read, location);
  std::uint64_t count = 0;
  while (!reader.AtEnd()) {
    const std::uint8_t* bytes;
    // Only the fixed part is peeked first, to learn the record's full length.
    if (Status status = reader.Peek(kCentralRecordSize, &bytes); !status.ok()) return status;
    // Without the signature only the fixed size is peeked, and ParseCentralRecord then reports the
    // record as broken.
    std::size_t length =
        Le32(bytes) == kCentralRecordSignature ? CentralRecordLength(bytes) : kCentralRecordSize;
    if (Status status = reader.Peek(length, &bytes); !status.ok()) return status;
    CentralRecord record;
    // reader.offset() is still the record's start, since Skip comes after the visit.
    if (Status status = ParseCentralRecord(path, {bytes, length}, reader.offset(), &record);
        !status.ok()) {
      return status;
    }
    if (Status status = visit(record, {bytes, length}); !status.ok()) return status;
    reader.Skip(length);
    ++count;
  }
  // Info-ZIP stores the count modulo 65536 in archives without Zip64 records.
  if (location.zip64 ? count != location.entry_count : count % 0x10000 != location.entry_count) {
    return NotAZipArchive(path,
                          "its central directory lists another number of entries than "
                          "its end record says");
  }
  return Status();
}

std::size_t LocalHeaderLength(const std::uint8_t* fixed) {
  // The name and extra field lengths are stored at 26 and 28 of the fixed part.
  return kLocalHeaderSize + Le16(fixed + 26) + Le16(fixed + 28);
}

std::optional<LocalHeader> ParseLocalHeader(const std::uint8_t* bytes, std::size_t size,
                                            std::uint64_t offset, std::string_view* name) {
  // The fixed size and signature are checked before LocalHeaderLength reads length fields from the
  // bytes.
  if (size < kLocalHeaderSize || Le32(bytes) != kLocalHeaderSignature ||
      size < LocalHeaderLength(bytes)) {
    return std::nullopt;
  }
  LocalHeader header;
  header.flags = Le16(bytes + 6);
  header.method = Le16(bytes + 8);
  header.crc = Le32(bytes + 14);
  header.compressed_size = Le32(bytes + 18);
  header.size = Le32(bytes + 22);
  std::size_t name_size = Le16(bytes + 26);
  std::size_t extra_size = Le16(bytes + 28);
  *name = std::string_view(reinterpret_cast<const char*>(bytes + kLocalHeaderSize), name_size);
  bool zip64_ok = true;
  TimeFields times;
  bool fields_ok =
      ForEachExtraField({bytes + kLocalHeaderSize + name_size, extra_size},
                        [&](std::uint16_t id, std::span<const std::uint8_t> field) {
                          if (id == kZip64FieldId) {
                            // Local Zip64 fields carry only the size and compressed size, in that
                            // order.
                            zip64_ok = ApplyZip64(field, {&header.size, &header.compressed_size});
                          } else {
                            times.Take(id, field);
                          }
                        });
  if (!fields_ok || !zip64_ok) return std::nullopt;
  header.mtime = times.Decode();
  // The data begins right after the fixed part, the name and the extra field.
  header.data_offset = offset + kLocalHeaderSize + name_size + extra_size;
  return header;
}

std::string LocalHeaderDisagreement(const CentralRecord& record, const LocalHeader& local,
                                    std::string_view local_name) {
  if (local_name != record.name) return "another name";
  if (local.method != record.method) return "another compression method";
  if ((local.flags & kFlagEncrypted) != (record.flags & kFlagEncrypted)) {
    return "another encryption";
  }
  // With a data descriptor, CRC and sizes may follow the data, so the header's values are not
  // compared.
  if ((local.flags & kFlagDataDescriptor) == 0) {
    if (local.crc != record.crc) return "another CRC";
    if (local.compressed_size != record.compressed_size) return "another compressed size";
    if (local.size != record.size) return "another size";
  }
  // Compared only when both sides decoded a time.
  if (local.mtime && record.mtime && *local.mtime != *record.mtime) {
    return "another modification time";
  }
  return "";
}

std::string ReadLocalHeader(const ReadAt& read, const CentralRecord& record,
                            std::uint64_t directory_offset, LocalHeader* local) {
  std::uint64_t offset = record.local_header_offset;
  std::uint8_t fixed[kLocalHeaderSize];
  // The fixed part must fit before the directory; the offset is tested first so the subtraction
  // cannot wrap.
  if (offset > directory_offset || directory_offset - offset < kLocalHeaderSize ||
      !read(offset, fixed, sizeof fixed).ok() || Le32(fixed) != kLocalHeaderSignature) {
    return "it has no local header where the central directory says";
  }
  // The full length comes from the fixed part's name and extra lengths; the whole header is then
  // read again from its start.
  std::vector<std::uint8_t> header(LocalHeaderLength(fixed));
  std::string_view local_name;
  std::optional<LocalHeader> parsed;
  // A header that would reach into the directory is not read and is reported as broken.
  if (directory_offset - offset >= header.size() &&
      read(offset, header.data(), header.size()).ok()) {
    parsed = ParseLocalHeader(header.data(), header.size(), offset, &local_name);
  }
  if (!parsed) return "its local header is broken";
  if (std::string why = LocalHeaderDisagreement(record, *parsed, local_name); !why.empty()) {
    return "its local header disagrees with the central directory (" + why + ")";
  }
  // The compressed data must end at or before the directory: with the directory at 5000 and the
  // data at 4900, a compressed size of 150 is refused.
  if (parsed->data_offset > directory_offset ||
      record.compressed_size > directory_offset - parsed->data_offset) {
    return "its data runs into the central directory";
  }
  *local = *parsed;
  return "";
}

}  // namespace orvane::tools
