// A long step run on a thread of its own, while the thread that runs the windows shows how far
// it has come (see progress_window.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/progress_window.h"

namespace orvane::platform {

class BusyWork : public ProgressWatch {
 public:
  explicit BusyWork(std::string heading);
  ~BusyWork() override;  // waits until the work has ended
  BusyWork(const BusyWork&) = delete;
  BusyWork& operator=(const BusyWork&) = delete;

  // Starts `work` on a thread of its own; once.
  void Start(std::function<void()> work);

  // True once the work has ended; waits up to `limit` for that.
  bool WaitUntilEnded(std::chrono::milliseconds limit);

  // Keeps the step's latest figures; from any thread.
  void Update(const WorkCounts& counts);

  ProgressSnapshot Look() const override;

 private:
  mutable std::mutex mutex_;
  std::condition_variable ended_signal_;
  ProgressSnapshot snapshot_;
  std::thread thread_;
};

}  // namespace orvane::platform
