#include "core/http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <uv.h>

#include <cerrno>
#include <limits>
#include <new>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>

#include "core/ascii.h"
#include "core/files.h"

namespace core::http {

const std::string* Head::header(std::string_view lower_name) const {
  for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
    if (it->name == lower_name) return &it->value;
  }
  return nullptr;
}

namespace {

using Clock = std::chrono::steady_clock;

// The longest time between two looks at the cancel flags when nobody calls notice_cancel.
constexpr Millis kFlagSweep{100};

// A kept body is reserved at its announced length up to this much, so that it is not
// grown by doubling (and copied each time); a larger claim grows as it arrives.
constexpr std::size_t kReserveLimit = std::size_t{512} << 20;
// And, for a large body, a little more, so that a text made in place from it (the JSON
// for the page around an image taken out of a reply) has room without a copy. Room
// never written takes no memory.
constexpr std::size_t kBodySlack = 64 * 1024;

// The announced body length of a head, if it gives one.
std::optional<std::size_t> content_length(const Head& head) {
  const std::string* value = head.header("content-length");
  if (!value || value->empty()) return std::nullopt;
  std::size_t n = 0;
  for (char c : *value) {
    if (c < '0' || c > '9' || n > (std::numeric_limits<std::size_t>::max() - 9) / 10) return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

// libcurl before 8.9 has no option for the number of keep-alive probes.
int set_socket_options(void* user, curl_socket_t fd, curlsocktype purpose) {
  if (purpose == CURLSOCKTYPE_IPCXN) {
    const int probes = static_cast<const Settings*>(user)->keepalive_probes;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
  }
  return CURL_SOCKOPT_OK;
}

std::string_view trim_http_space(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

Error timed_out(Clock::time_point start) {
  const auto ms = std::chrono::duration_cast<Millis>(Clock::now() - start).count();
  return {Error::Kind::timeout, fmt::format("Operation timed out after {} milliseconds", ms)};
}

template <class T>
void put(CURL* easy, CURLoption option, T value) {
  curl_easy_setopt(easy, option, value);
}

}  // namespace

class Engine;

// One request from its start to its answer. Built on the sending thread, then owned by
// the engine thread; freed when its timer handle has closed.
struct Transfer {
  Transfer(Engine* e, Request r, std::shared_ptr<const Settings> s, Done d)
      : engine(e), request(std::move(r)), settings(std::move(s)), done(std::move(d)) {}
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  Engine* engine;
  Request request;
  std::shared_ptr<const Settings> settings;
  Done done;
  Clock::time_point start = Clock::now();

  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  curl_slist* connect_to = nullptr;
  curl_mime* mime = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};
  std::optional<Error> refused;  // before anything was sent

  Response response;
  bool head_done = false;
  bool stopped = false;           // a callback asked to stop
  bool out_of_memory = false;     // the body could not be held
  bool resend_refused = false;    // libcurl was about to send the request again
  bool stale_connection = false;  // the reused connection was closed by the server while idle
  bool restarted = false;         // once, on a fresh connection, after a stale one
  bool added = false;
  long requests_sent = 0;
  Clock::time_point last_activity = start;
  uv_timer_t limit_timer{};
  Clock::time_point armed_for = Clock::time_point::max();

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (mime) curl_mime_free(mime);
    curl_slist_free_all(headers);
    curl_slist_free_all(connect_to);
  }

  // The earliest of the deadline, the response wait and the idle wait that apply now.
  std::optional<Clock::time_point> next_limit() const {
    std::optional<Clock::time_point> best;
    auto consider = [&](Clock::time_point at) {
      if (!best || at < *best) best = at;
    };
    if (request.deadline) consider(*request.deadline);
    if (request.response_timeout && !head_done) consider(start + *request.response_timeout);
    const auto idle =
        request.idle_timeout_now ? std::optional<Millis>(request.idle_timeout_now()) : request.idle_timeout;
    if (idle && head_done) consider(last_activity + *idle);
    return best;
  }
};

void on_limit(uv_timer_t* handle);

// Sets the transfer's timer to its next limit.
void arm(Transfer& t) {
  const auto limit = t.next_limit();
  if (!limit) {
    uv_timer_stop(&t.limit_timer);
    t.armed_for = Clock::time_point::max();
    return;
  }
  uv_update_time(t.limit_timer.loop);
  const auto left = std::chrono::ceil<Millis>(*limit - Clock::now()).count();
  uv_timer_start(&t.limit_timer, on_limit, static_cast<std::uint64_t>(std::max<Millis::rep>(left, 0)), 0);
  t.armed_for = *limit;
}

// After activity: a limit that moved later is left to the timer, which re-arms when it
// fires; one that came sooner (a shorter idle limit) is armed now.
void arm_if_sooner(Transfer& t) {
  const auto limit = t.next_limit();
  if (limit && *limit < t.armed_for) arm(t);
}

struct Wait {
  Wait(Millis d, CancelFlag c, WaitDone w) : duration(d), cancel(std::move(c)), done(std::move(w)) {}
  uv_timer_t timer{};
  Millis duration{};
  CancelFlag cancel;
  WaitDone done;
};

class Engine {
 public:
  // Starts the engine on the first call; nullptr with curl's description when it cannot.
  static Engine* instance(std::string* error);
  // The engine when it has started, else nullptr.
  static Engine* running() { return running_.load(std::memory_order_acquire); }

