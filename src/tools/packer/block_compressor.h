// Compresses a file piece by piece into one raw deflate stream, so that the pieces of one file
// can be compressed on different threads and simply joined: every piece but the last ends on a
// byte boundary without closing the stream (zlib's sync flush), the last one closes it. A last
// piece, which includes every file that fits in one piece, goes through libdeflate, which is
// about twice as fast as zlib at the same level and compresses as well or better; zlib is used
// only where the stream must stay open, which libdeflate cannot do.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/status.h"

struct libdeflate_compressor;
struct z_stream_s;

namespace orvane::tools {

class BlockCompressor {
 public:
  explicit BlockCompressor(int level);  // 1..9
  ~BlockCompressor();
  BlockCompressor(const BlockCompressor&) = delete;
  BlockCompressor& operator=(const BlockCompressor&) = delete;

  // Replaces `output` with `input` compressed; `last` closes the stream. Fails only when memory
  // runs out.
  Status Compress(const std::vector<std::uint8_t>& input, bool last,
                  std::vector<std::uint8_t>* output);

 private:
  Status CompressOpen(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>* output);

  int level_;
  libdeflate_compressor* closing_ = nullptr;
  z_stream_s* open_ = nullptr;
};

}  // namespace orvane::tools
