#include "delivery_download/transfer.h"

#include <algorithm>
#include <cstdlib>

namespace delivery_download {

std::expected<Registration, DeliveryError> Registration::enter(command::AppState& state, std::string transfer_id,
                                                               std::size_t limit) {
  auto flag = command::make_cancel_flag();
  const bool added = state.downloads.with([&](auto& map) {
    if (map.size() >= limit || map.contains(transfer_id)) return false;
    map.emplace(transfer_id, flag);
    return true;
  });
  if (!added) return std::unexpected(delivery_error(ErrorKind::validation));
  return Registration(state, std::move(transfer_id), std::move(flag));
}

Registration::Registration(Registration&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)), id_(std::move(other.id_)), flag_(std::move(other.flag_)) {}

Registration::~Registration() {
  if (state_) state_->downloads.with([&](auto& map) { map.erase(id_); });
}

Route route_from_environment() {
  Route route;
#ifdef QUILLARO_TEST_ROUTES
  if (const char* entries = std::getenv("QUILLARO_DELIVERY_CONNECT_TO")) {
    std::string_view rest = entries;
    while (!rest.empty()) {
      const auto cut = rest.find(';');
      if (auto entry = rest.substr(0, cut); !entry.empty()) route.connect_to.emplace_back(entry);
      rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
  }
  if (const char* ca = std::getenv("QUILLARO_DELIVERY_CA_FILE"); ca && *ca) route.ca_file = ca;
#endif
  return route;
}

void apply_route(const Route& route, core::http::Request& request) {
  request.connect_to = route.connect_to;
  request.ca_file = route.ca_file;
  request.receive_buffer_bytes = kReceiveBufferBytes;
}

core::http::Client delivery_client(std::chrono::seconds idle_age) {
  core::http::Settings settings;
  settings.total_timeout = core::http::Millis(0);
  settings.connect_timeout = kConnectTimeout;
  settings.idle_age = idle_age;
  return core::http::Client::make(std::move(settings));
}

DeliveryError client_error(const core::http::Error& error, const std::optional<DeliveryError>& stopped) {
  using Kind = core::http::Error::Kind;
  switch (error.kind) {
    case Kind::timeout: return delivery_error(ErrorKind::timeout);
    case Kind::cancelled: return delivery_error(ErrorKind::cancelled);
    case Kind::stopped: return stopped.value_or(delivery_error(ErrorKind::network));
    case Kind::network:
    case Kind::out_of_memory: break;
  }
  return delivery_error(ErrorKind::network);
}

std::optional<std::string_view> visible_header(const core::http::Head& head, std::string_view name) {
  const std::string* value = head.header(name);
  if (!value) return std::nullopt;
  for (char ch : *value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  return std::string_view(*value);
}

std::string content_type_of(const core::http::Head& head) {
  std::string_view value = visible_header(head, "content-type").value_or("");
  value = value.substr(0, value.find(';'));
  const auto first = value.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = value.find_last_not_of(" \t");
  return std::string(value.substr(first, last - first + 1));
}

std::optional<std::uint64_t> parse_unsigned_header(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

bool is_sendable_header_value(std::string_view value) {
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

std::uint64_t whole_ms_since(Clock::time_point start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

void progress_json(const command::Channel& channel, const TransferProgress& event) { channel.send_value(event); }

void timing_json(const command::Channel& channel, const DeliveryTiming& event) { channel.send_value(event); }

void add_apikey_header(core::http::Request& request, std::string_view key) {
  request.headers.push_back({"apikey", std::string(key)});
}

void PooledDigest::advance(std::size_t count) {
  std::lock_guard lock(mutex_);
  available_ = count;
  // A TLS body arrives in records of 16 KiB: a job per record would wake a worker
  // thousands of times per image, slower than the transfer itself.
  if (!running_ && available_ - hashed_ >= kDigestStep) schedule();
}

void PooledDigest::finish(std::function<void(std::string)> done) {
  std::lock_guard lock(mutex_);
  done_ = std::move(done);
  if (!running_) schedule();
}

void PooledDigest::schedule() {
  running_ = true;
  auto owner = owner_.lock();
  if (!owner || !pool_.post([this, owner] { hash(); })) {
    running_ = false;  // shutting down: the owner no longer waits for a digest
  }
}

void PooledDigest::hash() {
  for (;;) {
    std::function<void(std::string)> done;
    std::size_t from = 0, until = 0;
    {
      std::lock_guard lock(mutex_);
      if (hashed_ == available_) {
        running_ = false;
        if (!done_) return;
        done = std::exchange(done_, {});
      } else {
        from = hashed_;
        until = available_;
      }
    }
    if (done) return done(digest_.hex());
    digest_.update(std::string_view(base_ + from, until - from));
    std::lock_guard lock(mutex_);
    hashed_ = until;
  }
}

}  // namespace delivery_download