  void submit(Transfer* transfer);
  void submit(Wait* wait);
  void wake() { uv_async_send(&async_); }
  CURLSH* share() const { return share_; }

  // The sockets of the engine's connections, so that a reused one can be looked at
  // before a request goes out on it.
  curl_socket_t open_socket(const curl_sockaddr& address);
  int close_socket(curl_socket_t fd);
  enum class Connection : std::uint8_t { fresh, reused, stale };
  // The connection a request is about to go out on, by its local address; marks it used.
  Connection claim(std::string_view local_ip, int local_port);

 private:
  Engine() = default;
  bool start(std::string* error);

  static void on_async(uv_async_t* handle);
  static void on_curl_timeout(uv_timer_t* handle);
  static void on_sweep(uv_timer_t* handle);
  friend void on_limit(uv_timer_t* handle);
  static void on_wait_over(uv_timer_t* handle);
  static int on_socket(CURL* easy, curl_socket_t fd, int what, void* user, void* socket_data);
  static int on_timer(CURLM* multi, long timeout_ms, void* user);
  static void on_poll(uv_poll_t* handle, int status, int events);

  void adopt_new();
  void adopt(Transfer* t);
  void adopt(Wait* w);
  void read_messages();
  void look_at_flags();
  void keep_sweeping();
  void restart_fresh(Transfer* t);
  void finish(Transfer* t, Result result);
  void finish(Wait* w, bool elapsed);
  Result outcome(Transfer* t, CURLcode code);

  uv_loop_t loop_{};
  uv_async_t async_{};
  uv_timer_t curl_timer_{};
  uv_timer_t sweep_{};
  CURLM* multi_ = nullptr;
  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks_;
  std::thread thread_;

  std::mutex incoming_mutex_;
  std::vector<Transfer*> new_transfers_;
  std::vector<Wait*> new_waits_;

  // Touched on the engine thread only.
  struct SocketUse {
    bool used = false;  // a request went out on it
    int local_port = 0;
    std::string local_ip;
  };
  std::unordered_map<curl_socket_t, SocketUse> sockets_;
  std::unordered_set<Transfer*> transfers_;
  std::unordered_set<Wait*> waits_;

