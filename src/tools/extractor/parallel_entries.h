// Sharing work out between two threads. Decompressing and writing files are both slow enough
// that two threads nearly halve the time on two cores. One thread works from the front of the
// list and the other from the back, so that they meet once and otherwise work in different
// folders (creating files in one folder takes turns in the kernel).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/status.h"
#include "tools/extractor/entry_data.h"

namespace orvane::tools {

constexpr int kMaxWorkers = 2;

// Calls `work(worker, position)` once for every position in [0, count), with `worker` in
// [0, kMaxWorkers) telling which thread runs it: worker 0 takes positions from the front, worker 1
// from the back. After the first failure no further position is started, and that failure is
// returned.
Status ForEachInParallel(std::size_t count,
                         const std::function<Status(int worker, std::size_t position)>& work);

// Each worker's way to entry data: a reader of its own, so that both read and decompress at
// once (they share the open archive file, read by position).
class WorkerReaders {
 public:
  explicit WorkerReaders(const platform::ReadableFile& file);

  Status Read(int worker, const ArchiveEntry& entry, const DataSink& sink);

 private:
  std::vector<std::unique_ptr<EntryDataReader>> readers_;
};

}  // namespace orvane::tools
