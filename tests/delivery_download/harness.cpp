/*
 * Builds JSON requests, runs them as commands and hands each outcome back through a future. The
 * request builders carry a test's script as the token, and transfer_args wraps the finished
 * request into the arguments Harness::start parses. Constructing a Harness brings up the server
 * and its route first, so no call can run before them.
 */
#include "delivery_download/harness.h"

#include <cstdlib>

#include <fmt/format.h>

#include "core/json.h"
#include "core/sha256.h"
#include "delivery_download/validation.h"

namespace delivery_test {

delivery_fixture::Server& fixture() {
  static delivery_fixture::Server server(std::array<std::string, 2>{std::string(delivery_download::kDeliveryHosts[0]),
                                                                    std::string(delivery_download::kDeliveryHosts[1])});
  // A second local static sets the environment exactly once, even with several threads. It has to
  // come after the server, whose route and CA file it reads.
  static const bool routed = [] {
    setenv("QUILLARO_DELIVERY_CONNECT_TO", server.connect_to().c_str(), 1);
    setenv("QUILLARO_DELIVERY_CA_FILE", server.ca_file().c_str(), 1);
    return true;
  }();
  (void)routed;
  return server;
}

Harness::Harness() { fixture(); }

std::future<CallResult> Harness::start(const std::string& command, const std::string& args_json) {
  struct Shared {
    std::mutex mutex;
    std::vector<Event> events;
    std::promise<CallResult> done;
  };
  // Both callbacks share ownership of this state, so it outlives start() for as long as either is
  // kept.
  auto shared = std::make_shared<Shared>();
  command::Call call;
  call.command = command;
  auto args = core::json::parse(args_json);
  if (!args) throw std::runtime_error("test arguments are not JSON: " + args_json);
  call.payload = std::move(*args);
  // The channel number is ignored: events land in one list, stamped on arrival.
  call.channels = std::make_shared<const command::ChannelSink>([shared](std::uint32_t, std::string event) {
    std::lock_guard lock(shared->mutex);
    shared->events.push_back({std::move(event), Clock::now()});
  });
  call.respond = [shared](command::Reply reply) {
    std::lock_guard lock(shared->mutex);
    // Events are copied under the lock, so one arriving after the reply stays out of the result. A
    // second reply would make set_value throw.
    shared->done.set_value({std::move(reply), shared->events, Clock::now()});
  };
  auto future = shared->done.get_future();
  command::Runtime runtime{state, services_, pools_};
  if (!app::command_table().dispatch(runtime, std::move(call))) throw std::runtime_error("no command " + command);
  return future;
}

std::string storage_url(int host_index, const std::string& token, int index, const std::string& ext) {
  return fmt::format("https://{}/storage/v1/object/sign/generation-results/{}/{}/{}.{}?token={}",
                     delivery_download::kDeliveryHosts[static_cast<std::size_t>(host_index)], kOwner, kRequest, index,
                     ext, token);
}

std::string json_quoted(std::string_view s) {
  std::string out;
  core::json::append_escaped(out, s);
  return out;
}

std::string download_request(const std::vector<std::string>& urls, std::size_t size, std::uint64_t timeout_ms,
                             const std::string& transfer, const std::string& mime) {
  std::string list;
  for (const auto& u : urls) {
    if (!list.empty()) list += ',';
    list += json_quoted(u);
  }
  // Hashing the fixture's own body for this type and size keeps digest and length consistent. The
  // request's index is fixed at 0, so the URLs must name file 0 too.
  const std::string digest = core::sha256_hex(delivery_fixture::image_body(mime, size));
  return fmt::format(
      R"({{"transferId":"{}","requestId":"{}","ownerId":"{}","index":0,"mimeType":"{}","byteLength":{},"sha256":"{}","urls":[{}],"timeoutMs":{}}})",
      transfer, kRequest, kOwner, mime, size, digest, list, timeout_ms);
}

std::string direct_request(const std::string& script, std::uint64_t timeout_ms, bool slow_failover,
                           const std::string& transfer) {
  // Only the script is escaped, since it may hold quotes; the other strings go in as they are.
  return fmt::format(
      R"({{"transferId":"{}","requestId":"{}","url":"https://{}/functions/v1/generate","token":{},"anonKey":"anon-key","timeoutMs":{},"slowFailover":{}}})",
      transfer, kRequest, delivery_download::kDeliveryHosts[0], json_quoted(script), timeout_ms, slow_failover);
}

std::string transfer_args(const std::string& request) {
  // The request is inserted as raw JSON, so an array works as well as an object.
  return fmt::format(R"({{"request":{},"onProgress":"__CHANNEL__:7"}})", request);
}

}  // namespace delivery_test
