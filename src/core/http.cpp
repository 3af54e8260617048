#include "core/http.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>

namespace core::http {

const std::string* Head::header(std::string_view lower_name) const {
  for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
    if (it->name == lower_name) return &it->value;
  }
  return nullptr;
}

// The shared part of every copy. libcurl cannot share one connection cache between
// threads, so the pool keeps multi handles instead: each owns the connections its
// transfers left open, serves one transfer at a time, and the most recently used
// one is handed out first, so a request after another finds its connection. Since a
// multi handle keeps at most one idle connection per host, the number of idle
// multi handles bounds the idle connections per host. DNS answers and TLS sessions
// are shared by all of them through a curl share.
struct Client::Pool {
  Settings settings;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  struct Idle {
    CURLM* multi;
    std::chrono::steady_clock::time_point since;
  };
  std::mutex idle_mutex;
  std::vector<Idle> idle;  // most recently used last

  // A multi handle for one transfer; those idle longer than the idle age are closed.
  CURLM* take() {
    std::vector<Idle> expired;
    CURLM* multi = nullptr;
    {
      std::lock_guard lock(idle_mutex);
      const auto oldest = std::chrono::steady_clock::now() - settings.idle_age;
      auto keep = std::stable_partition(idle.begin(), idle.end(), [&](const Idle& i) { return i.since >= oldest; });
      expired.assign(keep, idle.end());
      idle.erase(keep, idle.end());
      if (!idle.empty()) {
        multi = idle.back().multi;
        idle.pop_back();
      }
    }
    for (const Idle& i : expired) curl_multi_cleanup(i.multi);
    if (!multi) {
      multi = curl_multi_init();
      // Room for the connections of a few hosts; one transfer at a time leaves at most one per host.
      if (multi) curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 4L);
    }
    return multi;
  }

  void give_back(CURLM* multi) {
    {
      std::lock_guard lock(idle_mutex);
      if (static_cast<long>(idle.size()) < settings.max_idle_connections) {
        idle.push_back({multi, std::chrono::steady_clock::now()});
        return;
      }
    }
    curl_multi_cleanup(multi);
  }

  ~Pool() {
    for (const Idle& i : idle) curl_multi_cleanup(i.multi);
    if (share) curl_share_cleanup(share);
  }
};

namespace {

constexpr Millis kPollSlice{100};  // the longest time between two looks at cancel and limits

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<Client::Pool*>(user)->locks[static_cast<std::size_t>(data)].lock();
}

void unlock_share(CURL*, curl_lock_data data, void* user) {
  static_cast<Client::Pool*>(user)->locks[static_cast<std::size_t>(data)].unlock();
}

bool global_init() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

// libcurl before 8.9 has no option for the number of keep-alive probes.
int set_socket_options(void* user, curl_socket_t fd, curlsocktype purpose) {
  if (purpose == CURLSOCKTYPE_IPCXN) {
    const int probes = static_cast<const Settings*>(user)->keepalive_probes;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
  }
  return CURL_SOCKOPT_OK;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim_http_space(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Everything one transfer's callbacks touch.
struct Transfer {
  const Request& request;
  CURL* easy = nullptr;
  Response response;
  bool head_done = false;
  bool stopped = false;  // a callback asked to stop
  std::chrono::steady_clock::time_point last_activity;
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
      t.last_activity = std::chrono::steady_clock::now();
      if (t.request.on_head && !t.request.on_head(t.response)) {
        t.stopped = true;
        return 0;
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
  t.response.headers.push_back(
      {lower_ascii(trim_http_space(line.substr(0, colon))), std::string(trim_http_space(line.substr(colon + 1)))});
  return n;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  t.last_activity = std::chrono::steady_clock::now();
  if (t.request.on_body) {
    if (!t.request.on_body(std::string_view(data, n))) {
      t.stopped = true;
      return 0;
    }
    return n;
  }
  t.response.body.append(data, n);
  return n;
}

template <class T>
void put(CURL* easy, CURLoption option, T value) {
  curl_easy_setopt(easy, option, value);
}

struct Handles {
  Client::Pool& pool;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headers = nullptr;
  curl_slist* connect_to = nullptr;
  curl_mime* mime = nullptr;
  bool added = false;
  ~Handles() {
    // Removing a transfer that is still running closes its connection.
    if (multi && easy && added) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) pool.give_back(multi);
    if (mime) curl_mime_free(mime);
    curl_slist_free_all(headers);
    curl_slist_free_all(connect_to);
  }
};

Error timed_out(std::chrono::steady_clock::time_point start) {
  const auto ms = std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start).count();
  return {Error::Kind::timeout, fmt::format("Operation timed out after {} milliseconds", ms)};
}

}  // namespace

std::expected<Client, std::string> Client::make(Settings settings) {
  if (!global_init()) return std::unexpected(std::string("curl_global_init failed"));
  auto pool = std::make_shared<Pool>();
  pool->settings = std::move(settings);
  pool->share = curl_share_init();
  if (!pool->share) return std::unexpected(std::string("curl_share_init failed"));
  for (auto data : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
    if (auto rc = curl_share_setopt(pool->share, CURLSHOPT_SHARE, data); rc != CURLSHE_OK) {
      return std::unexpected(std::string(curl_share_strerror(rc)));
    }
  }
  curl_share_setopt(pool->share, CURLSHOPT_LOCKFUNC, lock_share);
  curl_share_setopt(pool->share, CURLSHOPT_UNLOCKFUNC, unlock_share);
  curl_share_setopt(pool->share, CURLSHOPT_USERDATA, pool.get());
  return Client(std::move(pool));
}

