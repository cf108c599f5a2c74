// Reads and compresses the files to pack ahead of the archive writer, on every core, with a
// bounded amount of data in flight whatever the files' sizes.
//
// One reader thread reads the files in order, in pieces of at most kPieceSize, and hands them to
// worker threads in batches (many small files travel together, so threads meet rarely); the
// writer (entry_writer.h) takes the compressed pieces back in the same order. A file must still
// be what the scan saw: replaced, grown, shrunk or touched while it is read, it fails the
// pipeline instead of being packed half old, half new.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/status.h"
#include "tools/packer/folder_scan.h"

namespace orvane::tools {

class BlockCompressor;

struct CompressedPiece {
  std::vector<std::uint8_t> data;  // raw deflate, or the bytes themselves at level 0
  std::uint32_t crc = 0;           // CRC-32 of the uncompressed piece
  std::uint64_t raw_size = 0;
  bool last = false;  // the file's final piece
};

class CompressionPipeline {
 public:
  static constexpr std::size_t kPieceSize = std::size_t{1} << 20;
  static constexpr std::size_t kBatchBytes = std::size_t{256} << 10;
  static constexpr std::size_t kBatchPieces = 64;
  static constexpr std::size_t kMaxBytesInFlight = std::size_t{4} << 20;

  // Starts the threads at once on `files` (regular files of non-zero size, in `folder`). Level 0
  // only computes CRCs.
  CompressionPipeline(std::string folder, std::vector<const FolderEntry*> files, int level);
  ~CompressionPipeline();  // stops and joins the threads, whatever was taken
  CompressionPipeline(const CompressionPipeline&) = delete;
  CompressionPipeline& operator=(const CompressionPipeline&) = delete;

  // Waits for the next piece, which must belong to job `job`: jobs are taken in order, and each
  // job's pieces in order until the last one.
  Status TakePiece(std::size_t job, CompressedPiece* piece);

 private:
  struct Piece {
    std::size_t job = 0;
    std::vector<std::uint8_t> input;
    CompressedPiece output;
  };
  struct Batch {
    std::vector<Piece> pieces;
    std::size_t bytes = 0;
    Status error;  // met after the pieces: the file that failed
    bool done = false;
  };

  void ReadFiles();
  Status ReadFile(std::size_t job, std::unique_ptr<Batch>* batch);
  // Waits for room for `size` more bytes; false when the pipeline is stopping.
  bool WaitForRoom(std::size_t size);
  void Push(std::unique_ptr<Batch> batch);
  void CompressBatches();
  Status Compress(BlockCompressor* compressor, Piece* piece) const;

  std::string Path(std::size_t job) const;

  std::string folder_;
  std::vector<const FolderEntry*> jobs_;
  int level_;

  std::mutex mutex_;
  std::condition_variable room_;                // the reader waits for space
  std::condition_variable work_;                // workers wait for batches to compress
  std::condition_variable finished_;            // the writer waits for its next batch
  std::deque<std::unique_ptr<Batch>> batches_;  // in the order the writer takes them
  std::deque<Batch*> to_compress_;
  std::size_t taken_from_front_ = 0;  // pieces of batches_.front() already taken
  std::size_t bytes_in_flight_ = 0;
  bool stopping_ = false;
  bool reading_done_ = false;

  std::vector<std::thread> threads_;
};

}  // namespace orvane::tools