  static inline std::atomic<Engine*> running_{nullptr};
};

namespace {

struct Socket {
  uv_poll_t poll{};
  curl_socket_t fd;
  Engine* engine;
  CURLM* multi;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim (1xx) head came before, or this is the first.
    t.response.headers.clear();
    return n;
  }
  if (trim_http_space(line).empty()) {
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && !t.head_done) {
      t.response.status = status;
      t.head_done = true;
      t.last_activity = Clock::now();
      arm(t);  // from the response wait to the idle wait
      if (t.request.on_head && !t.request.on_head(t.response)) {
        t.stopped = true;
        return 0;
      }
      if (!t.request.on_body) {
        if (auto length = content_length(t.response); length && *length <= kReserveLimit) {
          try {
            t.response.body.reserve(*length + (*length >= kBodySlack ? kBodySlack : 0));
            advise_huge_pages(t.response.body.data(), t.response.body.capacity());
          } catch (const std::bad_alloc&) {
            t.out_of_memory = true;
            return 0;
          }
        }
      }
    }
    return n;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !t.response.headers.empty()) {
    auto& last = t.response.headers.back().value;
    last += ' ';
    last += trim_http_space(line);
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  t.response.headers.push_back({core::ascii_lower(trim_http_space(line.substr(0, colon))),
                                std::string(trim_http_space(line.substr(colon + 1)))});
  return n;
}

// An allocation that fails here must not unwind through libcurl: the transfer ends
// with an out-of-memory error instead.
size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  t.last_activity = Clock::now();
  if (t.request.idle_timeout_now) arm_if_sooner(t);
  try {
    if (t.request.on_body) {
      if (!t.request.on_body(std::string_view(data, n))) {
        t.stopped = true;
        return 0;
      }
    } else {
      t.response.body.append(data, n);
    }
  } catch (const std::bad_alloc&) {
    t.out_of_memory = true;
    return 0;
  }
  return n;
}

// Called before every sending of the request. A reused connection that the server
// closed while it was idle (a TLS close notice is still waiting, which libcurl's own
// check takes for life) is left before anything is sent, and the request starts once
// more on a fresh connection. A second call without a redirect between is libcurl
// sending the request again after a reused connection died without a reply: refused,
// since the server may have acted on the first.
int on_prerequest(void* user, char*, char* local_ip, int, int local_port) {
  auto& t = *static_cast<Transfer*>(user);
  long redirects = 0;
  curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_COUNT, &redirects);
  if (++t.requests_sent > redirects + 1) {
    t.resend_refused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  if (t.engine->claim(local_ip, local_port) == Engine::Connection::stale && !t.restarted) {
    t.stale_connection = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  return static_cast<Engine*>(user)->open_socket(*address);
}

int on_close_socket(void* user, curl_socket_t fd) { return static_cast<Engine*>(user)->close_socket(fd); }

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<std::mutex*>(user)[static_cast<std::size_t>(data)].lock();
}

void unlock_share(CURL*, curl_lock_data data, void* user) {
  static_cast<std::mutex*>(user)[static_cast<std::size_t>(data)].unlock();
}

