#include "tools/packer/compression_pipeline.h"

#include <libdeflate.h>

#include <algorithm>

#include "platform/source_file.h"
#include "tools/packer/block_compressor.h"

namespace orvane::tools {
namespace {

bool SameState(const platform::FileInfo& a, const platform::FileInfo& b) {
  return a.kind == b.kind && a.size == b.size && a.mtime_seconds == b.mtime_seconds &&
         a.mtime_nanoseconds == b.mtime_nanoseconds && a.device == b.device && a.inode == b.inode;
}

Status Changed(const std::string& path) {
  return Status::Error(path, "changed while it was being packed");
}

}  // namespace

CompressionPipeline::CompressionPipeline(std::vector<CompressionJob> jobs, int level)
    : jobs_(std::move(jobs)), level_(level) {
  unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  threads_.emplace_back(&CompressionPipeline::ReadFiles, this);
  for (unsigned i = 0; i < workers; ++i) {
    threads_.emplace_back(&CompressionPipeline::CompressPieces, this);
  }
}

CompressionPipeline::~CompressionPipeline() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  room_.notify_all();
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

Status CompressionPipeline::TakePiece(std::size_t job, CompressedPiece* piece) {
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] {
    return (!slots_.empty() && slots_.front()->done) || (reading_done_ && slots_.empty());
  });
  if (slots_.empty()) {
    return Status::Error(jobs_[job].path, "packer asked for more data than the file holds");
  }
  std::unique_ptr<Slot> slot = std::move(slots_.front());
  slots_.pop_front();
  bytes_in_flight_ -= slot->piece.raw_size;
  lock.unlock();
  room_.notify_one();
  if (!slot->error.ok()) return slot->error;
  if (slot->job != job) return Status::Error(jobs_[job].path, "packer pieces out of order");
  *piece = std::move(slot->piece);
  return Status();
}

void CompressionPipeline::ReadFiles() {
  for (std::size_t job = 0; job < jobs_.size(); ++job) {
    Status status = ReadFile(job);
    if (!status.ok()) {
      // The writer meets the failure where the file's data would have been.
      auto slot = std::make_unique<Slot>();
      slot->job = job;
      slot->error = status;
      slot->done = true;
      Push(std::move(slot));
      break;
    }
    std::lock_guard lock(mutex_);
    if (stopping_) break;
  }
  {
    std::lock_guard lock(mutex_);
    reading_done_ = true;
  }
  finished_.notify_one();
}

Status CompressionPipeline::ReadFile(std::size_t job) {
  const CompressionJob& file = jobs_[job];
  platform::SourceFile source;
  if (Status status = platform::SourceFile::Open(file.path, &source); !status.ok()) return status;
  std::uint64_t remaining = file.scanned.size;
  while (remaining > 0) {
    std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kPieceSize));
    if (!WaitForRoom(size)) return Status();
    auto slot = std::make_unique<Slot>();
    slot->job = job;
    slot->input.resize(size);
    std::size_t count = 0;
    if (Status status = source.Read(slot->input.data(), size, &count); !status.ok()) {
      return status;
    }
    if (count != size) return Changed(file.path);
    remaining -= size;
    slot->piece.raw_size = size;
    slot->piece.last = remaining == 0;
    if (slot->piece.last) {
      // Compared by path after reading: catches a file edited in place (size, time) as well as
      // one replaced by another since the scan (device, inode).
      platform::FileInfo now;
      if (Status status = platform::GetFileInfo(file.path, &now); !status.ok()) return status;
      if (!SameState(now, file.scanned)) return Changed(file.path);
    }
    Push(std::move(slot));
  }
  return Status();
}

bool CompressionPipeline::WaitForRoom(std::size_t size) {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [&] {
    return stopping_ || slots_.empty() ||
           (slots_.size() < kMaxPiecesInFlight && bytes_in_flight_ + size <= kMaxBytesInFlight);
  });
  if (stopping_) return false;
  bytes_in_flight_ += size;
  return true;
}

void CompressionPipeline::Push(std::unique_ptr<Slot> slot) {
  Slot* raw = slot.get();
  bool done = raw->done;
  {
    std::lock_guard lock(mutex_);
    slots_.push_back(std::move(slot));
    if (!done) to_compress_.push_back(raw);
  }
  if (done) {
    finished_.notify_one();
  } else {
    work_.notify_one();
  }
}

void CompressionPipeline::CompressPieces() {
  BlockCompressor compressor(level_);
  while (true) {
    Slot* slot = nullptr;
    {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [&] { return stopping_ || !to_compress_.empty(); });
      if (stopping_) return;
      slot = to_compress_.front();
      to_compress_.pop_front();
    }
    CompressedPiece& piece = slot->piece;
    piece.crc =
        static_cast<std::uint32_t>(libdeflate_crc32(0, slot->input.data(), slot->input.size()));
    if (level_ == 0) {
      piece.data = std::move(slot->input);
    } else {
      Status status = compressor.Compress(slot->input, piece.last, &piece.data);
      if (!status.ok()) slot->error = Status::Error(jobs_[slot->job].path, status.reason());
    }
    slot->input = std::vector<std::uint8_t>();
    {
      std::lock_guard lock(mutex_);
      slot->done = true;
    }
    finished_.notify_one();
  }
}

}  // namespace orvane::tools
