#include "tools/extractor/zip_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "tools/common/zip_fields.h"
#include "tools/common/zip_format.h"
#include "tools/extractor/block_reader.h"

namespace orvane::tools {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

struct CentralDirectory {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t entry_count = 0;
  bool zip64 = false;
};

// Bytes [begin, end) of the archive that belong to one entry: local header and data.
struct Span {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;  // known once the local header is read
  std::uint64_t compressed_size = 0;
  std::uint64_t index = 0;
};

Status Damaged(const platform::ReadableFile& file, const std::string& what) {
  return Status::Error(file.path(), "is damaged or not a zip archive: " + what);
}

Status FindCentralDirectory(const platform::ReadableFile& file, CentralDirectory* directory) {
  std::uint64_t tail_size =
      std::min<std::uint64_t>(file.size(), kEndSize + kMaxCommentSize + kEnd64LocatorSize);
  std::uint64_t tail_start = file.size() - tail_size;
  std::vector<unsigned char> tail(tail_size);
  if (Status status = file.ReadAt(tail_start, tail.data(), tail.size()); !status.ok()) {
    return status;
  }
  // The end record is the last one whose comment reaches exactly to the end of the file.
  std::uint64_t end_at = tail_size;
  for (std::uint64_t at = tail_size >= kEndSize ? tail_size - kEndSize + 1 : 0; at-- > 0;) {
    const unsigned char* p = tail.data() + at;
    if (Le32(p) == kEndSignature && at + kEndSize + Le16(p + 20) == tail_size) {
      end_at = at;
      break;
    }
  }
  if (end_at == tail_size) return Damaged(file, "its end record is missing (truncated?)");
  const unsigned char* end = tail.data() + end_at;
  if (Le16(end + 4) != 0 || Le16(end + 6) != 0) {
    return Status::Error(file.path(), "is a multi-part archive, which is not supported");
  }
  directory->entry_count = Le16(end + 10);
  directory->size = Le32(end + 12);
  directory->offset = Le32(end + 16);
  std::uint64_t directory_limit = tail_start + end_at;

  if (end_at >= kEnd64LocatorSize && Le32(end - kEnd64LocatorSize) == kEnd64LocatorSignature) {
    std::uint64_t end64_offset = Le64(end - kEnd64LocatorSize + 8);
    unsigned char end64[kEnd64Size];
    if (end64_offset > file.size() - kEnd64Size ||
        !file.ReadAt(end64_offset, end64, sizeof end64).ok() || Le32(end64) != kEnd64Signature) {
      return Damaged(file, "its Zip64 end record is missing");
    }
    directory->entry_count = Le64(end64 + 32);
    directory->size = Le64(end64 + 40);
    directory->offset = Le64(end64 + 48);
    directory->zip64 = true;
    directory_limit = end64_offset;
  }
  if (directory->offset > directory_limit ||
      directory->size > directory_limit - directory->offset) {
    return Damaged(file, "its central directory lies outside the file");
  }
  return Status();
}

// Reads the central directory front to back in chunks, so that memory stays small whatever
// its size.
class DirectoryReader {
 public:
  DirectoryReader(const platform::ReadableFile& file, const CentralDirectory& directory)
      : file_(file), next_(directory.offset), end_(directory.offset + directory.size) {}

  bool AtEnd() const { return start_ == buffer_.size() && next_ == end_; }

  // Makes `size` bytes available at *data, or fails when the directory ends first.
  Status Take(std::size_t size, const unsigned char** data) {
    if (buffer_.size() - start_ < size) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
      start_ = 0;
      std::uint64_t wanted = std::max<std::uint64_t>(size - buffer_.size(), kReadChunk);
      std::uint64_t chunk = std::min<std::uint64_t>(wanted, end_ - next_);
      if (buffer_.size() + chunk < size)
        return Damaged(file_, "its central directory is cut short");
      std::size_t old_size = buffer_.size();
      buffer_.resize(old_size + chunk);
      if (Status status = file_.ReadAt(next_, buffer_.data() + old_size, chunk); !status.ok()) {
        return status;
      }
      next_ += chunk;
    }
    *data = buffer_.data() + start_;
    start_ += size;
    return Status();
  }

 private:
  const platform::ReadableFile& file_;
  std::uint64_t next_;
  std::uint64_t end_;
  std::vector<unsigned char> buffer_;
  std::size_t start_ = 0;
};

// Replaces sizes and offset saturated at 0xffffffff with their values from the Zip64 field.
void ApplyZip64Field(const unsigned char* extra, std::size_t extra_size, std::uint64_t* size,
                     std::uint64_t* compressed_size, std::uint64_t* offset) {
  while (extra_size >= 4) {
    std::uint16_t id = Le16(extra);
    std::size_t length = std::min<std::size_t>(Le16(extra + 2), extra_size - 4);
    const unsigned char* field = extra + 4;
    if (id == kZip64FieldId) {
      for (std::uint64_t* value : {size, compressed_size, offset}) {
        if (*value != 0xffffffff) continue;
        if (length < 8) return;
        *value = Le64(field);
        field += 8;
        length -= 8;
      }
      return;
    }
    extra += 4 + length;
    extra_size -= 4 + length;
  }
}

