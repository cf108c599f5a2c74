/*
 * Checks that archived entries' data is intact, reading the archive front to back through one
 * BufferedReader. For each entry, the local header is read and the stored bytes are summed with
 * CRC-32. That sum is compared with the checksum recorded in our own field, where the field agrees
 * with the central record. Without such a record, and when full checking is asked for, stored data
 * is compared directly and deflated data is inflated by InflateCheck and compared by size and CRC.
 * Every entry that passes is handed to the caller's callback with its position in the given index
 * list.
 */
#include "tools/packer/copy_check.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/common/buffered_reader.h"

namespace orvane::tools {
namespace {

constexpr std::size_t kInflateBufferSize = std::size_t{256} << 10;

// Inflates a raw deflate stream fed piece by piece, counting and summing what comes out.
class InflateCheck {
 public:
  // Negative window bits make zlib expect raw deflate with no header. If initialisation fails,
  // ready_ stays false and every Feed returns false.
  InflateCheck() : output_(new Bytef[kInflateBufferSize]) {
    stream_.zalloc = Z_NULL;
    stream_.zfree = Z_NULL;
    stream_.opaque = Z_NULL;
    ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK;
  }
  ~InflateCheck() {
    if (ready_) inflateEnd(&stream_);
  }
  InflateCheck(const InflateCheck&) = delete;
  InflateCheck& operator=(const InflateCheck&) = delete;

  // False when the data is no deflate stream, or goes on after the stream's end.
  bool Feed(const std::uint8_t* data, std::size_t size) {
    // Any data after the stream's end makes the entry fail.
    if (!ready_ || (ended_ && size > 0)) return false;
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = static_cast<uInt>(size);
    while (stream_.avail_in > 0 && !ended_) {
      if (int result = InflateStep(); result != Z_OK && result != Z_STREAM_END) return false;
    }
    // What is still to come out after the input ran out.
    while (!ended_) {
      std::uint64_t before = size_;
      int result = InflateStep();
      if (result == Z_BUF_ERROR || (result == Z_OK && size_ == before)) break;  // needs more input
      if (result != Z_OK && result != Z_STREAM_END) return false;
    }
    // False when the stream ended with input still unread.
    return stream_.avail_in == 0;
  }

  bool ended() const { return ended_; }
  std::uint32_t crc() const { return crc_; }
  std::uint64_t size() const { return size_; }

 private:
  // Inflates into the output buffer once, adding what came out to the CRC and the size.
  int InflateStep() {
    stream_.next_out = output_.get();
    stream_.avail_out = static_cast<uInt>(kInflateBufferSize);
    int result = inflate(&stream_, Z_NO_FLUSH);
    std::size_t produced = kInflateBufferSize - stream_.avail_out;
    crc_ = libdeflate_crc32(crc_, output_.get(), produced);
    size_ += produced;
    if (result == Z_STREAM_END) ended_ = true;
    return result;
  }

