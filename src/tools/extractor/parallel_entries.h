// Sharing work out between two threads. Decompressing and writing files are both slow enough
// that two threads nearly halve the time on two cores. One thread works from the front of the
// list and the other from the back, so that they meet once and otherwise work in different
// folders (creating files in one folder takes turns in the kernel).
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/status.h"
#include "tools/extractor/zip_reader.h"

namespace orvane::tools {

constexpr int kMaxWorkers = 2;

// Calls `work(worker, position)` once for every position in [0, count), with `worker` in
// [0, kMaxWorkers) telling which thread runs it: worker 0 takes positions from the front, worker 1
// from the back. After the first failure no further position is started, and that failure is
// returned.
Status ForEachInParallel(std::size_t count,
                         const std::function<Status(int worker, std::size_t position)>& work);

// Each worker's way to entry data: a reader and a buffer. Worker 1 gets a reader of its own when
// the archive's central directory is small enough to hold twice, so that both decompress at
// once; for archives with very many entries it shares worker 0's reader, to keep memory small
// (decompression then takes turns, while file writing still runs side by side).
class WorkerReaders {
 public:
  // `entry_count` is the number of entries the workers are going to read.
  WorkerReaders(ZipReader& reader, std::size_t entry_count);

  Status Read(int worker, const ArchiveEntry& entry, const DataSink& sink);

 private:
  ZipReader& first_;
  ZipReader second_;
  bool has_second_ = false;
  std::vector<std::vector<char>> buffers_;
};

}  // namespace orvane::tools
