// download_saved_image: one or two signed storage URLs tried in order.
#include <algorithm>
#include <memory>
#include <vector>

#include "core/ascii.h"
#include "core/base64.h"
#include "core/files.h"
#include "core/sha256.h"
#include "delivery_download/delivery.h"
#include "delivery_download/transfer.h"
#include "delivery_download/validation.h"

namespace delivery_download {
namespace {

using std::chrono::milliseconds;

// Covers both attempts together, counted from the creation of the Download; a timeout_ms of 200000
// is cut to 90000.
constexpr milliseconds kMaxTransferTime{90000};
constexpr milliseconds kResponseWait{8000};
constexpr milliseconds kChunkGap{8000};
constexpr double kSlowBytesPerSecond = 131072;
constexpr std::chrono::seconds kSlowAfter{8};

// One URL tried: its request, the checks of the head and of each chunk, the body.
struct Attempt {
  Attempt(const DownloadRequest& r, const command::Channel& p, std::uint64_t n, bool slow_rule)
      : request(r), progress(p), number(n), may_be_slow(slow_rule) {}

  // Both references point into the Download that owns this attempt, so an Attempt must not outlive
  // it.
  const DownloadRequest& request;
  const command::Channel& progress;
  std::uint64_t number;
  bool may_be_slow;  // the first of two URLs
  Clock::time_point start = Clock::now();
  std::string body;
  std::unique_ptr<PooledDigest> digest;  // once the buffer is reserved
  Clock::time_point last_event;
  std::optional<DeliveryError> failure;

  void send_progress(std::uint64_t received, std::string_view stage) const {
    progress_json(progress, TransferProgress{number, received, request.byte_length, std::string(stage)});
  }

  // Runs on the engine when the head arrives, or from judge() if none was reported; a false return
  // leaves the reason in failure.
  bool on_head(const core::http::Head& head, core::TaskPool& pool, std::weak_ptr<const void> owner) {
    if (head.status < 200 || head.status > 299) {
      failure = http_status_error(static_cast<std::uint16_t>(std::clamp(head.status, 0L, 65535L)));
      return false;
    }
    if (content_type_of(head) != request.mime_type) {
      failure = delivery_error(ErrorKind::integrity);
      return false;
    }
    // The whole declared size is reserved before the digest takes a pointer to the data. on_chunk
    // refuses what would go past it, so append doesn't reallocate under a running digest.
    body.reserve(request.byte_length);
    core::advise_huge_pages(body.data(), body.capacity());
    digest = std::make_unique<PooledDigest>(pool, std::move(owner), body.data());
    last_event = Clock::now();
    return true;
  }

  bool on_chunk(std::string_view chunk) {
    if (chunk.size() > request.byte_length - body.size()) {
      failure = delivery_error(ErrorKind::integrity);
      return false;
    }
    body.append(chunk);
    digest->advance(body.size());
    const auto now = Clock::now();
    if (now - last_event >= kProgressInterval || body.size() == request.byte_length) {
      send_progress(body.size(), "downloading");
      last_event = now;
    }
    const std::chrono::duration<double> running = now - start;
    // The rate is the average since the attempt began, connecting included. After 8 s, 800000
    // bytes are 100000 per second and end the attempt, while 1048576 are exactly the limit and
    // pass. This runs just when a chunk arrives; silence is left to kChunkGap.
    if (may_be_slow && now - start >= kSlowAfter && body.size() < request.byte_length &&
        static_cast<double>(body.size()) / running.count() < kSlowBytesPerSecond) {
      failure = delivery_error(ErrorKind::slow);
      return false;
    }
    return true;
  }

  // The attempt's failure, or nothing when the body is whole and awaits its digest.
  std::optional<DeliveryError> judge(const core::http::Result& response, bool head_seen, bool cancelled,
                                     core::TaskPool& pool, std::weak_ptr<const void> owner) {
    if (!response) return client_error(response.error(), failure);
    if (response->body_error) return client_error(*response->body_error, failure);
    if (!head_seen && !on_head(*response, pool, std::move(owner))) return *failure;
    // A cancel wins over a short body, so that it is not taken for an integrity failure, which
    // could lead to the next URL.
    if (cancelled) return delivery_error(ErrorKind::cancelled);
    if (body.size() != request.byte_length) return delivery_error(ErrorKind::integrity);
    return std::nullopt;
  }
};

// Whether the next URL may still deliver what this failure did not.
bool fails_over(const DeliveryError& error) {
  // Validation and cancel end the transfer. An error without a status code goes on to the next
  // URL; with one, 503, 408 and 429 go on while 403 and 404 do not.
  if (error.kind == kind_text(ErrorKind::validation) || error.kind == kind_text(ErrorKind::cancelled)) return false;
  if (!error.status_code) return true;
  const auto status = *error.status_code;
  return status >= 500 || status == 408 || status == 429;
}

// The transfer: attempt 1, optionally attempt 2, then the answer. The request and the
// body run on the engine; the digest, the base64 and the answer on the workers.
struct Download : std::enable_shared_from_this<Download> {
  Download(DownloadRequest r, command::Channel p, core::TaskPools& pools_, core::http::Client c, Registration reg,
           Answer<DownloadResult> d)
      : request(std::move(r)),
        progress(std::move(p)),
        pools(pools_),
        client(std::move(c)),
        registration(std::move(reg)),
        done(std::move(d)) {}

