// Result delivery from the hosted service: stored-result downloads with
// fail-over, and the direct read of a result from the delivery function.
// Every function runs on a worker thread; waits notice the cancel flag and the
// deadlines within 100 ms.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "command/app_state.h"
#include "command/command.h"
#include "delivery_download/records.h"

namespace delivery_download {

std::expected<DownloadResult, DeliveryError> download_saved_image(app::AppState& state, const DownloadRequest& request,
                                                                  const app::Channel& on_progress);

// Sets the flag of a registered transfer; an unknown id changes nothing.
void cancel_saved_image_download(app::AppState& state, std::string_view transfer_id);

// The byte envelope: "QLR1", the metadata length (32-bit little-endian), the
// DirectResultMeta JSON text, then the image bytes.
std::expected<std::string, DeliveryError> read_direct_result_bytes(app::AppState& state, const DirectRequest& request,
                                                                   const app::Channel& on_progress);
std::expected<DirectResult, DeliveryError> read_direct_result(app::AppState& state, const DirectRequest& request,
                                                              const app::Channel& on_progress);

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
