// The program's one HTTP engine, over libcurl's multi interface on a libuv loop that
// runs on one thread of its own. Every transfer of the process runs there, so they
// share one connection cache and no thread waits for the network. A `Client` is a
// cheap handle: the engine plus the settings its requests start from.
//
// `send` starts a request from any thread and returns at once; its callbacks
// (`on_head`, `on_body`) and its answer run on the engine thread, so they must be
// short: hand CPU work to a pool. A request is never sent twice on its own (see
// http.cpp): a reused connection that dies before any reply fails the request.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::http {

using Millis = std::chrono::milliseconds;
using Deadline = std::chrono::steady_clock::time_point;
using CancelFlag = std::shared_ptr<const std::atomic<bool>>;

struct Settings {
  Millis total_timeout{300'000};  // connecting, sending and receiving the whole body; 0: none
  Millis connect_timeout{30'000};
  std::chrono::seconds keepalive_idle{30};
  std::chrono::seconds keepalive_interval{15};
  int keepalive_probes = 3;
  std::chrono::seconds idle_age{90};  // an idle connection older than this is not reused
  std::string default_accept = "*/*";
};

// Idle connections the engine keeps, all hosts together (libcurl bounds the whole cache,
// not each host): room for the gateway's eight and the delivery hosts' four each.
inline constexpr long kIdleConnections = 16;

struct Header {
  std::string name;  // lower-cased in responses
  std::string value;
};

// One part of a multipart/form-data body; a file part has a file name.
struct Part {
  std::string name;
  std::string data;
  std::optional<std::string> file_name;
  std::optional<std::string> content_type;

  static Part text(std::string name, std::string data) { return {std::move(name), std::move(data), {}, {}}; }
  static Part file(std::string name, std::string data, std::string file_name, std::string content_type) {
    return {std::move(name), std::move(data), std::move(file_name), std::move(content_type)};
  }
};

struct Head {
  long status = 0;
  std::vector<Header> headers;
  // The last value of a header, by lower-case name.
  const std::string* header(std::string_view lower_name) const;
};

struct Error {
  enum class Kind : std::uint8_t {
    timeout,        // a time limit or the deadline passed
    network,        // connecting, sending or receiving failed
    cancelled,      // the cancel flag was set
    stopped,        // a callback asked to stop
    out_of_memory,  // the body could not be held: an allocation failed while it arrived
  };
  Kind kind = Kind::network;
  std::string message;  // curl's description, or ours for our own limits
};

struct Response : Head {
  std::string body;  // empty when a body callback consumed it
  // Set when the head arrived but the body could not be read to its end.
  std::optional<Error> body_error;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::optional<std::string> body;  // sent as is
  std::vector<Part> parts;          // a multipart body when not empty

  std::optional<Millis> connect_timeout;   // else the client's
  std::optional<Millis> total_timeout;     // else the client's
  std::optional<Millis> response_timeout;  // from the start to the response head
  std::optional<Millis> idle_timeout;      // longest silence between body chunks
  // When set, asked after each chunk in place of idle_timeout: a limit that changes with the body.
  std::function<Millis()> idle_timeout_now;
  std::optional<Deadline> deadline;
  // Seen within 100 ms of being set, at once after `notice_cancel`.
  CancelFlag cancel;

  std::optional<long> receive_buffer_bytes;  // curl's receive buffer; larger suits large bodies
  long max_redirects = 0;                    // redirects are not followed by default
  std::vector<std::string> connect_to;       // CURLOPT_CONNECT_TO entries
  std::optional<std::string> ca_file;

  // Called once with the final head; returning false stops the transfer.
  std::function<bool(const Head&)> on_head;
  // Called per body chunk; the body is then not kept. Returning false stops.
  std::function<bool(std::string_view)> on_body;
};

// The result: the response, or an error when no response head arrived.
using Result = std::expected<Response, Error>;
// Called once with the result, on the engine thread.
using Done = std::function<void(Result)>;
// Called once on the engine thread: true when the wait ran out, false when it was cancelled.
using WaitDone = std::function<void(bool)>;

class Engine;

class Client {
 public:
  // The engine (libcurl, its TLS library and the engine thread) starts with the first
  // transfer or wait, so that a program that has not used the network yet holds none of it.
  static Client make(Settings settings = {});

  // When the engine cannot start, `done` is called at once, on this thread, with a
  // network error carrying curl's description.
  void send(Request request, Done done) const;
  // A timer on the engine thread; no thread sleeps through it. When the engine cannot
  // start, `done(true)` is called at once: the transfer after the wait fails instead.
  void wait(Millis duration, CancelFlag cancel, WaitDone done) const;
  const Settings& settings() const { return *settings_; }

 private:
  explicit Client(std::shared_ptr<const Settings> settings) : settings_(std::move(settings)) {}
  std::shared_ptr<const Settings> settings_;
};

// Makes the engine look at every cancel flag now; call it after setting one.
void notice_cancel();

}  // namespace core::http
