/*
 * Runs a reader thread and a pool of compressing threads, and hands their output to a single
 * consumer through TakePiece, in file order. The reader opens each file, checks it is still the
 * one the scan saw, and cuts it into pieces that it gathers into batches. Those batches go into
 * batches_, the consumer's queue, and into to_compress_, the workers' queue. Workers fill batches
 * in any order, but the consumer waits for the front batch to be done, so order is kept. All
 * shared state sits under mutex_. bytes_in_flight_ bounds the memory held: the reader waits on
 * room_, workers on work_, and the consumer on finished_.
 */
#include "tools/packer/compression_pipeline.h"

#include <libdeflate.h>

#include <algorithm>

#include "platform/source_file.h"
#include "tools/packer/block_compressor.h"

namespace orvane::tools {
namespace {

// The status change time is left out here, because ReadFile compares it separately against the
// time seen when the file was opened.
bool SameState(const platform::FileInfo& a, const platform::FileInfo& b) {
  return a.kind == b.kind && a.size == b.size && a.mtime_seconds == b.mtime_seconds &&
         a.mtime_nanoseconds == b.mtime_nanoseconds && a.device == b.device && a.inode == b.inode;
}

Status Changed(const std::string& path) {
  return Status::Error(path, "changed while it was being packed");
}

}  // namespace

CompressionPipeline::CompressionPipeline(std::string folder, std::vector<const FolderEntry*> files,
                                         int level)
    : folder_(std::move(folder)), jobs_(std::move(files)), level_(level) {
  // hardware_concurrency may report 0, so there is always at least one worker.
  unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  // The threads start at once, and `this` must outlive them; the destructor joins them.
  threads_.emplace_back(&CompressionPipeline::ReadFiles, this);
  for (unsigned i = 0; i < workers; ++i) {
    threads_.emplace_back(&CompressionPipeline::CompressBatches, this);
  }
}

// Sets stopping_ under the lock so that no waiting thread misses it, then wakes the reader and the
// workers so they can return before the joins.
CompressionPipeline::~CompressionPipeline() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  room_.notify_all();
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

// Pieces of the front batch are handed out one by one; taken_from_front_ counts those already
// taken. Once they are exhausted, the batch's error is returned if it has one; otherwise the batch
// is dropped and the wait repeats for the next.
Status CompressionPipeline::TakePiece(std::size_t job, CompressedPiece* piece) {
  std::unique_lock lock(mutex_);
  while (true) {
    finished_.wait(lock, [&] {
      return (!batches_.empty() && batches_.front()->done) || (reading_done_ && batches_.empty());
    });
    if (batches_.empty()) {
      // Reading is over and nothing is left, yet the consumer still wants a piece for this job.
      return Status::Error(Path(job), "packer asked for more data than the file holds");
    }
    Batch& batch = *batches_.front();
    if (taken_from_front_ < batch.pieces.size()) {
      Piece& next = batch.pieces[taken_from_front_++];
      // Released as soon as a piece is taken, but the reader is woken only when a whole batch is
      // dropped, below.
      bytes_in_flight_ -= next.output.raw_size;
      if (next.job != job) return Status::Error(Path(job), "packer pieces out of order");
      *piece = std::move(next.output);
      return Status();
    }
    // The error comes only after every piece read before the failure, which is where the consumer
    // expects the failed file's data.
    if (!batch.error.ok()) return batch.error;
    batches_.pop_front();
    taken_from_front_ = 0;
    // The dropped batch may have made room for the reader.
    room_.notify_one();
  }
}

std::string CompressionPipeline::Path(std::size_t job) const {
  return platform::JoinPath(folder_, jobs_[job]->name);
}

// One batch is carried across files, so many small files share it. It is pushed when full, and the
// remainder is pushed at the end.
void CompressionPipeline::ReadFiles() {
  auto batch = std::make_unique<Batch>();
  for (std::size_t job = 0; job < jobs_.size(); ++job) {
    // A failure travels after the pieces read before it, to the writer, which meets it where
    // the file's data would have been.
    batch->error = ReadFile(job, &batch);
    if (!batch->error.ok()) break;
    std::lock_guard lock(mutex_);
    // The stopping check between files lets the destructor end the reader without it reading the
    // remaining files.
    if (stopping_) return;
  }
  // An empty batch with no error is not queued; an empty one carrying an error still is, so the
  // error reaches the consumer.
  if (!batch->pieces.empty() || !batch->error.ok()) Push(std::move(batch));
  {
    std::lock_guard lock(mutex_);
    // Set only after the last push, so TakePiece reports no more data only once everything has
    // been queued.
    reading_done_ = true;
  }
  finished_.notify_one();
}

// Opens the file and compares it with the scan, then reads it in pieces of kPieceSize. A 2.5 MiB
// file gives pieces of 1 MiB, 1 MiB and 0.5 MiB, the last one flagged last.
Status CompressionPipeline::ReadFile(std::size_t job, std::unique_ptr<Batch>* batch) {
  const platform::FileInfo& scanned = jobs_[job]->info;
  std::string path = Path(job);
  platform::SourceFile source;
  platform::FileInfo opened;
  if (Status status = platform::SourceFile::Open(path, &source, &opened); !status.ok()) {
    return status;
  }
  // The file the scan saw, not another put in its place since.
  if (!SameState(opened, scanned)) return Changed(path);
  std::uint64_t remaining = scanned.size;
  while (remaining > 0) {
    std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kPieceSize));
    // False only while stopping. An ok status is returned then, and ReadFiles notices stopping_
    // and returns.
    if (!WaitForRoom(size)) return Status();
    // The piece joins the batch only once the file proved unchanged: the writer must meet a
    // failure before it has the file's last piece.
    Piece piece;
    piece.job = job;
    piece.input.resize(size);
    piece.output.raw_size = size;
    std::size_t count = 0;
    if (Status status = source.Read(piece.input.data(), size, &count); !status.ok()) {
      return status;
    }
    // A short read means the file shrank after the scan.
    if (count != size) return Changed(path);
    remaining -= size;
    piece.output.last = remaining == 0;
    if (piece.output.last) {
      platform::FileInfo now;  // and still as it was: not written to while it was read (even
      // by a writer that put the modification time back, which the status change time shows)
      if (Status status = source.GetInfo(&now); !status.ok()) return status;
      // Compares the final state with the scan, and the ctime with the one seen at opening. A
      // write that restored the modification time still moved the ctime.
      if (!SameState(now, scanned) || now.ctime_seconds != opened.ctime_seconds ||
          now.ctime_nanoseconds != opened.ctime_nanoseconds) {
        return Changed(path);
      }
    }
    (*batch)->pieces.push_back(std::move(piece));
    (*batch)->bytes += size;
    // A full 1 MiB piece alone passes kBatchBytes, so large files travel one piece per batch. A
    // batch of small pieces closes at 256 KiB or 64 pieces.
    if ((*batch)->bytes >= kBatchBytes || (*batch)->pieces.size() >= kBatchPieces) {
      Push(std::move(*batch));
      *batch = std::make_unique<Batch>();
    }
  }
  return Status();
}

