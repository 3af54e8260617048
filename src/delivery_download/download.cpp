// download_saved_image: one or two signed storage URLs tried in order.
#include <algorithm>

#include "core/base64.h"
#include "core/sha256.h"
#include "delivery_download/delivery.h"
#include "delivery_download/transfer.h"
#include "delivery_download/validation.h"

namespace delivery_download {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kMaxTransferTime{90000};
constexpr milliseconds kResponseWait{8000};
constexpr milliseconds kChunkGap{8000};
constexpr double kSlowBytesPerSecond = 131072;
constexpr std::chrono::seconds kSlowAfter{8};

struct Attempt {
  Attempt(const DownloadRequest& r, const app::Channel& p, std::uint64_t n, bool slow_rule)
      : request(r), progress(p), number(n), may_be_slow(slow_rule) {}

  const DownloadRequest& request;
  const app::Channel& progress;
  std::uint64_t number;
  bool may_be_slow;  // the first of two URLs
  Clock::time_point start = Clock::now();
  std::string body;
  core::Sha256 digest;
  Clock::time_point last_event;
  std::optional<DeliveryError> failure;

  void send_progress(std::uint64_t received, std::string_view stage) const {
    progress_json(progress, TransferProgress{number, received, request.byte_length, std::string(stage)});
  }

  bool on_head(const core::http::Head& head) {
    if (head.status < 200 || head.status > 299) {
      failure = http_status_error(static_cast<std::uint16_t>(std::clamp(head.status, 0L, 65535L)));
      return false;
    }
    if (content_type_of(head) != request.mime_type) {
      failure = delivery_error_json(ErrorKind::integrity);
      return false;
    }
    body.reserve(request.byte_length);
    last_event = Clock::now();
    return true;
  }

  bool on_chunk(std::string_view chunk) {
    if (chunk.size() > request.byte_length - body.size()) {
      failure = delivery_error_json(ErrorKind::integrity);
      return false;
    }
    body.append(chunk);
    digest.update(chunk);
    const auto now = Clock::now();
    if (now - last_event >= kProgressInterval || body.size() == request.byte_length) {
      send_progress(body.size(), "downloading");
      last_event = now;
    }
    const std::chrono::duration<double> running = now - start;
    if (may_be_slow && now - start >= kSlowAfter && body.size() < request.byte_length &&
        static_cast<double>(body.size()) / running.count() < kSlowBytesPerSecond) {
      failure = delivery_error_json(ErrorKind::slow);
      return false;
    }
    return true;
  }

  std::expected<std::string, DeliveryError> run(const core::http::Client& client, const std::string& url,
                                                const Route& route, Clock::time_point deadline,
                                                const std::atomic<bool>& cancelled) {
    send_progress(0, "connecting");
    core::http::Request http;
    http.method = "GET";
    http.url = url;
    http.headers = {{"cache-control", "no-store"}};
    http.response_timeout = kResponseWait;
    http.idle_timeout = kChunkGap;
    http.deadline = deadline;
    http.cancel = &cancelled;
    apply_route(route, http);
    bool head_seen = false;
    http.on_head = [&](const core::http::Head& head) {
      head_seen = true;
      return on_head(head);
    };
    http.on_body = [&](std::string_view chunk) { return on_chunk(chunk); };
    auto response = client.send(http);
    if (!response) return std::unexpected(client_error(response.error(), failure));
    if (response->body_error) return std::unexpected(client_error(*response->body_error, failure));
    if (!head_seen && !on_head(*response)) return std::unexpected(*failure);
    if (cancelled.load()) return std::unexpected(delivery_error_json(ErrorKind::cancelled));
    if (body.size() != request.byte_length) return std::unexpected(delivery_error_json(ErrorKind::integrity));
    std::string hex = digest.hex();
    if (!equal_ignoring_ascii_case(hex, request.sha256)) return std::unexpected(delivery_error_json(ErrorKind::integrity));
    return hex;
  }
};

// Whether the next URL may still deliver what this failure did not.
bool fails_over(const DeliveryError& error) {
  if (error.kind == kind_text(ErrorKind::validation) || error.kind == kind_text(ErrorKind::cancelled)) return false;
  if (!error.status_code) return true;
  const auto status = *error.status_code;
  return status >= 500 || status == 408 || status == 429;
}

}  // namespace

std::expected<DownloadResult, DeliveryError> download_saved_image(app::AppState& state, const DownloadRequest& request,
                                                                  const app::Channel& on_progress) {
  if (auto valid = validate_download_request(request); !valid) return std::unexpected(valid.error());
  auto registration = Registration::enter(state, request.transfer_id, kMaxDownloads);
  if (!registration) return std::unexpected(registration.error());
  const auto start = Clock::now();
  const auto deadline =
      start + milliseconds(std::min<std::uint64_t>(request.timeout_ms, static_cast<std::uint64_t>(kMaxTransferTime.count())));

  core::http::Settings settings;
  settings.total_timeout = milliseconds(0);  // the deadlines bound every wait
  settings.connect_timeout = kConnectTimeout;
  auto client = core::http::Client::make(settings);
  if (!client) return std::unexpected(client_build_error());
  const Route route = route_from_environment();

  DeliveryError last = delivery_error_json(ErrorKind::network);
  for (std::size_t i = 0; i < request.urls.size(); ++i) {
    Attempt attempt{request, on_progress, i + 1, i == 0 && request.urls.size() == 2};
    auto digest = attempt.run(*client, validated_href(request.urls[i]), route, deadline, registration->cancelled());
    if (digest) {
      return DownloadResult{core::encode_base64(attempt.body), request.mime_type, attempt.body.size(),
                            std::move(*digest), attempt.number, whole_ms_since(start)};
    }
    last = digest.error();
    if (!fails_over(last)) break;
  }
  return std::unexpected(last);
}

void cancel_saved_image_download(app::AppState& state, std::string_view transfer_id) {
  state.downloads.with([&](auto& map) {
    if (auto it = map.find(std::string(transfer_id)); it != map.end()) it->second->store(true);
  });
}

}  // namespace delivery_download