// Sets every option of a transfer; a refusal is kept for the engine to answer.
void prepare(Transfer& t) {
  CURLSH* share = t.engine->share();
  const Request& request = t.request;
  const Settings& s = *t.settings;
  for (const auto& header : request.headers) {
    // A line break in a header would start a header of its own.
    if ((header.name + header.value).find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      t.refused = Error{Error::Kind::network, fmt::format("invalid value for header `{}`", header.name)};
      return;
    }
  }
  t.easy = curl_easy_init();
  if (!t.easy) {
    t.refused = Error{Error::Kind::network, "curl handle allocation failed"};
    return;
  }
  CURL* easy = t.easy;
  put(easy, CURLOPT_PRIVATE, &t);
  put(easy, CURLOPT_URL, request.url.c_str());
  // This program speaks HTTP only: a URL from a reply must not reach files or other protocols.
  put(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  put(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  put(easy, CURLOPT_SHARE, share);
  put(easy, CURLOPT_NOSIGNAL, 1L);
  put(easy, CURLOPT_ERRORBUFFER, t.error_buffer);
  put(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.value_or(s.total_timeout).count()));
  put(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.value_or(s.connect_timeout).count()));
  put(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  put(easy, CURLOPT_TCP_KEEPIDLE, static_cast<long>(s.keepalive_idle.count()));
  put(easy, CURLOPT_TCP_KEEPINTVL, static_cast<long>(s.keepalive_interval.count()));
  put(easy, CURLOPT_SOCKOPTFUNCTION, set_socket_options);
  put(easy, CURLOPT_SOCKOPTDATA, const_cast<Settings*>(&s));
  put(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(s.idle_age.count()));
  put(easy, CURLOPT_FOLLOWLOCATION, request.max_redirects > 0 ? 1L : 0L);
  put(easy, CURLOPT_MAXREDIRS, request.max_redirects);
  if (request.receive_buffer_bytes) put(easy, CURLOPT_BUFFERSIZE, *request.receive_buffer_bytes);
  put(easy, CURLOPT_HEADERFUNCTION, on_header);
  put(easy, CURLOPT_HEADERDATA, &t);
  put(easy, CURLOPT_WRITEFUNCTION, on_write);
  put(easy, CURLOPT_WRITEDATA, &t);
  put(easy, CURLOPT_PREREQFUNCTION, on_prerequest);
  put(easy, CURLOPT_PREREQDATA, &t);
  put(easy, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
  put(easy, CURLOPT_OPENSOCKETDATA, t.engine);
  put(easy, CURLOPT_CLOSESOCKETFUNCTION, on_close_socket);
  put(easy, CURLOPT_CLOSESOCKETDATA, t.engine);
  if (request.ca_file) put(easy, CURLOPT_CAINFO, request.ca_file->c_str());
  for (const auto& entry : request.connect_to) t.connect_to = curl_slist_append(t.connect_to, entry.c_str());
  if (t.connect_to) put(easy, CURLOPT_CONNECT_TO, t.connect_to);

  bool has_accept = false;
  for (const auto& header : request.headers) {
    has_accept = has_accept || core::equal_ignoring_ascii_case(header.name, "accept");
    t.headers = curl_slist_append(t.headers, fmt::format("{}: {}", header.name, header.value).c_str());
  }
  if (!has_accept) t.headers = curl_slist_append(t.headers, fmt::format("Accept: {}", s.default_accept).c_str());
  // No "Expect: 100-continue" pause before large bodies.
  t.headers = curl_slist_append(t.headers, "Expect:");
  put(easy, CURLOPT_HTTPHEADER, t.headers);

  if (!request.parts.empty()) {
    t.mime = curl_mime_init(easy);
    for (const auto& part : request.parts) {
      curl_mimepart* p = curl_mime_addpart(t.mime);
      curl_mime_name(p, part.name.c_str());
      curl_mime_data(p, part.data.data(), part.data.size());
      if (part.file_name) curl_mime_filename(p, part.file_name->c_str());
      if (part.content_type) curl_mime_type(p, part.content_type->c_str());
    }
    put(easy, CURLOPT_MIMEPOST, t.mime);
  } else if (request.body) {
    put(easy, CURLOPT_POSTFIELDS, request.body->data());
    put(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  }
  if (request.method == "HEAD") {
    put(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method == "GET" && !request.body && request.parts.empty()) {
    put(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.method != "POST") {
    put(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
}

}  // namespace

// Engine ---------------------------------------------------------------------------

Engine* Engine::instance(std::string* error) {
  static std::string failure;
  // Never destroyed: transfers may still run while the process exits.
  static Engine* engine = [] {
    auto* e = new Engine();
    if (!e->start(&failure)) return static_cast<Engine*>(nullptr);
    running_.store(e, std::memory_order_release);
    return e;
  }();
  if (!engine && error) *error = failure;
  return engine;
}

bool Engine::start(std::string* error) {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    *error = "curl_global_init failed";
    return false;
  }
  share_ = curl_share_init();
  multi_ = curl_multi_init();
  if (!share_ || !multi_) {
    *error = "curl handle allocation failed";
    return false;
  }
  for (auto data : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
    if (auto rc = curl_share_setopt(share_, CURLSHOPT_SHARE, data); rc != CURLSHE_OK) {
      *error = curl_share_strerror(rc);
      return false;
    }
  }
  // Transfers are set up on the sending threads, which touch the share.
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock_share);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock_share);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, share_locks_.data());

  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, on_socket);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, on_timer);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kIdleConnections);
  // One transfer per connection, as separate clients had: no HTTP/2 stream sharing.
  curl_multi_setopt(multi_, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));

  if (int rc = uv_loop_init(&loop_); rc != 0) {
    *error = uv_strerror(rc);
    return false;
  }
  loop_.data = this;
  uv_async_init(&loop_, &async_, on_async);
  async_.data = this;
  uv_timer_init(&loop_, &curl_timer_);
  curl_timer_.data = this;
  uv_timer_init(&loop_, &sweep_);
  sweep_.data = this;
  thread_ = std::thread([this] { uv_run(&loop_, UV_RUN_DEFAULT); });
  thread_.detach();
  return true;
}