bool CompressionPipeline::WaitForRoom(std::size_t size) {
  std::unique_lock lock(mutex_);
  // With nothing queued the reader may always go on: the writer could be waiting for the batch
  // the reader is still filling.
  room_.wait(lock, [&] {
    // With 4 MiB in flight, a 1 MiB piece waits until the consumer drops a batch. An empty queue
    // lets the reader go on even above the limit, since the consumer may be waiting for the very
    // batch being filled.
    return stopping_ || batches_.empty() || bytes_in_flight_ + size <= kMaxBytesInFlight;
  });
  if (stopping_) return false;
  bytes_in_flight_ += size;
  return true;
}

// A batch without pieces carries only an error. It is marked done at once and goes straight to the
// consumer; any other batch goes to the workers as well.
void CompressionPipeline::Push(std::unique_ptr<Batch> batch) {
  Batch* raw = batch.get();
  // The raw pointer is kept because ownership moves into batches_. to_compress_ points into
  // batches that batches_ owns.
  bool to_compress = !raw->pieces.empty();
  {
    std::lock_guard lock(mutex_);
    if (!to_compress) raw->done = true;
    batches_.push_back(std::move(batch));
    if (to_compress) to_compress_.push_back(raw);
  }
  if (to_compress) {
    work_.notify_one();
  } else {
    finished_.notify_one();
  }
}

// Each worker has its own BlockCompressor. A worker takes a batch, compresses all its pieces
// outside the lock, then marks the batch done.
void CompressionPipeline::CompressBatches() {
  BlockCompressor compressor(level_);
  while (true) {
    Batch* batch = nullptr;
    {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [&] { return stopping_ || !to_compress_.empty(); });
      if (stopping_) return;
      batch = to_compress_.front();
      to_compress_.pop_front();
    }
    for (Piece& piece : batch->pieces) {
      if (Status status = Compress(&compressor, &piece); !status.ok()) {
        // Keeps only the pieces compressed before the failure. The consumer takes those and then
        // meets the error, which is tagged with the failing file's path.
        batch->pieces.resize(static_cast<std::size_t>(&piece - batch->pieces.data()));
        batch->error = Status::Error(Path(piece.job), status.reason());
        break;
      }
    }
    {
      std::lock_guard lock(mutex_);
      // done is set under the lock so that the consumer's wait predicate sees it.
      batch->done = true;
    }
    finished_.notify_one();
  }
}

// The CRC is always taken over the uncompressed piece. Level 0 only moves the input into the
// output; other levels compress, with the last flag telling the compressor which piece is the
// file's final one.
Status CompressionPipeline::Compress(BlockCompressor* compressor, Piece* piece) const {
  CompressedPiece& output = piece->output;
  output.crc =
      static_cast<std::uint32_t>(libdeflate_crc32(0, piece->input.data(), piece->input.size()));
  if (level_ == 0) {
    output.data = std::move(piece->input);
  } else if (Status status = compressor->Compress(piece->input, output.last, &output.data);
             !status.ok()) {
    return status;
  }
  // Frees the input buffer once the output is made; at level 0 it was moved out already.
  piece->input = std::vector<std::uint8_t>();
  return Status();
}

}  // namespace orvane::tools
