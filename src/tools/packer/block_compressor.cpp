/*
 * Holds at most one libdeflate compressor and one zlib stream, each made on first use and reused
 * for later pieces; the destructor frees both. Compress sends a last piece through libdeflate in a
 * single call. Any other piece goes through CompressOpen, which resets the zlib stream and
 * deflates with a sync flush, so the output ends on a byte boundary with the stream still open.
 */
#include "tools/packer/block_compressor.h"

#include <libdeflate.h>
#include <zlib.h>

namespace orvane::tools {
namespace {

Status OutOfMemory() { return Status::Error("", "out of memory while compressing"); }

}  // namespace

BlockCompressor::BlockCompressor(int level) : level_(level) {}

BlockCompressor::~BlockCompressor() {
  if (closing_ != nullptr) libdeflate_free_compressor(closing_);
  if (open_ != nullptr) {
    deflateEnd(open_);
    delete open_;
  }
}

Status BlockCompressor::Compress(const std::vector<std::uint8_t>& input, bool last,
                                 std::vector<std::uint8_t>* output) {
  if (!last) return CompressOpen(input, output);
  // Allocated lazily, so a compressor that only ever sees open pieces never makes one.
  if (closing_ == nullptr && (closing_ = libdeflate_alloc_compressor(level_)) == nullptr) {
    return OutOfMemory();
  }
  // Sized by libdeflate's bound so that the output fits in one call.
  output->resize(libdeflate_deflate_compress_bound(closing_, input.size()));
  std::size_t size = libdeflate_deflate_compress(closing_, input.data(), input.size(),
                                                 output->data(), output->size());
  if (size == 0) return OutOfMemory();  // cannot happen with a buffer of the bound's size
  output->resize(size);
  return Status();
}

Status BlockCompressor::CompressOpen(const std::vector<std::uint8_t>& input,
                                     std::vector<std::uint8_t>* output) {
  if (open_ == nullptr) {
    open_ = new z_stream{};
    // Raw deflate (negative window bits): zip entries carry no zlib header.
    if (deflateInit2(open_, level_, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      delete open_;
      open_ = nullptr;
      return OutOfMemory();
    }
  } else if (deflateReset(open_) != Z_OK) {
    return OutOfMemory();
  }
  // The bound for a finished stream plus room for the sync flush's empty stored block.
  output->resize(deflateBound(open_, input.size()) + 16);
  open_->next_in = const_cast<Bytef*>(input.data());
  open_->avail_in = static_cast<uInt>(input.size());
  open_->next_out = output->data();
  open_->avail_out = static_cast<uInt>(output->size());
  // Input left unread or output space used up means the piece did not fit, and this is reported as
  // an error rather than returning a cut piece.
  if (deflate(open_, Z_SYNC_FLUSH) != Z_OK || open_->avail_in != 0 || open_->avail_out == 0) {
    return OutOfMemory();
  }
  // Trimmed to the bytes deflate produced.
  output->resize(output->size() - open_->avail_out);
  return Status();
}

}  // namespace orvane::tools
