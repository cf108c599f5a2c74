#include "tools/extractor/parallel_entries.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace orvane::tools {

Status ForEachInParallel(
    ZipReader& reader, std::size_t count,
    const std::function<Status(int worker, ZipReader& reader, std::size_t position)>& work) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex failure_mutex;
  Status first_failure;

  auto run = [&](int worker, ZipReader& own_reader) {
    while (!failed.load()) {
      std::size_t position = next.fetch_add(1);
      if (position >= count) return;
      if (Status status = work(worker, own_reader, position); !status.ok()) {
        std::lock_guard<std::mutex> lock(failure_mutex);
        if (!failed.exchange(true)) first_failure = status;
        return;
      }
    }
  };

  ZipReader second_reader;
  bool two_threads = count > 1 && std::thread::hardware_concurrency() > 1 &&
                     ZipReader::Open(reader.path(), &second_reader).ok();
  if (!two_threads) {
    run(0, reader);
    return first_failure;
  }
  std::thread helper(run, 1, std::ref(second_reader));
  run(0, reader);
  helper.join();
  return first_failure;
}

}  // namespace orvane::tools