void Engine::submit(Transfer* transfer) {
  {
    std::lock_guard lock(incoming_mutex_);
    new_transfers_.push_back(transfer);
  }
  uv_async_send(&async_);
}

void Engine::submit(Wait* wait) {
  {
    std::lock_guard lock(incoming_mutex_);
    new_waits_.push_back(wait);
  }
  uv_async_send(&async_);
}

void Engine::on_async(uv_async_t* handle) {
  auto* e = static_cast<Engine*>(handle->data);
  e->adopt_new();
  e->look_at_flags();
}

void Engine::adopt_new() {
  std::vector<Transfer*> transfers;
  std::vector<Wait*> waits;
  {
    std::lock_guard lock(incoming_mutex_);
    transfers.swap(new_transfers_);
    waits.swap(new_waits_);
  }
  for (Transfer* t : transfers) adopt(t);
  for (Wait* w : waits) adopt(w);
  // libcurl asks for a timeout of 0 for a handle just added; started here, the request
  // goes out in this turn of the loop rather than the next.
  if (!transfers.empty()) on_curl_timeout(&curl_timer_);
}

void Engine::adopt(Transfer* t) {
  uv_timer_init(&loop_, &t->limit_timer);
  t->limit_timer.data = t;
  transfers_.insert(t);
  if (t->refused) return finish(t, std::unexpected(*t->refused));
  if (curl_multi_add_handle(multi_, t->easy) != CURLM_OK) {
    return finish(t, std::unexpected(Error{Error::Kind::network, "curl_multi_add_handle failed"}));
  }
  t->added = true;
  arm(*t);
  keep_sweeping();
}

void Engine::adopt(Wait* w) {
  uv_timer_init(&loop_, &w->timer);
  w->timer.data = w;
  waits_.insert(w);
  if (w->cancel && w->cancel->load()) return finish(w, false);
  uv_timer_start(&w->timer, on_wait_over, static_cast<std::uint64_t>(std::max<Millis::rep>(w->duration.count(), 0)), 0);
  keep_sweeping();
}

void Engine::keep_sweeping() {
  if (!uv_is_active(reinterpret_cast<uv_handle_t*>(&sweep_))) {
    uv_timer_start(&sweep_, on_sweep, kFlagSweep.count(), kFlagSweep.count());
  }
}

void Engine::on_sweep(uv_timer_t* handle) {
  auto* e = static_cast<Engine*>(handle->data);
  e->look_at_flags();
  if (e->transfers_.empty() && e->waits_.empty()) uv_timer_stop(handle);
}

void Engine::look_at_flags() {
  std::vector<Transfer*> cancelled;
  for (Transfer* t : transfers_) {
    if (t->request.cancel && t->request.cancel->load()) cancelled.push_back(t);
  }
  for (Transfer* t : cancelled) finish(t, std::unexpected(Error{Error::Kind::cancelled, "the request was cancelled"}));
  std::vector<Wait*> stopped;
  for (Wait* w : waits_) {
    if (w->cancel && w->cancel->load()) stopped.push_back(w);
  }
  for (Wait* w : stopped) finish(w, false);
}

