// The records that cross the delivery commands' boundary: requests, progress
// events, the error object and the results.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/record.h"

namespace delivery_download {

struct DownloadRequest {
  std::string transfer_id;
  std::string request_id;
  std::string owner_id;
  std::uint32_t index = 0;
  std::string mime_type;
  std::uint64_t byte_length = 0;
  std::string sha256;
  std::vector<std::string> urls;
  std::uint64_t timeout_ms = 0;
  static constexpr std::string_view record_name = "DownloadRequest";
  static constexpr auto fields() {
    using R = DownloadRequest;
    return std::tuple{core::field("transferId", &R::transfer_id), core::field("requestId", &R::request_id),
                      core::field("ownerId", &R::owner_id),       core::field("index", &R::index),
                      core::field("mimeType", &R::mime_type),     core::field("byteLength", &R::byte_length),
                      core::field("sha256", &R::sha256),          core::field("urls", &R::urls),
                      core::field("timeoutMs", &R::timeout_ms)};
  }
};

struct DirectRequest {
  std::string transfer_id;
  std::string request_id;
  std::string url;
  std::string token;
  std::string anon_key;
  std::uint64_t timeout_ms = 0;
  bool slow_failover = false;
  static constexpr std::string_view record_name = "DirectRequest";
  static constexpr auto fields() {
    using R = DirectRequest;
    return std::tuple{core::field("transferId", &R::transfer_id),
                      core::field("requestId", &R::request_id),
                      core::field("url", &R::url),
                      core::field("token", &R::token),
                      core::field("anonKey", &R::anon_key),
                      core::field("timeoutMs", &R::timeout_ms),
                      core::defaulted("slowFailover", &R::slow_failover)};
  }
};

struct TransferProgress {
  std::uint64_t attempt = 1;
  std::uint64_t received_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::string stage;
  static constexpr std::string_view record_name = "TransferProgress";
  static constexpr auto fields() {
    using R = TransferProgress;
    return std::tuple{core::field("attempt", &R::attempt), core::field("receivedBytes", &R::received_bytes),
                      core::field("totalBytes", &R::total_bytes), core::field("stage", &R::stage)};
  }
};

struct DeliveryTiming {
  std::string stage;
  std::uint64_t received_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t elapsed_ms = 0;
  std::optional<std::uint64_t> server_query_ms;
  std::optional<std::uint64_t> server_image_ms;
  static constexpr std::string_view record_name = "DeliveryTiming";
  static constexpr auto fields() {
    using R = DeliveryTiming;
    return std::tuple{core::field("stage", &R::stage),
                      core::field("receivedBytes", &R::received_bytes),
                      core::field("totalBytes", &R::total_bytes),
                      core::field("elapsedMs", &R::elapsed_ms),
                      core::omitted("serverQueryMs", &R::server_query_ms),
                      core::omitted("serverImageMs", &R::server_image_ms)};
  }
};

enum class ErrorKind : std::uint8_t { validation, timeout, network, http, integrity, slow, cancelled };
// The kinds as written, in the enum's order.
inline constexpr std::array<std::string_view, 7> kErrorKindTexts{"validation", "timeout", "network",  "http",
                                                                 "integrity",  "slow",    "cancelled"};
inline constexpr core::TextChoices kDeliveryErrorKinds{"DeliveryErrorKind", kErrorKindTexts};

std::string_view kind_text(ErrorKind kind);

// Written as {"kind":…,"statusCode":…}; the status is given only with kind "http".
struct DeliveryError {
  std::string kind;
  std::optional<std::uint16_t> status_code;
  static constexpr std::string_view record_name = "DeliveryError";
  static constexpr auto fields() {
    return std::tuple{core::field("kind", &DeliveryError::kind, kDeliveryErrorKinds),
                      core::field("statusCode", &DeliveryError::status_code)};
  }
  bool operator==(const DeliveryError&) const = default;
};

DeliveryError delivery_error(ErrorKind kind);
DeliveryError http_status_error(std::uint16_t status);

struct DownloadResult {
  std::string base64;
  std::string mime_type;
  std::uint64_t byte_length = 0;
  std::string sha256;
  std::uint64_t attempt = 1;
  std::uint64_t elapsed_ms = 0;
  static constexpr std::string_view record_name = "DownloadResult";
  static constexpr auto fields() {
    using R = DownloadResult;
    return std::tuple{core::field("base64", &R::base64),          core::field("mimeType", &R::mime_type),
                      core::field("byteLength", &R::byte_length), core::field("sha256", &R::sha256),
                      core::field("attempt", &R::attempt),        core::field("elapsedMs", &R::elapsed_ms)};
  }
};

struct DirectResult {
  std::uint16_t status = 200;
  std::optional<std::string> json;
  std::optional<DownloadResult> image;
  static constexpr std::string_view record_name = "DirectResult";
  static constexpr auto fields() {
    using R = DirectResult;
    return std::tuple{core::field("status", &R::status), core::field("json", &R::json),
                      core::field("image", &R::image)};
  }
};

struct DirectResultMeta {
  std::uint16_t status = 200;
  std::string request_id;
  std::optional<std::string> json;
  std::optional<std::string> mime_type;
  std::uint64_t byte_length = 0;
  std::optional<std::string> sha256;
  std::uint64_t elapsed_ms = 0;
  static constexpr std::string_view record_name = "DirectResultMeta";
  static constexpr auto fields() {
    using R = DirectResultMeta;
    return std::tuple{core::field("status", &R::status),
                      core::field("requestId", &R::request_id),
                      core::field("json", &R::json),
                      core::field("mimeType", &R::mime_type),
                      core::field("byteLength", &R::byte_length),
                      core::field("sha256", &R::sha256),
                      core::field("elapsedMs", &R::elapsed_ms)};
  }
};

}  // namespace delivery_download
