// A long step run on a thread of its own, while the thread that runs the windows shows how far
// it has come (see progress_window.h).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "ui/progress_window.h"

namespace orvane::ui {

class BackgroundStep : public ProgressWatch {
 public:
  explicit BackgroundStep(std::string heading);
  ~BackgroundStep() override;  // waits until the work has ended
  BackgroundStep(const BackgroundStep&) = delete;
  BackgroundStep& operator=(const BackgroundStep&) = delete;

  // Starts `work` on a thread of its own; once.
  void Start(std::function<void()> work);

  // True once the work has ended; waits up to `limit` for that.
  bool WaitUntilEnded(std::chrono::milliseconds limit);

  // Keeps the step's latest figures; from any thread.
  void Update(const platform::WorkCounts& counts);

  ProgressSnapshot Look() const override;

 private:
  mutable std::mutex mutex_;
  std::condition_variable ended_signal_;
  ProgressSnapshot snapshot_;
  std::thread thread_;
};

// Where a user interface keeps the long step it runs now, for its UpdateProgress to find.
class CurrentBackgroundStep {
 public:
  // Runs `work` on a thread of its own as the current step, and `show` with it on this thread;
  // returns once both have ended.
  void Run(std::string_view heading, const std::function<void()>& work,
           const std::function<void(BackgroundStep&)>& show);

  // Passes `counts` on to the current step; nothing when there is none. From any thread.
  void Update(const platform::WorkCounts& counts);

 private:
  std::atomic<BackgroundStep*> busy_{nullptr};
};

}  // namespace orvane::ui
