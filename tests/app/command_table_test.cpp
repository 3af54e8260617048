// The program's table as the page meets it: the cancels are answered as they arrive,
// however busy the lane and the worker pool are.
#include "app/command_table.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "core/task_pool.h"
#include "platform/fake.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// Holds every thread that reaches it until the test lets them go.
struct Hold {
  std::mutex mutex;
  std::condition_variable released_cv;
  bool released = false;
  void wait() {
    std::unique_lock lock(mutex);
    released_cv.wait_for(lock, 30s, [this] { return released; });
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    released_cv.notify_all();
  }
};

TEST(CommandTable, CancelsAreAnsweredWhileTheLaneAndEveryWorkerAreBusy) {
  command::AppState state;
  platform::FakeDialogs dialogs;
  platform::FakeDesktop desktop;
  platform::Services services{dialogs, desktop, {}};
  Hold hold;
  core::TaskPools pools;
  const command::Runtime runtime{state, services, pools};

  // A long at-once command on the lane, and more stalled tasks than there are workers
  // on any machine.
  ASSERT_TRUE(pools.lane.post([&] { hold.wait(); }));
  for (int i = 0; i < 512; ++i) ASSERT_TRUE(pools.workers.post([&] { hold.wait(); }));

  const command::CancelFlag generation = command::make_cancel_flag();
  state.generation_cancel.with([&](command::CancelFlag& slot) { slot = generation; });
  const command::CancelFlag download = command::make_cancel_flag();
  state.downloads.with([&](auto& map) { map["t-7"] = download; });

  const std::pair<const char*, const char*> cancels[] = {
      {"cancel_generation", "{}"},
      {"cancel_saved_image_download", R"({"transferId":"t-7"})"},
      {"cancel_upscale", "{}"},
  };
  for (const auto& [name, args] : cancels) {
    std::promise<command::Reply> answered;
    auto answer = answered.get_future();
    command::Call call{name, command::CallBody{{args}}, "main", nullptr,
                       [&](command::Reply r) { answered.set_value(std::move(r)); }};
    ASSERT_TRUE(command_table().dispatch(runtime, std::move(call))) << name;
    ASSERT_EQ(answer.wait_for(0s), std::future_status::ready) << name << " waited behind other work";
    EXPECT_EQ(answer.get().body, "null") << name;
  }
  EXPECT_TRUE(generation->load());
  EXPECT_TRUE(download->load());
  EXPECT_TRUE(state.downloads.with([](auto& map) { return map.contains("t-7"); })) << "the entry stays in place";
  hold.release();
}

}  // namespace
}  // namespace app
