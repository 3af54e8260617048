// The direct read: one POST to the delivery function, answered with the image
// itself ("direct-v1") or with a JSON text for the page.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/base64.h"
#include "core/json.h"
#include "core/sha256.h"
#include "core/text.h"
#include "delivery_download/delivery.h"
#include "delivery_download/transfer.h"
#include "delivery_download/validation.h"

namespace delivery_download {
namespace {

using std::chrono::milliseconds;

constexpr std::uint64_t kMaxReadMs = 120000;
constexpr std::uint64_t kMaxServerMs = 120000;
constexpr milliseconds kIdleLimit{12000};
constexpr milliseconds kIdleLimitAfterFirstByte{8000};
constexpr std::uint64_t kSlowTail = 524288;
constexpr std::size_t kJsonReserve = 8192;
constexpr std::size_t kEnvelopeHead = 8;

enum class Form : std::uint8_t { bytes, json };

std::expected<core::http::Client, DeliveryError> shared_delivery_client() {
  static std::mutex mutex;
  static std::optional<core::http::Client> client;
  std::lock_guard lock(mutex);
  if (!client) {
    core::http::Settings settings;
    settings.total_timeout = milliseconds(0);  // the read's own deadlines bound every wait
    settings.connect_timeout = kConnectTimeout;
    settings.idle_age = std::chrono::seconds(60);
    settings.max_idle_connections = 4;
    auto made = core::http::Client::make(settings);
    if (!made) return std::unexpected(client_build_error());  // the next read tries again
    client = std::move(*made);
  }
  return *client;
}

std::optional<std::uint64_t> parse_delivery_ms_header(const core::http::Head& head, std::string_view name) {
  auto value = visible_header(head, name);
  if (!value) return std::nullopt;
  auto n = parse_unsigned_header(*value);
  if (!n || *n > kMaxServerMs) return std::nullopt;
  return n;
}

bool is_direct_image_type(std::string_view type) {
  return type == "image/jpeg" || type == "image/webp" || type == "image/png" || type == "image/gif";
}

bool has_leading_mark(std::string_view type, std::string_view bytes) {
  if (type == "image/png") return bytes.starts_with("\x89PNG\r\n\x1a\n");
  if (type == "image/gif") return bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a");
  if (type == "image/jpeg") return bytes.starts_with("\xFF\xD8\xFF");
  if (type == "image/webp") return bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP";
  return false;
}

std::string request_body(const DirectRequest& request) {
  core::json::Writer w;
  w.begin_object();
  w.key("action");
  w.string("result");
  w.key("deliveryFormat");
  w.string("binary-v1");
  w.key("requestId");
  w.string(request.request_id);
  w.key("waitMs");
  w.u64(12000);
  w.end_object();
  return w.take();
}

void put_envelope_head(std::string& out, std::size_t meta_length) {
  std::memcpy(out.data(), kEnvelopeMagic.data(), 4);
  for (std::size_t i = 0; i < 4; ++i) out[4 + i] = static_cast<char>((meta_length >> (8 * i)) & 0xFF);
}

struct DirectRead {
  DirectRead(const DirectRequest& r, Form f, const app::Channel& p) : request(r), form(f), progress(p) {}

  const DirectRequest& request;
  Form form;
  const app::Channel& progress;
  Clock::time_point start = Clock::now();

  long status = 0;
  std::string content_type;
  bool image = false;
  std::optional<std::string> digest_header;
  std::uint64_t expected = 0;
  std::optional<std::uint64_t> server_query_ms;
  std::optional<std::uint64_t> server_image_ms;

  // For the envelope of an image, the body is written after room left for the
  // envelope head and the metadata, so the image is never copied again.
  std::string buffer;
  std::size_t body_offset = 0;
  std::uint64_t stored = 0;
  bool first_byte_awaited = true;
  Clock::time_point last_event;
  SlowTransferDetector detector;
  std::unique_ptr<TrailingDigest> digest;  // of an image, once its buffer is reserved
  std::string sha256;          // of an image, once checked
  std::uint64_t elapsed_ms = 0;  // at the end of the body, or of an image's checks
  std::optional<DeliveryError> failure;

  void emit_timing_stage(std::string_view stage, std::uint64_t received) const {
    timing_json(progress, DeliveryTiming{std::string(stage), received, expected, whole_ms_since(start), server_query_ms,
                                       server_image_ms});
  }
  void downloading(std::uint64_t received) const {
    if (form == Form::bytes) emit_timing_stage("downloading", received);
    else progress_json(progress, TransferProgress{1, received, expected, "downloading"});
  }

