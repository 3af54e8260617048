// Fixed-size thread pools: the worker pool runs command tasks, the blocking pool
// runs file, folder and decoding work, and the lane, one thread, runs the at-once
// commands one after the other in the order they were posted. Shutdown finishes
// queued work, then joins.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace core {

class TaskPool {
 public:
  explicit TaskPool(std::size_t threads);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // False once shutdown has begun; the job is then dropped.
  bool post(std::function<void()> job);
  // Runs `job` on the pool, or at once on this thread once shutdown has begun. The job
  // is moved, never copied, so it may hold a large reply.
  void post_or_run(std::function<void()> job);
  void shutdown();

  // Runs `fn` on this pool and waits for its result (call from another pool's thread).
  template <class F>
  auto run(F&& fn) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    auto result = task->get_future();
    if (!post([task] { (*task)(); })) (*task)();
    return result.get();
  }

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

// The pools of the program: `workers` threads (by default max(4, cores)), twice as
// many for blocking work, and the one-thread lane of the at-once commands.
struct TaskPools {
  TaskPool workers;
  TaskPool blocking;
  TaskPool lane;
  explicit TaskPools(std::size_t workers = default_worker_count());
  static std::size_t default_worker_count();
};

}  // namespace core