void on_limit(uv_timer_t* handle) {
  auto* t = static_cast<Transfer*>(handle->data);
  auto* e = static_cast<Engine*>(handle->loop->data);
  const auto limit = t->next_limit();
  if (limit && Clock::now() >= *limit) {
    Error error = timed_out(t->start);
    if (t->head_done) {
      t->response.body_error = std::move(error);
      return e->finish(t, std::move(t->response));
    }
    return e->finish(t, std::unexpected(std::move(error)));
  }
  arm(*t);
}

void Engine::on_wait_over(uv_timer_t* handle) {
  auto* w = static_cast<Wait*>(handle->data);
  static_cast<Engine*>(handle->loop->data)->finish(w, true);
}

int Engine::on_timer(CURLM*, long timeout_ms, void* user) {
  auto* e = static_cast<Engine*>(user);
  if (timeout_ms < 0) {
    uv_timer_stop(&e->curl_timer_);
  } else {
    // libcurl must not be called back from inside this callback: the loop runs it.
    uv_timer_start(&e->curl_timer_, on_curl_timeout, static_cast<std::uint64_t>(timeout_ms), 0);
  }
  return 0;
}

void Engine::on_curl_timeout(uv_timer_t* handle) {
  auto* e = static_cast<Engine*>(handle->data);
  int running = 0;
  curl_multi_socket_action(e->multi_, CURL_SOCKET_TIMEOUT, 0, &running);
  e->read_messages();
}

int Engine::on_socket(CURL*, curl_socket_t fd, int what, void* user, void* socket_data) {
  auto* e = static_cast<Engine*>(user);
  auto* socket = static_cast<Socket*>(socket_data);
  if (what == CURL_POLL_REMOVE) {
    if (socket) {
      uv_poll_stop(&socket->poll);
      uv_close(reinterpret_cast<uv_handle_t*>(&socket->poll),
               [](uv_handle_t* h) { delete static_cast<Socket*>(h->data); });
      curl_multi_assign(e->multi_, fd, nullptr);
    }
    return 0;
  }
  if (!socket) {
    socket = new Socket{{}, fd, e, e->multi_};
    if (uv_poll_init_socket(&e->loop_, &socket->poll, fd) != 0) {
      delete socket;
      return -1;
    }
    socket->poll.data = socket;
    curl_multi_assign(e->multi_, fd, socket);
  }
  int events = 0;
  if (what & CURL_POLL_IN) events |= UV_READABLE;
  if (what & CURL_POLL_OUT) events |= UV_WRITABLE;
  uv_poll_start(&socket->poll, events, on_poll);
  return 0;
}

void Engine::on_poll(uv_poll_t* handle, int status, int events) {
  auto* socket = static_cast<Socket*>(handle->data);
  int flags = 0;
  if (status < 0) flags |= CURL_CSELECT_ERR;
  if (events & UV_READABLE) flags |= CURL_CSELECT_IN;
  if (events & UV_WRITABLE) flags |= CURL_CSELECT_OUT;
  Engine* e = socket->engine;
  int running = 0;
  curl_multi_socket_action(e->multi_, socket->fd, flags, &running);
  e->read_messages();
}

void Engine::read_messages() {
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    Transfer* t = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
    const CURLcode code = msg->data.result;
    if (!t || !transfers_.contains(t)) continue;
    if (t->stale_connection && !t->restarted) {
      restart_fresh(t);
      continue;
    }
    finish(t, outcome(t, code));
  }
}

Result Engine::outcome(Transfer* t, CURLcode code) {
  if (code == CURLE_OK) {
    if (!t->head_done) curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &t->response.status);
    return std::move(t->response);
  }
  Error error;
  error.message = t->error_buffer[0] ? std::string(t->error_buffer) : std::string(curl_easy_strerror(code));
  if (t->resend_refused) {
    error.message = "the connection closed before any reply; the request is not sent again";
  }
  if (t->out_of_memory) {
    error.message = "out of memory for the response body";
    std::string().swap(t->response.body);  // what arrived is of no use
  }
  error.kind = t->out_of_memory                   ? Error::Kind::out_of_memory
               : t->stopped                       ? Error::Kind::stopped
               : code == CURLE_OPERATION_TIMEDOUT ? Error::Kind::timeout
                                                  : Error::Kind::network;
  if (t->head_done && error.kind != Error::Kind::stopped) {
    t->response.body_error = std::move(error);
    return std::move(t->response);
  }
  return std::unexpected(std::move(error));
}