const Settings& Client::settings() const { return pool_->settings; }

Result Client::send(const Request& request) const {
  using Clock = std::chrono::steady_clock;
  const Settings& s = pool_->settings;
  const auto start = Clock::now();
  Transfer t{request, nullptr, {}, false, false, start};

  for (const auto& header : request.headers) {
    // A line break in a header would start a header of its own.
    if ((header.name + header.value).find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return std::unexpected(Error{Error::Kind::network, fmt::format("invalid value for header `{}`", header.name)});
    }
  }

  Handles h{*pool_};
  h.easy = curl_easy_init();
  h.multi = pool_->take();
  if (!h.easy || !h.multi) return std::unexpected(Error{Error::Kind::network, "curl handle allocation failed"});
  t.easy = h.easy;
  CURL* easy = h.easy;
  char error_buffer[CURL_ERROR_SIZE] = {};

  put(easy, CURLOPT_URL, request.url.c_str());
  // This program speaks HTTP only: a URL from a reply must not reach files or other protocols.
  put(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  put(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  put(easy, CURLOPT_SHARE, pool_->share);
  put(easy, CURLOPT_NOSIGNAL, 1L);
  put(easy, CURLOPT_ERRORBUFFER, error_buffer);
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
  if (request.ca_file) put(easy, CURLOPT_CAINFO, request.ca_file->c_str());
  for (const auto& entry : request.connect_to) h.connect_to = curl_slist_append(h.connect_to, entry.c_str());
  if (h.connect_to) put(easy, CURLOPT_CONNECT_TO, h.connect_to);

  bool has_accept = false;
  for (const auto& header : request.headers) {
    has_accept = has_accept || lower_ascii(header.name) == "accept";
    h.headers = curl_slist_append(h.headers, fmt::format("{}: {}", header.name, header.value).c_str());
  }
  if (!has_accept) h.headers = curl_slist_append(h.headers, fmt::format("Accept: {}", s.default_accept).c_str());
  // No "Expect: 100-continue" pause before large bodies.
  h.headers = curl_slist_append(h.headers, "Expect:");
  put(easy, CURLOPT_HTTPHEADER, h.headers);

  if (!request.parts.empty()) {
    h.mime = curl_mime_init(easy);
    for (const auto& part : request.parts) {
      curl_mimepart* p = curl_mime_addpart(h.mime);
      curl_mime_name(p, part.name.c_str());
      curl_mime_data(p, part.data.data(), part.data.size());
      if (part.file_name) curl_mime_filename(p, part.file_name->c_str());
      if (part.content_type) curl_mime_type(p, part.content_type->c_str());
    }
    put(easy, CURLOPT_MIMEPOST, h.mime);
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

  if (curl_multi_add_handle(h.multi, easy) != CURLM_OK) {
    return std::unexpected(Error{Error::Kind::network, "curl_multi_add_handle failed"});
  }
  h.added = true;

  std::optional<CURLcode> done;
  std::optional<Error> own_error;
  for (;;) {
    int running = 0;
    if (auto rc = curl_multi_perform(h.multi, &running); rc != CURLM_OK) {
      own_error = Error{Error::Kind::network, curl_multi_strerror(rc)};
      break;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(h.multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) done = msg->data.result;
    }
    if (done || running == 0) break;

    const auto now = Clock::now();
    if (request.cancel && request.cancel->load()) {
      return std::unexpected(Error{Error::Kind::cancelled, "the request was cancelled"});
    }
    Millis wait = kPollSlice;
    auto limit = [&](Clock::time_point at) {
      if (now >= at) return true;
      wait = std::min(wait, std::chrono::ceil<Millis>(at - now));
      return false;
    };
    const auto idle = request.idle_timeout_now ? std::optional<Millis>(request.idle_timeout_now()) : request.idle_timeout;
    if ((request.deadline && limit(*request.deadline)) ||
        (request.response_timeout && !t.head_done && limit(start + *request.response_timeout)) ||
        (idle && t.head_done && limit(t.last_activity + *idle))) {
      own_error = timed_out(start);
      break;
    }
    curl_multi_poll(h.multi, nullptr, 0, static_cast<int>(std::max<Millis::rep>(wait.count(), 1)), nullptr);
  }

  Error error;
  if (own_error) {
    error = std::move(*own_error);
  } else {
    const CURLcode code = done.value_or(CURLE_OK);
    if (code == CURLE_OK) {
      if (!t.head_done) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &t.response.status);
      return std::move(t.response);
    }
    error.message = error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
    error.kind = t.stopped ? Error::Kind::stopped
                 : code == CURLE_OPERATION_TIMEDOUT ? Error::Kind::timeout
                                                    : Error::Kind::network;
  }
  if (t.head_done && error.kind != Error::Kind::stopped) {
    t.response.body_error = std::move(error);
    return std::move(t.response);
  }
  return std::unexpected(std::move(error));
}

}  // namespace core::http