// Reads one central record, checks it against libzip's entry and gives where the entry's
// local header lies and how much compressed data follows it.
Status ReadCentralRecord(const platform::ReadableFile& file, DirectoryReader& reader,
                         const ArchiveEntry& entry, Span* span) {
  const unsigned char* record;
  if (Status status = reader.Take(kCentralRecordSize, &record); !status.ok()) return status;
  if (Le32(record) != kCentralRecordSignature) return Damaged(file, "a central record is broken");
  std::uint32_t crc = Le32(record + 16);
  std::uint64_t compressed_size = Le32(record + 20);
  std::uint64_t size = Le32(record + 24);
  std::size_t name_size = Le16(record + 28);
  std::size_t extra_size = Le16(record + 30);
  std::size_t comment_size = Le16(record + 32);
  std::uint64_t offset = Le32(record + 42);

  const unsigned char* variable;
  if (Status status = reader.Take(name_size + extra_size + comment_size, &variable); !status.ok()) {
    return status;
  }
  ApplyZip64Field(variable + name_size, extra_size, &size, &compressed_size, &offset);
  if (name_size != entry.name.size() || std::memcmp(variable, entry.name.data(), name_size) != 0 ||
      compressed_size != entry.compressed_size || crc != entry.crc) {
    return Damaged(file,
                   "entry " + QuotedEntryName(entry.name) + " is described in two different ways");
  }
  *span = Span{offset, 0, compressed_size, entry.index};
  return Status();
}

// Reads the local header of the entry whose span starts at `span->begin`, checks it and sets
// the span's end after the entry's data.
Status ReadLocalHeader(BlockReader& reader, const CentralDirectory& directory,
                       const ArchiveEntry& entry, Span* span) {
  const platform::ReadableFile& file = reader.file();
  std::string what = "entry " + QuotedEntryName(entry.name);
  std::uint64_t offset = span->begin;
  std::uint64_t compressed_size = span->compressed_size;
  std::vector<unsigned char> local(kLocalHeaderSize + entry.name.size());
  if (offset > directory.offset || local.size() > directory.offset - offset ||
      !reader.Read(offset, local.data(), local.size()).ok() ||
      Le32(local.data()) != kLocalHeaderSignature) {
    return Damaged(file, what + " has no local header where the directory says");
  }
  std::size_t name_size = Le16(local.data() + 26);
  std::size_t extra_size = Le16(local.data() + 28);
  if (name_size != entry.name.size() ||
      std::memcmp(local.data() + kLocalHeaderSize, entry.name.data(), name_size) != 0) {
    return Damaged(file, what + " has another name in its local header");
  }
  std::uint64_t data_offset = offset + kLocalHeaderSize + name_size + extra_size;
  if (data_offset > directory.offset || compressed_size > directory.offset - data_offset) {
    return Damaged(file, what + " runs into the central directory");
  }
  span->end = data_offset + compressed_size;
  return Status();
}

}  // namespace

Status CheckEntryLayout(const platform::ReadableFile& file,
                        const std::vector<ArchiveEntry>& entries) {
  CentralDirectory directory;
  if (Status status = FindCentralDirectory(file, &directory); !status.ok()) return status;

  DirectoryReader directory_reader(file, directory);
  std::vector<Span> spans(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (directory_reader.AtEnd()) return Damaged(file, "its central directory lists fewer entries");
    if (Status status = ReadCentralRecord(file, directory_reader, entries[i], &spans[i]);
        !status.ok()) {
      return status;
    }
  }
  // Info-ZIP stores the count modulo 65536 in archives without Zip64 records.
  std::uint64_t count = entries.size();
  if (!directory_reader.AtEnd() || (directory.zip64 ? count != directory.entry_count
                                                    : count % 0x10000 != directory.entry_count)) {
    return Damaged(file, "its central directory lists another number of entries");
  }

  // In file order the local headers lie close together, so most come from the cached block.
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.begin < b.begin; });
  BlockReader reader(file);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (Status status = ReadLocalHeader(reader, directory, entries[spans[i].index], &spans[i]);
        !status.ok()) {
      return status;
    }
    if (i > 0 && spans[i].begin < spans[i - 1].end) {
      return Damaged(file, "entries " + QuotedEntryName(entries[spans[i - 1].index].name) +
                               " and " + QuotedEntryName(entries[spans[i].index].name) +
                               " share bytes (overlapping entries, as in a zip bomb)");
    }
  }
  return Status();
}

}  // namespace orvane::tools