  z_stream stream_{};
  bool ready_ = false;
  bool ended_ = false;
  std::unique_ptr<Bytef[]> output_;  // not zero-filled: only what inflate wrote is read
  std::uint32_t crc_ = 0;
  std::uint64_t size_ = 0;
};

Status Damaged(const platform::ReadableFile& file, const CentralRecord& record,
               const std::string& why) {
  return Status::Error(file.path(),
                       "entry " + QuotedEntryName(record.name) + " is damaged: " + why);
}

Status CheckEntry(BufferedReader& reader, const CentralDirectory& directory,
                  const CentralRecord& record, MissingChecksum missing, CheckedEntry* checked) {
  const platform::ReadableFile& file = reader.file();
  LocalHeader local;
  // ReadLocalHeader reports a problem as a non-empty reason, and success as an empty string.
  if (std::string why =
          ReadLocalHeader(reader.AsReadAt(), record, directory.location().offset, &local);
      !why.empty()) {
    return Damaged(file, record, why);
  }

  std::optional<StoredChecksum> recorded = RecordedChecksum(record);
  // Inflating or comparing is done only when no usable checksum was recorded and full checking was
  // asked for; otherwise the stored CRC alone is compared.
  bool inflate = !recorded && missing == MissingChecksum::kCheckInFull;
  if (inflate && record.method != kMethodStore && record.method != kMethodDeflate) {
    return Status::Error(file.path(), "entry " + QuotedEntryName(record.name) +
                                          " is compressed in a way zip.exe cannot check (method " +
                                          std::to_string(record.method) + ")");
  }
  std::uint32_t stored_crc = 0;
  std::optional<InflateCheck> inflated;  // only for an entry checked in full
  // Only deflated data is inflated; stored data is compared through the stored CRC below.
  if (inflate && record.method == kMethodDeflate) inflated.emplace();
  bool stream_ok = true;
  if (Status status = reader.Visit(local.data_offset, record.compressed_size,
                                   [&](const std::uint8_t* data, std::size_t size) {
                                     stored_crc = libdeflate_crc32(stored_crc, data, size);
                                     // After the first failure, feeding stops, but the stored CRC
                                     // is still summed to the end.
                                     if (inflated && stream_ok)
                                       stream_ok = inflated->Feed(data, size);
                                     return Status();
                                   });
      !status.ok()) {
    return status;
  }
  // A recorded checksum makes the inflate check unnecessary: the stored bytes' own CRC must match.
  if (recorded && stored_crc != recorded->stored_crc) {
    return Damaged(file, record,
                   "its data does not match the checksum recorded when it was written");
  }
  if (inflate) {
    // A stored entry's bytes are its data, so its sizes must agree and its stored CRC must equal
    // the entry's CRC. A deflated entry must inflate completely to exactly the recorded size and
    // CRC.
    bool good = inflated ? stream_ok && inflated->ended() && inflated->size() == record.size &&
                               inflated->crc() == record.crc
                         : record.compressed_size == record.size && stored_crc == record.crc;
    if (!good) return Damaged(file, record, "its data does not match its CRC");
  }
  // Filled even when no checksum was recorded, so the caller can record one for later checks.
  checked->checksum = StoredChecksum{stored_crc, record.crc, record.compressed_size};
  checked->recorded = recorded.has_value();
  return Status();
}

}  // namespace

// The recorded checksum counts only when its CRC and compressed size agree with the central
// record. An entry rewritten by a tool that kept our field unchanged therefore falls back to the
// other checks.
std::optional<StoredChecksum> RecordedChecksum(const CentralRecord& record) {
  if (!record.own.checksum || record.own.checksum->crc != record.crc ||
      record.own.checksum->compressed_size != record.compressed_size) {
    return std::nullopt;
  }
  return record.own.checksum;
}

Status CheckEntries(const platform::ReadableFile& file, const CentralDirectory& directory,
                    const std::vector<std::size_t>& indexes, MissingChecksum missing,
                    const TakeCheckedEntry& take) {
  // In file order, so that the archive is read front to back once. Usually the indexes are in
  // that order already (entries are written in index order), and then no copy of them is made.
  StoredRecord stored;
  // Reads the record into the shared `stored`, which is overwritten by every later call.
  auto offset = [&](std::size_t index, std::uint64_t* at) {
    Status status = directory.Record(index, &stored);
    *at = stored.record.local_header_offset;
    return status;
  };
  bool in_order = true;
  std::uint64_t previous = 0;
  for (std::size_t index : indexes) {
    std::uint64_t at = 0;
    if (Status status = offset(index, &at); !status.ok()) return status;
    // Equal offsets still count as in order. Offsets 0, 100, 50 stop the scan at 50 and lead to
    // sorting.
    in_order = at >= previous;
    if (!in_order) break;
    previous = at;
  }
  std::vector<std::pair<std::uint64_t, std::size_t>> order;  // offset and position
  if (!in_order) {
    order.reserve(indexes.size());
    for (std::size_t position = 0; position < indexes.size(); ++position) {
      std::uint64_t at = 0;
      if (Status status = offset(indexes[position], &at); !status.ok()) return status;
      order.emplace_back(at, position);
    }
    // Pairs are sorted by offset, then by position, so the reads go front to back.
    std::sort(order.begin(), order.end());
  }
  BufferedReader reader(file);
  for (std::size_t step = 0; step < indexes.size(); ++step) {
    std::size_t position = in_order ? step : order[step].second;
    CheckedEntry entry;
    Status status = directory.Record(indexes[position], &stored);
    if (status.ok()) status = CheckEntry(reader, directory, stored.record, missing, &entry);
    if (!status.ok()) return status;
    // The callback gets the position in `indexes`, not in file order. Entries handed over before a
    // failure stay handed over.
    take(position, entry);
  }
  return Status();
}

}  // namespace orvane::tools
