// The program's one HTTP client, over libcurl. A `Client` is cheap to copy and all
// copies share one pool of connections, DNS answers and TLS sessions. `send` runs
// one request on the calling thread (a worker, never the GTK main thread), its
// callbacks included, and notices its cancel flag and deadline within 100 ms.
// Any number of threads may send at once.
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

struct Settings {
  Millis total_timeout{300'000};  // connecting, sending and receiving the whole body
  Millis connect_timeout{30'000};
  std::chrono::seconds keepalive_idle{30};
  std::chrono::seconds keepalive_interval{15};
  int keepalive_probes = 3;
  long max_idle_connections = 8;  // per host
  std::chrono::seconds idle_age{90};
  std::string default_accept = "*/*";
};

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
    timeout,    // a time limit or the deadline passed
    network,    // connecting, sending or receiving failed
    cancelled,  // the cancel flag was set
    stopped,    // a callback asked to stop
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
  // When set, asked at each look in place of idle_timeout: a limit that changes with the body.
  std::function<Millis()> idle_timeout_now;
  std::optional<Deadline> deadline;
  const std::atomic<bool>* cancel = nullptr;  // must outlive send()

  std::optional<long> receive_buffer_bytes;  // curl's receive buffer; larger suits large bodies
  long max_redirects = 0;                // redirects are not followed by default
  std::vector<std::string> connect_to;  // CURLOPT_CONNECT_TO entries
  std::optional<std::string> ca_file;

  // Called once with the final head; returning false stops the transfer.
  std::function<bool(const Head&)> on_head;
  // Called per body chunk; the body is then not kept. Returning false stops.
  std::function<bool(std::string_view)> on_body;
};

// The result: the response, or an error when no response head arrived.
using Result = std::expected<Response, Error>;

class Client {
 public:
  // Fails with curl's description when the pool cannot be set up.
  static std::expected<Client, std::string> make(Settings settings = {});

  Result send(const Request& request) const;
  const Settings& settings() const;

  struct Pool;

 private:
  explicit Client(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}
  std::shared_ptr<Pool> pool_;
};

}  // namespace core::http
