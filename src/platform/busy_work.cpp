/*
 * Runs a step on its own thread while another thread reads its latest counts under one mutex;
 * CurrentBusyWork forwards reports only while Run is under way.
 */
#include "platform/busy_work.h"

namespace orvane::platform {

BusyWork::BusyWork(std::string heading) { snapshot_.heading = std::move(heading); }

BusyWork::~BusyWork() {
  if (thread_.joinable()) thread_.join();
}

void BusyWork::Start(std::function<void()> work) {
  // The ended flag is set under the mutex before notifying, so the predicate in WaitUntilEnded
  // cannot miss it.
  thread_ = std::thread([this, work = std::move(work)] {
    work();
    std::lock_guard<std::mutex> lock(mutex_);
    snapshot_.ended = true;
    ended_signal_.notify_all();
  });
}

bool BusyWork::WaitUntilEnded(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return ended_signal_.wait_for(lock, limit, [this] { return snapshot_.ended; });
}

void BusyWork::Update(const WorkCounts& counts) {
  std::lock_guard<std::mutex> lock(mutex_);
  snapshot_.counts = counts;
}

ProgressSnapshot BusyWork::Look() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return snapshot_;
}

void CurrentBusyWork::Run(std::string_view heading, const std::function<void()>& work,
                          const std::function<void(BusyWork&)>& show) {
  {
    BusyWork busy{std::string(heading)};
    busy_ = &busy;  // before the work can report
    busy.Start(work);
    show(busy);
  }
  // Cleared only after the block: the destructor has joined the work thread, so the work can no
  // longer report through busy_.
  busy_ = nullptr;
}

void CurrentBusyWork::Update(const WorkCounts& counts) {
  if (BusyWork* busy = busy_) busy->Update(counts);
}

}  // namespace orvane::platform
