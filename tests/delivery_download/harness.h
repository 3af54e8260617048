// Calls the delivery commands through the real command table, with the scripted
// delivery service of this process as the route.
#pragma once

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "command/dispatch.h"
#include "delivery/delivery_server.h"
#include "platform/fake.h"

namespace delivery_test {

using Clock = std::chrono::steady_clock;

// Started once per test process; the commands reach it through the environment.
delivery_fixture::Server& fixture();

struct Event {
  std::string json;
  Clock::time_point at;
};

struct CallResult {
  command::Reply reply;
  std::vector<Event> events;
  Clock::time_point answered;
};

class Harness {
 public:
  Harness();
  // Starts a call; the future holds the answer and the events sent before it.
  std::future<CallResult> start(const std::string& command, const std::string& args_json);
  CallResult call(const std::string& command, const std::string& args_json) { return start(command, args_json).get(); }
  command::AppState state;

 private:
  platform::FakeDialogs dialogs_;
  platform::FakeDesktop desktop_;
  platform::Services services_{dialogs_, desktop_, {}};
  core::TaskPools pools_;
};

inline constexpr const char* kOwner = "6f1c2a4e-0b7d-4c1a-9e3f-5a2b8c7d9e01";
inline constexpr const char* kRequest = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
inline constexpr const char* kTransfer = "11111111-2222-4333-8444-555555555555";

// A signed storage URL of the fixture for `host_index` and the script `token`.
std::string storage_url(int host_index, const std::string& token, int index = 0, const std::string& ext = "png");
// A download request object with the fixture image of `size` bytes.
std::string download_request(const std::vector<std::string>& urls, std::size_t size, std::uint64_t timeout_ms = 30000,
                             const std::string& transfer = kTransfer, const std::string& mime = "image/png");
std::string direct_request(const std::string& script, std::uint64_t timeout_ms = 30000, bool slow_failover = false,
                           const std::string& transfer = kTransfer);
// The arguments of a transfer command: the request and a channel.
std::string transfer_args(const std::string& request);

}  // namespace delivery_test