  DirectResultMeta image_meta(std::uint64_t elapsed_ms, std::string sha256) const {
    return {200, request.request_id, std::nullopt, content_type, stored, std::move(sha256), elapsed_ms};
  }

  bool refuse(ErrorKind kind) {
    failure = delivery_error_json(kind);
    return false;
  }

  bool on_head(const core::http::Head& head) {
    status = head.status;
    content_type = content_type_of(head);
    image = visible_header(head, "x-delivery-format") == "direct-v1";
    if (auto d = visible_header(head, "x-image-sha256")) digest_header = std::string(*d);
    const auto length = visible_header(head, "content-length").and_then(parse_unsigned_header);
    server_query_ms = parse_delivery_ms_header(head, "x-delivery-query-ms");
    server_image_ms = parse_delivery_ms_header(head, "x-delivery-image-ms");
    if (!image) {
      expected = kMaxJsonBodyBytes;
      buffer.reserve(kJsonReserve);
      last_event = Clock::now();
      return true;
    }
    if (status != 200 || visible_header(head, "x-request-id") != request.request_id ||
        !is_direct_image_type(content_type) || !length || *length < 1 || *length > kMaxImageBytes ||
        (digest_header && !is_hex_digest(*digest_header))) {
      return refuse(ErrorKind::validation);
    }
    expected = *length;
    if (form == Form::bytes) {
      // The longest metadata this image can have: any elapsed time, a full digest.
      body_offset = kEnvelopeHead + core::write_json(image_meta(UINT64_MAX, std::string(64, '0'))).size();
      buffer.reserve(body_offset + expected);
      buffer.resize(body_offset);
      emit_timing_stage("response_headers", 0);
    } else {
      buffer.reserve(expected);
      downloading(0);
    }
    digest = std::make_unique<TrailingDigest>(buffer.data() + body_offset);
    last_event = Clock::now();
    return true;
  }

  bool on_chunk(std::string_view chunk) {
    if (chunk.size() > expected - stored) return refuse(ErrorKind::integrity);
    if (image && first_byte_awaited && !chunk.empty()) {
      first_byte_awaited = false;
      if (form == Form::bytes) emit_timing_stage("first_byte", chunk.size());
    }
    buffer.append(chunk);
    stored += chunk.size();
    if (!image) return true;
    digest->advance(stored);
    if (request.slow_failover && detect_slow_transfer(detector, whole_ms_since(start), stored, expected)) {
      return refuse(ErrorKind::slow);
    }
    const auto now = Clock::now();
    if (now - last_event >= kProgressInterval || stored == expected) {
      downloading(stored);
      last_event = now;
    }
    return true;
  }

  // A slow-failover image read waits less once bytes flow, while much remains.
  milliseconds idle_limit() const {
    const std::uint64_t remaining = expected - stored;
    if (image && request.slow_failover && remaining > kSlowTail && remaining > expected / 20) {
      return first_byte_awaited ? kIdleLimit : kIdleLimitAfterFirstByte;
    }
    return kIdleLimit;
  }

  // Runs the exchange and the checks of the body; the caller builds the reply.
  std::expected<void, DeliveryError> run(const std::atomic<bool>& cancelled) {
    auto client = shared_delivery_client();
    if (!client) return std::unexpected(client.error());
    start = Clock::now();
    const auto deadline = start + milliseconds(std::min(request.timeout_ms, kMaxReadMs));

    if (!is_sendable_header_value(request.token) || !is_sendable_header_value(request.anon_key)) {
      return std::unexpected(delivery_error_json(ErrorKind::network));
    }
    core::http::Request http;
    http.method = "POST";
    http.url = validated_href(request.url);
    http.headers = {{"Authorization", "Bearer " + request.token}, {"content-type", "application/json"}};
    add_apikey_header(http, request.anon_key);
    http.body = request_body(request);
    http.deadline = deadline;
    http.idle_timeout_now = [this] { return idle_limit(); };
    http.cancel = &cancelled;
    apply_route(route_from_environment(), http);
    bool head_seen = false;
    http.on_head = [&](const core::http::Head& head) {
      head_seen = true;
      return on_head(head);
    };
    http.on_body = [&](std::string_view chunk) { return on_chunk(chunk); };

    auto response = client->send(http);
    if (!response) return std::unexpected(client_error(response.error(), failure));
    if (response->body_error) return std::unexpected(client_error(*response->body_error, failure));
    if (!head_seen && !on_head(*response)) return std::unexpected(*failure);
    if (cancelled.load()) return std::unexpected(delivery_error_json(ErrorKind::cancelled));
    if (!image) {
      if (!core::is_valid_utf8(buffer)) return std::unexpected(delivery_error_json(ErrorKind::validation));
      elapsed_ms = whole_ms_since(start);
      return {};
    }
    if (stored != expected) return std::unexpected(delivery_error_json(ErrorKind::integrity));
    if (form == Form::bytes) emit_timing_stage("body_complete", stored);
    if (!has_leading_mark(content_type, std::string_view(buffer).substr(body_offset))) {
      return std::unexpected(delivery_error_json(ErrorKind::integrity));
    }
    sha256 = digest->finish();
    if (digest_header && !equal_ignoring_ascii_case(*digest_header, sha256)) {
      return std::unexpected(delivery_error_json(ErrorKind::integrity));
    }
    if (form == Form::bytes) emit_timing_stage("validated", stored);
    elapsed_ms = whole_ms_since(start);
    return {};
  }

