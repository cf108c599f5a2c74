#include "tools/extractor/parallel_entries.h"

#include <mutex>
#include <thread>

namespace orvane::tools {
namespace {

// About 10 MiB of libzip's central directory per reader.
constexpr std::uint64_t kMaxEntriesForSecondReader = 20000;

}  // namespace

Status ForEachInParallel(std::size_t count,
                         const std::function<Status(int worker, std::size_t position)>& work) {
  std::mutex mutex;  // guards everything below
  std::size_t front = 0, back = count;
  bool failed = false;
  Status first_failure;

  auto run = [&](int worker) {
    while (true) {
      std::size_t position;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (failed || front == back) return;
        position = worker == 0 ? front++ : --back;
      }
      if (Status status = work(worker, position); !status.ok()) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failed) first_failure = status;
        failed = true;
        return;
      }
    }
  };

  if (count < 2 || std::thread::hardware_concurrency() < 2) {
    run(0);
    return first_failure;
  }
  std::thread helper(run, 1);
  run(0);
  helper.join();
  return first_failure;
}

WorkerReaders::WorkerReaders(ZipReader& reader) : first_(reader) {
  for (int worker = 0; worker < kMaxWorkers; ++worker) buffers_.push_back(MakeDataBuffer());
  has_second_ = reader.entry_count() <= kMaxEntriesForSecondReader &&
                ZipReader::Open(reader.file(), &second_).ok();
}

Status WorkerReaders::Read(int worker, const ArchiveEntry& entry, const DataSink& sink) {
  ZipReader& reader = worker == 1 && has_second_ ? second_ : first_;
  return reader.ReadData(entry, buffers_[static_cast<std::size_t>(worker)], sink);
}

}  // namespace orvane::tools
