/*
 * Runs one piece of work on its own thread while the calling thread shows its progress. A mutex
 * guards the snapshot that the worker updates and the display reads, and a condition variable
 * signals the end. CurrentBackgroundStep points to the running step through an atomic pointer, so
 * reports from any thread reach it.
 */
#include "ui/background_step.h"

namespace orvane::ui {

BackgroundStep::BackgroundStep(std::string heading) { snapshot_.heading = std::move(heading); }

BackgroundStep::~BackgroundStep() {
  if (thread_.joinable()) thread_.join();
}

void BackgroundStep::Start(std::function<void()> work) {
  thread_ = std::thread([this, work = std::move(work)] {
    work();
    // The end flag is set under the lock, so WaitUntilEnded's predicate cannot miss the
    // notification.
    std::lock_guard<std::mutex> lock(mutex_);
    snapshot_.ended = true;
    ended_signal_.notify_all();
  });
}

bool BackgroundStep::WaitUntilEnded(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return ended_signal_.wait_for(lock, limit, [this] { return snapshot_.ended; });
}

void BackgroundStep::Update(const platform::WorkCounts& counts) {
  std::lock_guard<std::mutex> lock(mutex_);
  snapshot_.counts = counts;
}

ProgressSnapshot BackgroundStep::Look() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return snapshot_;
}

void CurrentBackgroundStep::Run(std::string_view heading, const std::function<void()>& work,
                                const std::function<void(BackgroundStep&)>& show) {
  {
    BackgroundStep busy{std::string(heading)};
    busy_ = &busy;  // before the work can report
    busy.Start(work);
    show(busy);
  }
  // Reached only after the destructor, at the end of the block above, has joined the worker.
  busy_ = nullptr;
}

void CurrentBackgroundStep::Update(const platform::WorkCounts& counts) {
  if (BackgroundStep* busy = busy_) busy->Update(counts);
}

}  // namespace orvane::ui