  std::uint16_t reply_status() const { return static_cast<std::uint16_t>(std::clamp(status, 0L, 65535L)); }
};

std::expected<DirectRead, DeliveryError> perform(app::AppState& state, const DirectRequest& request, Form form,
                                                 const app::Channel& progress) {
  if (auto valid = validate_direct_url(request); !valid) return std::unexpected(valid.error());
  auto registration = Registration::enter(state, request.transfer_id, kMaxDirectReads);
  if (!registration) return std::unexpected(registration.error());
  DirectRead read{request, form, progress};
  if (auto done = read.run(registration->cancelled()); !done) return std::unexpected(done.error());
  return read;
}

}  // namespace

bool detect_slow_transfer(SlowTransferDetector& d, std::uint64_t elapsed_ms, std::uint64_t received,
                          std::uint64_t total) {
  if (!d.started) {
    d.started = true;
    d.window_start_ms = elapsed_ms;
    d.window_start_bytes = received;
    return false;
  }
  const std::uint64_t dt = elapsed_ms > d.window_start_ms ? elapsed_ms - d.window_start_ms : 0;
  if (dt <= 3999) return false;
  const std::uint64_t delta = received > d.window_start_bytes ? received - d.window_start_bytes : 0;
  d.window_start_ms = elapsed_ms;
  d.window_start_bytes = received;
  const std::uint64_t remaining = total > received ? total - received : 0;
  if (remaining <= kSlowTail || remaining <= total / 20) {
    d.strikes = 0;
    return false;
  }
  const double rate = static_cast<double>(delta) * 1000.0 / static_cast<double>(dt);
  if (rate >= 262144.0 || static_cast<double>(remaining) / std::max(rate, 1.0) <= 20.0) {
    d.strikes = 0;
    return false;
  }
  if (d.strikes < UINT8_MAX) ++d.strikes;
  return d.strikes >= 2;
}

std::expected<std::string, DeliveryError> read_direct_result_bytes(app::AppState& state, const DirectRequest& request,
                                                                   const app::Channel& on_progress) {
  auto read = perform(state, request, Form::bytes, on_progress);
  if (!read) return std::unexpected(read.error());
  if (!read->image) {
    const std::string meta = core::write_json(DirectResultMeta{read->reply_status(), request.request_id, read->buffer,
                                                               std::nullopt, 0, std::nullopt, read->elapsed_ms});
    if (meta.size() > kMaxMetaBytes) return std::unexpected(delivery_error_json(ErrorKind::validation));
    std::string envelope(kEnvelopeHead, '\0');
    put_envelope_head(envelope, meta.size());
    envelope += meta;
    return envelope;
  }
  if (read->stored > kMaxImageBytes) return std::unexpected(delivery_error_json(ErrorKind::validation));
  std::string meta = core::write_json(read->image_meta(read->elapsed_ms, read->sha256));
  const std::size_t room = read->body_offset - kEnvelopeHead;
  // JSON allows trailing white space; it fills the room the longest form would take.
  meta.resize(room, ' ');
  std::string envelope = std::move(read->buffer);
  put_envelope_head(envelope, room);
  std::memcpy(envelope.data() + kEnvelopeHead, meta.data(), room);
  return envelope;
}

std::expected<DirectResult, DeliveryError> read_direct_result(app::AppState& state, const DirectRequest& request,
                                                              const app::Channel& on_progress) {
  auto read = perform(state, request, Form::json, on_progress);
  if (!read) return std::unexpected(read.error());
  if (!read->image) return DirectResult{read->reply_status(), std::move(read->buffer), std::nullopt};
  DownloadResult image{core::encode_base64(read->buffer), read->content_type, read->stored, read->sha256, 1,
                       read->elapsed_ms};
  return DirectResult{200, std::nullopt, std::move(image)};
}

}  // namespace delivery_download