  DownloadRequest request;
  command::Channel progress;
  core::TaskPools& pools;
  core::http::Client client;
  // Held across both attempts, so the id stays taken until answer().
  std::optional<Registration> registration;
  Answer<DownloadResult> done;
  Route route = route_from_environment();
  Clock::time_point start = Clock::now();
  // Members initialise in declaration order, so request and start must stand before this one.
  Clock::time_point deadline = start + milliseconds(std::min<std::uint64_t>(
                                           request.timeout_ms, static_cast<std::uint64_t>(kMaxTransferTime.count())));
  // Every attempt stays until the end: a digest job may still read an earlier one's body.
  std::vector<std::unique_ptr<Attempt>> attempts;
  bool head_seen = false;

  void answer(std::expected<DownloadResult, DeliveryError> result) {
    registration.reset();  // the id is free again before the page hears the answer
    done(std::move(result));
  }

  // Starts attempt i, numbered from 1 for the page. The slow rule is on just for the first of two
  // URLs, since after the second there is none to turn to.
  void try_url(std::size_t i) {
    attempts.push_back(std::make_unique<Attempt>(request, progress, i + 1, i == 0 && request.urls.size() == 2));
    // The bare pointer survives growth of attempts, because the vector moves the unique_ptrs and
    // not the Attempt objects.
    Attempt* a = attempts.back().get();
    head_seen = false;
    a->send_progress(0, "connecting");
    core::http::Request http;
    http.method = "GET";
    http.url = validated_href(request.urls[i]);
    http.headers = {{"cache-control", "no-store"}};
    http.response_timeout = kResponseWait;
    http.idle_timeout = kChunkGap;
    http.deadline = deadline;
    http.cancel = registration->flag();
    apply_route(route, http);
    // The digest gets a weak owner: a strong one kept there would form a cycle, as the digest
    // itself belongs to this object through its attempt.
    std::weak_ptr<const void> owner = weak_from_this();
    http.on_head = [this, a, owner](const core::http::Head& head) {
      head_seen = true;
      return a->on_head(head, pools.workers, owner);
    };
    http.on_body = [a](std::string_view chunk) { return a->on_chunk(chunk); };
    // Holding self keeps the Download, and so the attempt behind a, alive until the response is
    // handled.
    client.send(std::move(http), [self = shared_from_this(), i](core::http::Result response) {
      self->on_response(i, std::move(response));
    });
  }

  void on_response(std::size_t i, core::http::Result response) {
    // Attempts run one after another, so the last one is attempt i.
    Attempt& attempt = *attempts.back();
    if (auto failure =
            attempt.judge(response, head_seen, registration->cancelled().load(), pools.workers, weak_from_this())) {
      return failed(i, std::move(*failure));
    }
    attempt.digest->finish([self = shared_from_this(), i](std::string hex) { self->digested(i, std::move(hex)); });
  }

  // On a worker.
  void digested(std::size_t i, std::string hex) {
    // The page and the service may write the digest in either case.
    if (!core::equal_ignoring_ascii_case(hex, request.sha256)) return failed(i, delivery_error(ErrorKind::integrity));
    const Attempt& attempt = *attempts.back();
    answer(DownloadResult{core::encode_base64(attempt.body), request.mime_type, attempt.body.size(), std::move(hex),
                          attempt.number, whole_ms_since(start)});
  }

  void failed(std::size_t i, DeliveryError error) {
    // Reached from judge() and from a digest mismatch; in both cases the next attempt shares the
    // deadline already running.
    if (i + 1 < request.urls.size() && fails_over(error)) return try_url(i + 1);
    answer(std::unexpected(std::move(error)));
  }
};

}  // namespace

void download_saved_image(command::AppState& state, core::TaskPools& pools, DownloadRequest request,
                          command::Channel on_progress, Answer<DownloadResult> done) {
  // Both refusals call done before this function returns, and a refused request takes no slot.
  if (auto valid = validate_download_request(request); !valid) return done(std::unexpected(valid.error()));
  auto registration = Registration::enter(state, request.transfer_id, kMaxDownloads);
  if (!registration) return done(std::unexpected(registration.error()));
  auto download = std::make_shared<Download>(std::move(request), std::move(on_progress), pools,
                                             delivery_client(core::http::Settings{}.idle_age), std::move(*registration),
                                             std::move(done));
  download->try_url(0);
}

void cancel_saved_image_download(command::AppState& state, std::string_view transfer_id) {
  // The flag is set first and the engine told afterwards, so that the engine finds it set when it
  // looks; an unknown id still reaches the second step.
  state.downloads.with([&](auto& map) {
    if (auto it = map.find(std::string(transfer_id)); it != map.end()) it->second->store(true);
  });
  core::http::notice_cancel();
}

}  // namespace delivery_download
