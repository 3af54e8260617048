// The serial lane of at-once commands, the worker pool of tasks and the rows that run
// at receipt, through a table of test commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "command/dispatch.h"
#include "platform/fake.h"

namespace {

using command::CallContext;
using command::Reply;
using namespace std::chrono_literals;

// A door that calls wait behind until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool wait(std::chrono::seconds limit = 20s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// A save dialog that stays open until the test closes it, as a person would leave it.
class WaitingDialogs : public platform::Dialogs {
 public:
  Gate opened;
  Gate closed;
  std::optional<std::filesystem::path> save_file(const platform::SaveFileDialog&) override {
    opened.open();
    closed.wait();
    return std::nullopt;
  }
  std::vector<std::filesystem::path> open_files(const platform::OpenFilesDialog&) override { return {}; }
  std::optional<std::filesystem::path> pick_folder(const platform::FolderDialog&) override { return std::nullopt; }
};

// What the at-once probes saw: the order they ran in, and whether two ever overlapped.
struct LaneLog {
  std::mutex mutex;
  std::vector<std::int64_t> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
} lane_log;

Reply probe_in_order(CallContext& c) {
  QUILLARO_ARG(n, c.args.integer("n"));
  if (lane_log.running.fetch_add(1) != 0) lane_log.overlapped = true;
  {
    std::lock_guard lock(lane_log.mutex);
    lane_log.order.push_back(n);
  }
  // Long enough for a second thread, if there were one, to start the next call.
  std::this_thread::sleep_for(n % 7 == 0 ? 2ms : 50us);
  lane_log.running.fetch_sub(1);
  return Reply::value(n);
}

Reply probe_dialog(CallContext& c) {
  c.services.dialogs.save_file({});
  return Reply::value(std::string("dialog closed"));
}

Reply probe_quick(CallContext& c) { return Reply::value(std::string(c.command)); }

std::atomic<bool> cancel_flag{false};
Reply probe_cancel(CallContext&) {
  cancel_flag = true;
  return Reply::null();
}

// clang-format off
constexpr std::array<command::Command, 5> kRows{{
    {"probe_in_order", command::Runs::at_once, probe_in_order},
    {"probe_dialog", command::Runs::at_once, probe_dialog},
    {"probe_at_once", command::Runs::at_once, probe_quick},
    {"probe_as_task", command::Runs::task, probe_quick},
    {"probe_cancel", command::Runs::at_receipt, probe_cancel},
}};
// clang-format on

// Every answer, in the order they came.
struct Answers {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::pair<std::string, Reply>> got;

  std::function<void(Reply)> to(std::string name) {
    return [this, name = std::move(name)](Reply r) {
      std::lock_guard lock(mutex);
      got.emplace_back(name, std::move(r));
      arrived.notify_all();
    };
  }
  bool has(std::string_view name) {
    std::lock_guard lock(mutex);
    return std::ranges::any_of(got, [&](const auto& a) { return a.first == name; });
  }
  bool wait_for(std::string_view name) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, 20s,
                            [&] { return std::ranges::any_of(got, [&](const auto& a) { return a.first == name; }); });
  }
  std::vector<std::string> names() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& a : got) out.push_back(a.first);
    return out;
  }
};

class Lanes : public ::testing::Test {
 protected:
  void call(std::string_view command, std::string args, std::string answer_name = "") {
    command::Call c;
    c.command = std::string(command);
    c.payload = command::CallBody{{std::move(args)}};
    c.respond = answers_.to(answer_name.empty() ? std::string(command) : std::move(answer_name));
    ASSERT_TRUE(table_.dispatch(runtime_, std::move(c))) << command;
  }

  // The answers outlive the pools, whose shutdown lets queued calls finish.
  Answers answers_;
  command::CommandTable table_{kRows};
  command::AppState state_;
  WaitingDialogs dialogs_;
  platform::FakeDesktop desktop_;
  platform::Services services_{dialogs_, desktop_, {}};
  core::TaskPools pools_;
  command::Runtime runtime_{state_, services_, pools_};
};

TEST_F(Lanes, AtOnceCallsRunOneAtATimeInArrivalOrder) {
  constexpr int kCalls = 300;
  for (int n = 0; n < kCalls; ++n) call("probe_in_order", R"({"n":)" + std::to_string(n) + "}", std::to_string(n));
  ASSERT_TRUE(answers_.wait_for(std::to_string(kCalls - 1)));
  std::vector<std::int64_t> expected;
  std::vector<std::string> answered;
  for (int n = 0; n < kCalls; ++n) {
    expected.push_back(n);
    answered.push_back(std::to_string(n));
  }
  std::lock_guard lock(lane_log.mutex);
  EXPECT_EQ(lane_log.order, expected) << "run in the order they arrived";
  EXPECT_EQ(answers_.names(), answered) << "answered in that order";
  EXPECT_FALSE(lane_log.overlapped) << "each ran to its end before the next began";
}

TEST_F(Lanes, AnOpenDialogDelaysLaterAtOnceCallsButNotTasksNorCancels) {
  call("probe_dialog", "{}");
  ASSERT_TRUE(dialogs_.opened.wait());
  call("probe_at_once", "{}");
  call("probe_as_task", "{}");
  call("probe_cancel", "{}");
  EXPECT_TRUE(answers_.has("probe_cancel")) << "a cancel is answered as it arrives";
  EXPECT_TRUE(cancel_flag);
  ASSERT_TRUE(answers_.wait_for("probe_as_task")) << "a task runs beside the dialog";
  EXPECT_FALSE(answers_.has("probe_at_once")) << "an at-once call waits for the dialog";
  dialogs_.closed.open();
  ASSERT_TRUE(answers_.wait_for("probe_at_once"));
  // The task and the cancel may answer in either order; both come before the lane's two.
  auto names = answers_.names();
  ASSERT_EQ(names.size(), 4u);
  std::sort(names.begin(), names.begin() + 2);
  EXPECT_EQ(names, (std::vector<std::string>{"probe_as_task", "probe_cancel", "probe_dialog", "probe_at_once"}));
}

TEST_F(Lanes, CallsThatArriveWhileShuttingDownAreAnswered) {
  pools_.lane.shutdown();
  pools_.workers.shutdown();
  call("probe_at_once", "{}");
  call("probe_as_task", "{}");
  call("probe_cancel", "{}");
  const std::pair<const char*, Reply> expected[] = {
      {"probe_at_once", Reply::error(command::shutting_down_text("probe_at_once"))},
      {"probe_as_task", Reply::error(command::shutting_down_text("probe_as_task"))},
      {"probe_cancel", Reply::null()},
  };
  std::lock_guard lock(answers_.mutex);
  ASSERT_EQ(answers_.got.size(), std::size(expected)) << "every call is answered, at once";
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(answers_.got[i].first, expected[i].first);
    EXPECT_EQ(answers_.got[i].second.kind, expected[i].second.kind) << expected[i].first;
    EXPECT_EQ(answers_.got[i].second.body, expected[i].second.body) << expected[i].first;
  }
  EXPECT_EQ(command::shutting_down_text("history_save"), "history_save: 程序正在退出，命令没有运行");
}

}  // namespace
