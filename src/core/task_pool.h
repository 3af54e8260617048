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

// The pools of the program.
struct TaskPools {
  TaskPool workers;
  TaskPool blocking;
  TaskPool lane;
  TaskPools();
};

}  // namespace core
