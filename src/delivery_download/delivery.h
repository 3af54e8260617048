// Result delivery from the hosted service: stored-result downloads with
// fail-over, and the direct read of a result from the delivery function.
// Each transfer validates and registers, then runs as a state machine on the HTTP
// engine; its digest and its reply are made on the workers. Waits notice the cancel
// flag at once after `cancel_saved_image_download` and the deadlines when they pass.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "command/app_state.h"
#include "command/command.h"
#include "core/task_pool.h"
#include "delivery_download/records.h"

namespace delivery_download {

// Called once with the transfer's outcome: at once for a refused request, else on
// the engine thread or a worker.
template <class T>
using Answer = std::function<void(std::expected<T, DeliveryError>)>;

void download_saved_image(command::AppState& state, core::TaskPools& pools, DownloadRequest request,
                          command::Channel on_progress, Answer<DownloadResult> done);

// Sets the flag of a registered transfer and has the engine look at it; an unknown
// id changes nothing.
void cancel_saved_image_download(command::AppState& state, std::string_view transfer_id);

// The byte envelope: "QLR1", the metadata length (32-bit little-endian), the
// DirectResultMeta JSON text, then the image bytes.
void read_direct_result_bytes(command::AppState& state, core::TaskPools& pools, DirectRequest request,
                              command::Channel on_progress, Answer<std::string> done);
void read_direct_result(command::AppState& state, core::TaskPools& pools, DirectRequest request,
                        command::Channel on_progress, Answer<DirectResult> done);

inline constexpr std::string_view kEnvelopeMagic = "QLR1";
inline constexpr std::size_t kMaxMetaBytes = 614400;
inline constexpr std::size_t kMaxJsonBodyBytes = 524288;

// The slow-transfer rule of the direct read: two windows of at least 4 s in a row
// whose rate leaves more than 20 s for the rest.
struct SlowTransferDetector {
  bool started = false;
  std::uint64_t window_start_ms = 0;
  std::uint64_t window_start_bytes = 0;
  std::uint8_t strikes = 0;
};
bool detect_slow_transfer(SlowTransferDetector& detector, std::uint64_t elapsed_ms, std::uint64_t received,
                          std::uint64_t total);

}  // namespace delivery_download