// Nothing was sent on the stale connection, so starting again sends the request once.
void Engine::restart_fresh(Transfer* t) {
  curl_multi_remove_handle(multi_, t->easy);
  t->added = false;
  t->restarted = true;
  t->requests_sent = 0;
  t->error_buffer[0] = '\0';
  curl_easy_setopt(t->easy, CURLOPT_FRESH_CONNECT, 1L);
  if (curl_multi_add_handle(multi_, t->easy) != CURLM_OK) {
    return finish(t, std::unexpected(Error{Error::Kind::network, "curl_multi_add_handle failed"}));
  }
  t->added = true;
}

void Engine::finish(Transfer* t, Result result) {
  transfers_.erase(t);
  // Removing a transfer that is still running closes its connection.
  if (t->added) curl_multi_remove_handle(multi_, t->easy);
  t->added = false;
  uv_timer_stop(&t->limit_timer);
  Done done = std::move(t->done);
  uv_close(reinterpret_cast<uv_handle_t*>(&t->limit_timer),
           [](uv_handle_t* h) { delete static_cast<Transfer*>(h->data); });
  if (done) done(std::move(result));
}

void Engine::finish(Wait* w, bool elapsed) {
  waits_.erase(w);
  uv_timer_stop(&w->timer);
  WaitDone done = std::move(w->done);
  uv_close(reinterpret_cast<uv_handle_t*>(&w->timer), [](uv_handle_t* h) { delete static_cast<Wait*>(h->data); });
  if (done) done(elapsed);
}

curl_socket_t Engine::open_socket(const curl_sockaddr& address) {
  const curl_socket_t fd = ::socket(address.family, address.socktype | SOCK_CLOEXEC, address.protocol);
  if (fd != CURL_SOCKET_BAD) sockets_[fd] = {};
  return fd;
}

int Engine::close_socket(curl_socket_t fd) {
  sockets_.erase(fd);
  return ::close(fd);
}

Engine::Connection Engine::claim(std::string_view local_ip, int local_port) {
  for (auto& [fd, use] : sockets_) {
    if (use.local_port == 0) {
      sockaddr_storage local{};
      socklen_t length = sizeof local;
      if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) continue;
      char text[INET6_ADDRSTRLEN] = {};
      if (local.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(local);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        use.local_port = ntohs(v4.sin_port);
      } else if (local.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(local);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        use.local_port = ntohs(v6.sin6_port);
      }
      use.local_ip = text;
    }
    if (use.local_port != local_port || use.local_ip != local_ip) continue;
    if (!use.used) {
      use.used = true;
      return Connection::fresh;
    }
    // An idle HTTP/1.1 connection has nothing to read: end of stream, an error or bytes
    // nobody asked for mean the server is done with it.
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Connection::reused;
    return Connection::stale;
  }
  return Connection::fresh;
}

// Client ---------------------------------------------------------------------------

Client Client::make(Settings settings) { return Client(std::make_shared<const Settings>(std::move(settings))); }

void Client::send(Request request, Done done) const {
  std::string error;
  Engine* engine = Engine::instance(&error);
  if (!engine) return done(std::unexpected(Error{Error::Kind::network, std::move(error)}));
  auto* t = new Transfer(engine, std::move(request), settings_, std::move(done));
  prepare(*t);
  engine->submit(t);
}

void Client::wait(Millis duration, CancelFlag cancel, WaitDone done) const {
  Engine* engine = Engine::instance(nullptr);
  if (!engine) return done(true);
  engine->submit(new Wait(duration, std::move(cancel), std::move(done)));
}

void notice_cancel() {
  if (Engine* engine = Engine::running()) engine->wake();
}

}  // namespace core::http
