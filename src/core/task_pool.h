// Fixed-size thread pools: the worker pool runs command tasks, the blocking pool
// runs file, folder and decoding work, and the lane, one thread, runs the at-once
// commands one after the other in the order they were posted. Shutdown finishes
// queued work, then joins.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace core {

// A job given to TaskPool::run that ended by throwing: it did not complete.
struct TaskFailed {
  std::string what;
};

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
  // A job that throws gives TaskFailed: its exception ends on the pool and never
  // reaches the caller.
  template <class F>
  auto run(F&& fn) -> std::expected<std::invoke_result_t<F>, TaskFailed> {
    using Result = std::expected<std::invoke_result_t<F>, TaskFailed>;
    auto task = std::make_shared<std::packaged_task<Result()>>([&fn]() -> Result {
      try {
        if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
          fn();
          return {};
        } else {
          return fn();
        }
      } catch (const std::exception& e) {
        return std::unexpected(TaskFailed{e.what()});
      } catch (...) {
        return std::unexpected(TaskFailed{"unknown exception"});
      }
    });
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
