/*
 * Reads one entry's stored or deflated data, checks its length against the recorded size and its
 * CRC, and hands the bytes to a sink. Entries whose sizes both fit kWholeEntryLimit are read and
 * decompressed in one go with libdeflate into reused buffers. Larger ones stream through zlib in
 * pieces, feeding the sink as they go, so the sink may already hold data when a length or CRC
 * failure is returned. Each failure names the archive and the entry.
 */
#include "tools/extractor/entry_data.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <new>
#include <string>

#include "tools/common/zip_format.h"

namespace orvane::tools {
namespace {

constexpr std::size_t kPieceSize = 256 * 1024;

Status Damaged(const platform::ReadableFile& file, const ArchiveEntry& entry,
               const std::string& what) {
  return Status::Error(file.path(), "entry " + QuotedEntryName(entry.name) + ": " + what);
}

Status LengthDiffers(const platform::ReadableFile& file, const ArchiveEntry& entry,
                     std::uint64_t length) {
  return Damaged(file, entry,
                 length < entry.size ? "its data is damaged: it holds less data than its recorded size"
                                     : "its data is damaged: it holds more data than its recorded size");
}

Status CrcDiffers(const platform::ReadableFile& file, const ArchiveEntry& entry) {
  return Damaged(file, entry, "its data is damaged (CRC mismatch)");
}

// A zlib stream that inflates raw deflate data, ended when it goes out of scope.
class Inflater {
 public:
  // Negative window bits make zlib read raw deflate data with no zlib header, as zip entries store
  // it.
  Inflater() { ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
  ~Inflater() {
    // Only a stream whose initialisation succeeded is ended.
    if (ready_) inflateEnd(&stream_);
  }
  bool ready() const { return ready_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

}  // namespace

char* EntryDataReader::Buffer::Get(std::size_t size) {
  // Grows only, so later entries reuse one allocation; the new bytes are left unzeroed.
  if (size > capacity_) {
    bytes_ = std::make_unique_for_overwrite<char[]>(size);
    capacity_ = size;
  }
  return bytes_.get();
}

EntryDataReader::EntryDataReader(const platform::ReadableFile& file)
    : file_(file), decompressor_(libdeflate_alloc_decompressor()) {
  // A failed allocation throws, so a constructed reader always has a decompressor.
  if (decompressor_ == nullptr) throw std::bad_alloc();
}

EntryDataReader::~EntryDataReader() { libdeflate_free_decompressor(decompressor_); }

Status EntryDataReader::Read(const ArchiveEntry& entry, const DataSink& sink) {
  // Stored data must be exactly its recorded size; the compressed size is reported as the length
  // found.
  if (entry.method == kMethodStore && entry.compressed_size != entry.size) {
    return LengthDiffers(file_, entry, entry.compressed_size);
  }
  // Both sizes must fit, since ReadWhole allocates both in full.
  bool fits = entry.size <= kWholeEntryLimit && entry.compressed_size <= kWholeEntryLimit;
  return fits ? ReadWhole(entry, sink) : ReadInPieces(entry, sink);
}

Status EntryDataReader::ReadWhole(const ArchiveEntry& entry, const DataSink& sink) {
  auto compressed_size = static_cast<std::size_t>(entry.compressed_size);
  auto size = static_cast<std::size_t>(entry.size);
  char* input = input_.Get(compressed_size);
  if (Status status = file_.ReadAt(entry.data_offset, input, compressed_size); !status.ok()) {
    return status;
  }
  const char* data = input;
  if (entry.method == kMethodDeflate) {
    char* output = output_.Get(size);
    std::size_t produced = 0;
    switch (libdeflate_deflate_decompress_ex(decompressor_, input, compressed_size, output, size,
                                             nullptr, &produced)) {
      case LIBDEFLATE_SUCCESS:
        if (produced != size) return LengthDiffers(file_, entry, produced);
        break;
      case LIBDEFLATE_INSUFFICIENT_SPACE:
        // The output would exceed the recorded size; passing entry.size + 1 makes LengthDiffers
        // report more data.
        return LengthDiffers(file_, entry, entry.size + 1);
      default:
        return Damaged(file_, entry, "its data is damaged (not valid deflate data)");
    }
    data = output;
  }
  // For stored entries the CRC is taken over the bytes as read.
  if (libdeflate_crc32(0, data, size) != entry.crc) return CrcDiffers(file_, entry);
  return sink(data, size);
}

Status EntryDataReader::ReadInPieces(const ArchiveEntry& entry, const DataSink& sink) {
  Inflater inflater;
  // Stored entries only use the stream's input fields as bookkeeping, so only deflate needs a
  // ready inflater.
  if (entry.method == kMethodDeflate && !inflater.ready()) throw std::bad_alloc();
  z_stream& stream = inflater.stream();
  char* input = input_.Get(kPieceSize);
  char* output = output_.Get(kPieceSize);
  std::uint64_t next = entry.data_offset;
  std::uint64_t left = entry.compressed_size;
  std::uint64_t total = 0;
  std::uint32_t crc = 0;
  bool ended = false;
  while (!ended) {
    // A new piece is read only once the previous one is used up; for stored data avail_in doubles
    // as the piece's length.
    if (stream.avail_in == 0 && left > 0) {
      auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, kPieceSize));
      if (Status status = file_.ReadAt(next, input, piece); !status.ok()) return status;
      next += piece;
      left -= piece;
      stream.next_in = reinterpret_cast<Bytef*>(input);
      stream.avail_in = static_cast<uInt>(piece);
    }
    const char* data = input;
    std::size_t produced = stream.avail_in;
    if (entry.method == kMethodStore) {
      // Stored data passes through unchanged: the whole piece counts as produced, and the loop
      // ends after the last piece.
      stream.avail_in = 0;
      ended = left == 0;
    } else {
      stream.next_out = reinterpret_cast<Bytef*>(output);
      stream.avail_out = static_cast<uInt>(kPieceSize);
      int result = inflate(&stream, Z_NO_FLUSH);
      // No progress with no input left means the deflate stream stopped before its end; this is
      // reported with the length produced so far.
      if (result == Z_BUF_ERROR && left == 0) return LengthDiffers(file_, entry, total);
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
        return Damaged(file_, entry, "its data is damaged (not valid deflate data)");
      }
      data = output;
      produced = kPieceSize - stream.avail_out;
      ended = result == Z_STREAM_END;
    }
    total += produced;
    // Checked on every piece, so excess output never reaches the sink.
    if (total > entry.size) return LengthDiffers(file_, entry, total);
    crc = libdeflate_crc32(crc, data, produced);
    if (produced > 0) {
      if (Status status = sink(data, produced); !status.ok()) return status;
    }
  }
  // After the stream ends, the total must match exactly and the running CRC must match the
  // recorded one.
  if (total != entry.size) return LengthDiffers(file_, entry, total);
  if (crc != entry.crc) return CrcDiffers(file_, entry);
  return Status();
}

}  // namespace orvane::tools
