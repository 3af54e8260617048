/*
 * Runs posted jobs on a fixed set of threads that share one queue, guarded by a mutex and a
 * condition variable. post adds to the queue and wakes a worker, while shutdown sets the flag that
 * makes post refuse and work wind down.
 */
#include "core/task_pool.h"

#include <algorithm>

namespace core {

TaskPool::TaskPool(std::size_t threads) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() { shutdown(); }

bool TaskPool::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void TaskPool::post_or_run(std::function<void()> job) {
  // post drops what it refuses, so the queue gets a small wrapper and the job itself survives here
  // to be run.
  auto shared = std::make_shared<std::function<void()>>(std::move(job));
  if (!post([shared] { (*shared)(); })) (*shared)();
}

void TaskPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) {
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  }
  threads_.clear();
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Empty here means stopping, so jobs still queued run first.
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // The lock is released by now, so a job may post to this pool.
    job();
  }
}

std::size_t TaskPools::default_worker_count() { return std::max(4u, std::thread::hardware_concurrency()); }

// Blocking work waits on disks and children, so it gets more threads than cores.
TaskPools::TaskPools(std::size_t worker_count) : workers(worker_count), blocking(worker_count * 2), lane(1) {}

}  // namespace core
