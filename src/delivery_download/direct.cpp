// The direct read: one POST to the delivery function, answered with the image
// itself ("direct-v1") or with a JSON text for the page.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "core/ascii.h"
#include "core/base64.h"
#include "core/files.h"
#include "core/json.h"
#include "core/sha256.h"
#include "core/text.h"
#include "delivery_download/delivery.h"
#include "delivery_download/transfer.h"
#include "delivery_download/validation.h"

namespace delivery_download {
namespace {

using std::chrono::milliseconds;

// Caps the caller's timeout_ms: a request for 300000 ms still ends 120000 ms after the read was
// created.
constexpr std::uint64_t kMaxReadMs = 120000;
constexpr std::uint64_t kMaxServerMs = 120000;
constexpr milliseconds kIdleLimit{12000};
constexpr milliseconds kIdleLimitAfterFirstByte{8000};
constexpr std::uint64_t kSlowTail = 524288;
constexpr std::size_t kJsonReserve = 8192;
constexpr std::size_t kEnvelopeHead = 8;

enum class Form : std::uint8_t { bytes, json };

// Idle connections of the direct reads to the service are not reused after 60 s.
constexpr std::chrono::seconds kDirectIdleAge{60};

// A timing that is missing, malformed or above 120000 is reported as absent and does not fail the
// read.
std::optional<std::uint64_t> parse_delivery_ms_header(const core::http::Head& head, std::string_view name) {
  auto value = visible_header(head, name);
  if (!value) return std::nullopt;
  auto n = parse_unsigned_header(*value);
  if (!n || *n > kMaxServerMs) return std::nullopt;
  return n;
}

bool is_direct_image_type(std::string_view type) { return core::type_with_mime(type, kDeliveredImageTypes) != nullptr; }

bool has_leading_mark(std::string_view type, std::string_view bytes) {
  const core::ImageType* image_type = core::type_with_mime(type, kDeliveredImageTypes);
  return image_type && core::has_signature(*image_type, bytes);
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

// Expects out to hold at least eight bytes already. The length goes in lowest byte first: 300 is
// 0x12C and becomes 2C 01 00 00.
void put_envelope_head(std::string& out, std::size_t meta_length) {
  std::memcpy(out.data(), kEnvelopeMagic.data(), 4);
  for (std::size_t i = 0; i < 4; ++i) out[4 + i] = static_cast<char>((meta_length >> (8 * i)) & 0xFF);
}

// One read: the POST on the engine, the head and chunk checks there, the end-of-body
// checks, the digest and the reply on the workers.
struct DirectRead : std::enable_shared_from_this<DirectRead> {
  DirectRead(DirectRequest r, Form f, command::Channel p, core::TaskPools& pools_, Registration reg,
             std::function<void(std::expected<std::shared_ptr<DirectRead>, DeliveryError>)> d)
      : request(std::move(r)),
        form(f),
        progress(std::move(p)),
        pools(pools_),
        registration(std::move(reg)),
        done(std::move(d)) {}

  DirectRequest request;
  Form form;
  command::Channel progress;
  core::TaskPools& pools;
  std::optional<Registration> registration;
  std::function<void(std::expected<std::shared_ptr<DirectRead>, DeliveryError>)> done;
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
  // Index in buffer of the first image byte; it stays 0 for the json form and for a text reply.
  // While the body arrives, the buffer's size is body_offset + stored.
  std::size_t body_offset = 0;
  std::uint64_t stored = 0;
  bool head_seen = false;
  bool first_byte_awaited = true;
  Clock::time_point last_event;
  SlowTransferDetector detector;
  std::unique_ptr<PooledDigest> digest;  // of an image, once its buffer is reserved
  std::string sha256;                    // of an image, once checked
  std::uint64_t elapsed_ms = 0;          // at the end of the body, or of an image's checks
  std::optional<DeliveryError> failure;

  void emit_timing_stage(std::string_view stage, std::uint64_t received) const {
    timing_json(progress, DeliveryTiming{std::string(stage), received, expected, whole_ms_since(start), server_query_ms,
                                         server_image_ms});
  }
  void downloading(std::uint64_t received) const {
    if (form == Form::bytes) emit_timing_stage("downloading", received);
    else progress_json(progress, TransferProgress{1, received, expected, "downloading"});
  }

  DirectResultMeta image_meta(std::uint64_t elapsed, std::string digest_hex) const {
    return {200, request.request_id, std::nullopt, content_type, stored, std::move(digest_hex), elapsed};
  }

  // Records the reason and returns false, which on_head and on_chunk pass on to stop the request;
  // on_body_end later gives the stored reason to client_error.
  bool refuse(ErrorKind kind) {
    failure = delivery_error(kind);
    return false;
  }

  // Runs on the engine when the head arrives, or from on_body_end if no head was reported. It must
  // set expected before the first chunk, because on_chunk measures each chunk against it.
  bool on_head(const core::http::Head& head) {
    head_seen = true;
    status = head.status;
    content_type = content_type_of(head);
    image = visible_header(head, "x-delivery-format") == "direct-v1";
    if (auto d = visible_header(head, "x-image-sha256")) digest_header = std::string(*d);
    const auto length = visible_header(head, "content-length").and_then(parse_unsigned_header);
    server_query_ms = parse_delivery_ms_header(head, "x-delivery-query-ms");
    server_image_ms = parse_delivery_ms_header(head, "x-delivery-image-ms");
    // Without the direct-v1 mark the body is text for the page whatever the status, so expected is
    // here a ceiling of 524288 bytes and not a promised length.
    if (!image) {
      expected = kMaxJsonBodyBytes;
      buffer.reserve(kJsonReserve);
      last_event = Clock::now();
      return true;
    }
    // An image must come with status 200, this request's id, a delivered type and a length from 1
    // to kMaxImageBytes. A missing request id compares unequal and is refused too; the digest may
    // be missing but not malformed.
    if (status != 200 || visible_header(head, "x-request-id") != request.request_id ||
        !is_direct_image_type(content_type) || !length || *length < 1 || *length > kMaxImageBytes ||
        (digest_header && !is_hex_digest(*digest_header))) {
      return refuse(ErrorKind::validation);
    }
    expected = *length;
    if (form == Form::bytes) {
      // The longest metadata this image can have: any elapsed time, a full digest.
      body_offset = kEnvelopeHead + core::write_json(image_meta(UINT64_MAX, std::string(64, '0'))).size();
      // The offset is fixed before the first body byte, while elapsed time and digest are still
      // unknown. If the metadata took 300 bytes, the image would start at 308; resizing fills the
      // gap so that on_chunk can simply append.
      buffer.reserve(body_offset + expected);
      buffer.resize(body_offset);
      emit_timing_stage("response_headers", 0);
    } else {
      buffer.reserve(expected);
      downloading(0);
    }
    core::advise_huge_pages(buffer.data(), buffer.capacity());
    // The digest gets a raw pointer into buffer, so the full reserve comes first: a later
    // reallocation would leave it reading freed memory.
    digest = std::make_unique<PooledDigest>(pools.workers, weak_from_this(), buffer.data() + body_offset);
    last_event = Clock::now();
    return true;
  }

  bool on_chunk(std::string_view chunk) {
    // stored never exceeds expected, so the subtraction can't wrap. With 1000 expected and 900
    // stored, a chunk of 100 passes and one of 101 is refused.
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
    // Before the head both counts are 0 and image is false, which gives 12 s. With slow_failover,
    // 4000000 bytes expected and 1000000 stored, 3000000 remain, more than 524288 and more than a
    // twentieth (200000), so the limit is 8 s once a byte has arrived.
    const std::uint64_t remaining = expected - stored;
    if (image && request.slow_failover && remaining > kSlowTail && remaining > expected / 20) {
      return first_byte_awaited ? kIdleLimit : kIdleLimitAfterFirstByte;
    }
    return kIdleLimit;
  }

  void answer(std::expected<std::shared_ptr<DirectRead>, DeliveryError> result) {
    registration.reset();  // the id is free again before the page hears the answer
    done(std::move(result));
  }
  void fail(ErrorKind kind) { answer(std::unexpected(delivery_error(kind))); }

  void send(const core::http::Client& client) {
    const auto deadline = start + milliseconds(std::min(request.timeout_ms, kMaxReadMs));
    // Credentials that can't go into a header end the read as a network error before a request is
    // built; fail() also releases the registration.
    if (!is_sendable_header_value(request.token) || !is_sendable_header_value(request.anon_key)) {
      return fail(ErrorKind::network);
    }
    core::http::Request http;
    http.method = "POST";
    http.url = validated_href(request.url);
    http.headers = {{"Authorization", "Bearer " + request.token}, {"content-type", "application/json"}};
    add_apikey_header(http, request.anon_key);
    http.body = request_body(request);
    http.deadline = deadline;
    http.idle_timeout_now = [this] { return idle_limit(); };
    http.cancel = registration->flag();
    apply_route(route_from_environment(), http);
    // These callbacks use a bare this; the shared_ptr in the completion callback below keeps the
    // object alive while the request runs.
    http.on_head = [this](const core::http::Head& head) { return on_head(head); };
    http.on_body = [this](std::string_view chunk) { return on_chunk(chunk); };
    client.send(std::move(http), [self = shared_from_this()](core::http::Result response) {
      self->pools.workers.post_or_run([self, response = std::move(response)] { self->on_body_end(response); });
    });
  }

  // On a worker: the checks of the body, then of an image's digest.
  void on_body_end(const core::http::Result& response) {
    if (!response) return answer(std::unexpected(client_error(response.error(), failure)));
    if (response->body_error) return answer(std::unexpected(client_error(*response->body_error, failure)));
    // With no head seen expected was still 0, so on_chunk can't have accepted any data: an image
    // fails the length check below, and a text reply is empty.
    if (!head_seen && !on_head(*response)) return answer(std::unexpected(*failure));
    if (registration->cancelled().load()) return fail(ErrorKind::cancelled);
    if (!image) {
      if (!core::is_valid_utf8(buffer)) return fail(ErrorKind::validation);
      elapsed_ms = whole_ms_since(start);
      return answer(shared_from_this());
    }
    if (stored != expected) return fail(ErrorKind::integrity);
    if (form == Form::bytes) emit_timing_stage("body_complete", stored);
    if (!has_leading_mark(content_type, std::string_view(buffer).substr(body_offset))) {
      return fail(ErrorKind::integrity);
    }
    // The digest comes back through a callback, so self is captured to outlive this method.
    // Without an x-image-sha256 header there is nothing to compare, and the computed digest is
    // just reported with the image.
    digest->finish([self = shared_from_this()](std::string hex) {
      if (self->digest_header && !core::equal_ignoring_ascii_case(*self->digest_header, hex)) {
        return self->fail(ErrorKind::integrity);
      }
      self->sha256 = std::move(hex);
      if (self->form == Form::bytes) self->emit_timing_stage("validated", self->stored);
      self->elapsed_ms = whole_ms_since(self->start);
      self->answer(self);
    });
  }

  // Clamped before the cast, which would otherwise wrap: 70000 becomes 65535 and not 4464.
  std::uint16_t reply_status() const { return static_cast<std::uint16_t>(std::clamp(status, 0L, 65535L)); }
};

using ReadDone = std::function<void(std::expected<std::shared_ptr<DirectRead>, DeliveryError>)>;

// Validation comes before registration, so a refused URL takes no slot. Both refusals call done
// before perform returns.
void perform(command::AppState& state, core::TaskPools& pools, DirectRequest request, Form form,
             command::Channel progress, ReadDone done) {
  if (auto valid = validate_direct_url(request); !valid) return done(std::unexpected(valid.error()));
  auto registration = Registration::enter(state, request.transfer_id, kMaxDirectReads);
  if (!registration) return done(std::unexpected(registration.error()));
  auto read = std::make_shared<DirectRead>(std::move(request), form, std::move(progress), pools,
                                           std::move(*registration), std::move(done));
  read->send(delivery_client(kDirectIdleAge));
}

}  // namespace

// Each call compares the time and bytes with the start of the current window; the first call just
// opens one. Time or counts that run backwards give a difference of 0 instead of wrapping.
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
  // Near the end the strikes are cleared: of 20000000 bytes the last twentieth is 1000000, so with
  // 900000 left the transfer is no longer judged.
  if (remaining <= kSlowTail || remaining <= total / 20) {
    d.strikes = 0;
    return false;
  }
  const double rate = static_cast<double>(delta) * 1000.0 / static_cast<double>(dt);
  // 400000 bytes in 4000 ms are 100000 bytes per second: 3000000 left would take 30 s and earn a
  // strike, 1500000 would take 15 s and clear them. The floor of 1.0 keeps a window without bytes
  // from dividing by zero.
  if (rate >= 262144.0 || static_cast<double>(remaining) / std::max(rate, 1.0) <= 20.0) {
    d.strikes = 0;
    return false;
  }
  if (d.strikes < UINT8_MAX) ++d.strikes;
  return d.strikes >= 2;
}

void read_direct_result_bytes(command::AppState& state, core::TaskPools& pools, DirectRequest request,
                              command::Channel on_progress, Answer<std::string> done) {
  const std::string request_id = request.request_id;
  perform(state, pools, std::move(request), Form::bytes, std::move(on_progress),
          [done = std::move(done), request_id](std::expected<std::shared_ptr<DirectRead>, DeliveryError> read) {
            if (!read) return done(std::unexpected(read.error()));
            DirectRead& r = **read;
            if (!r.image) {
              const std::string meta = core::write_json(DirectResultMeta{r.reply_status(), request_id, r.buffer,
                                                                         std::nullopt, 0, std::nullopt, r.elapsed_ms});
              // Escaping can make the JSON longer than the body: a quote takes two bytes, so a
              // text within 524288 bytes can still exceed this limit.
              if (meta.size() > kMaxMetaBytes) return done(std::unexpected(delivery_error(ErrorKind::validation)));
              std::string envelope(kEnvelopeHead, '\0');
              put_envelope_head(envelope, meta.size());
              envelope += meta;
              return done(std::move(envelope));
            }
            if (r.stored > kMaxImageBytes) return done(std::unexpected(delivery_error(ErrorKind::validation)));
            std::string meta = core::write_json(r.image_meta(r.elapsed_ms, r.sha256));
            const std::size_t room = r.body_offset - kEnvelopeHead;
            // JSON allows trailing white space; it fills the room the longest form would take.
            meta.resize(room, ' ');
            // The image already sits at body_offset, so moving the buffer and writing over the
            // room in front completes the envelope. With a room of 300 and metadata of 280, the
            // length field says 300 and 20 spaces follow the JSON.
            std::string envelope = std::move(r.buffer);
            put_envelope_head(envelope, room);
            std::memcpy(envelope.data() + kEnvelopeHead, meta.data(), room);
            done(std::move(envelope));
          });
}

void read_direct_result(command::AppState& state, core::TaskPools& pools, DirectRequest request,
                        command::Channel on_progress, Answer<DirectResult> done) {
  perform(state, pools, std::move(request), Form::json, std::move(on_progress),
          [done = std::move(done)](std::expected<std::shared_ptr<DirectRead>, DeliveryError> read) {
            if (!read) return done(std::unexpected(read.error()));
            DirectRead& r = **read;
            // A text reply keeps the service's status, so an error status reaches the page as a
            // result and not as a DeliveryError.
            if (!r.image) return done(DirectResult{r.reply_status(), std::move(r.buffer), std::nullopt});
            // In this form body_offset is 0, so the whole buffer is the image; the 1 is the
            // attempt number, as there is just one request.
            DownloadResult image{core::encode_base64(r.buffer), r.content_type, r.stored, r.sha256, 1, r.elapsed_ms};
            done(DirectResult{200, std::nullopt, std::move(image)});
          });
}

}  // namespace delivery_download
