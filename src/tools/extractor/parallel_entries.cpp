/*
 * Runs a job over positions 0 to count - 1 with at most two threads. Worker 0 takes positions from
 * the front and worker 1 from the back until they meet, and both stop after the first failure.
 * WorkerReaders gives each worker number its own EntryDataReader over the same file, indexed by
 * the worker number that ForEachInParallel passes in.
 */
#include "tools/extractor/parallel_entries.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace orvane::tools {
Status ForEachInParallel(std::size_t count,
                         const std::function<Status(int worker, std::size_t position)>& work) {
  // The next position from the front and one past the next from the back, in one word, so that
  // taking a position never waits.
  constexpr std::uint64_t kHalf = 32;
  // Front starts at 0 in the low 32 bits and back at count in the high bits. With count 5, worker
  // 0 moves front to 1 and takes 0, while worker 1 moves back to 4 and takes 4.
  std::atomic<std::uint64_t> ends{std::uint64_t{count} << kHalf};
  auto take = [&](int worker, std::size_t* position) {
    std::uint64_t current = ends.load();
    while (true) {
      std::uint64_t front = current & 0xffffffff, back = current >> kHalf;
      // Once front reaches back, every position has been handed out exactly once.
      if (front >= back) return false;
      std::uint64_t next = worker == 0 ? current + 1 : current - (std::uint64_t{1} << kHalf);
      // On failure, current is reloaded with the value the other worker stored, and the loop
      // retries.
      if (ends.compare_exchange_weak(current, next)) {
        *position = static_cast<std::size_t>(worker == 0 ? front : back - 1);
        return true;
      }
    }
  };

  std::atomic<bool> failed{false};
  std::mutex failure_mutex;
  Status first_failure;
  auto run = [&](int worker) {
    std::size_t position;
    while (!failed.load() && take(worker, &position)) {
      if (Status status = work(worker, position); !status.ok()) {
        std::lock_guard<std::mutex> lock(failure_mutex);
        // Only the first failure is stored. The other worker sees the flag and stops after the
        // item it is working on.
        if (!failed.exchange(true)) first_failure = status;
        return;
      }
    }
  };

  // Runs in order on the calling thread when there is nothing to share, when count does not fit in
  // 32 bits, or when the machine has a single hardware thread; it stops at the first failure.
  if (count < 2 || count > 0xffffffff || std::thread::hardware_concurrency() < 2) {
    for (std::size_t position = 0; position < count && first_failure.ok(); ++position) {
      first_failure = work(0, position);
    }
    return first_failure;
  }
  // The helper thread is worker 1 and the calling thread is worker 0; join ensures first_failure
  // is final before it is returned.
  std::thread helper(run, 1);
  run(0);
  helper.join();
  return first_failure;
}

WorkerReaders::WorkerReaders(const platform::ReadableFile& file) {
  for (int worker = 0; worker < kMaxWorkers; ++worker) {
    readers_.push_back(std::make_unique<EntryDataReader>(file));
  }
}

Status WorkerReaders::Read(int worker, const ArchiveEntry& entry, const DataSink& sink) {
  return readers_[static_cast<std::size_t>(worker)]->Read(entry, sink);
}

}  // namespace orvane::tools
