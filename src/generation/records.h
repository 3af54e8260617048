// The argument and result records of image generation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/json.h"
#include "core/record.h"

namespace generation {

struct ReferenceImage {
  std::string mime_type;
  std::string data;  // standard base64, no data: prefix
  static constexpr std::string_view record_name = "ReferenceImage";
  // Pairs each JSON key with its member, so mime_type travels as "mimeType". Renaming a member is
  // a local change, but renaming a key changes the exchanged format.
  static constexpr auto fields() {
    return std::tuple{core::field("mimeType", &ReferenceImage::mime_type), core::field("data", &ReferenceImage::data)};
  }
};

struct GenerateRequest {
  std::string base_url;
  std::string api_key;
  std::string model;
  std::string prompt;
  // An empty optional means that the caller gave no value. That stays distinct from an empty
  // string here and from a seed of 0 below.
  std::optional<std::string> aspect_ratio;
  std::optional<std::string> image_size;
  std::optional<std::string> quality;
  std::optional<std::uint64_t> seed;
  std::vector<ReferenceImage> reference_images;  // absent is empty; null is refused
  static constexpr std::string_view record_name = "GenerateRequest";
  // The list of reference images is declared with core::defaulted instead of core::field; that is
  // what lets a request leave the key out. A new member must be added to this tuple as well, or it
  // has no JSON key.
  static constexpr auto fields() {
    return std::tuple{core::field("baseUrl", &GenerateRequest::base_url),
                      core::field("apiKey", &GenerateRequest::api_key),
                      core::field("model", &GenerateRequest::model),
                      core::field("prompt", &GenerateRequest::prompt),
                      core::field("aspectRatio", &GenerateRequest::aspect_ratio),
                      core::field("imageSize", &GenerateRequest::image_size),
                      core::field("quality", &GenerateRequest::quality),
                      core::field("seed", &GenerateRequest::seed),
                      core::defaulted("referenceImages", &GenerateRequest::reference_images)};
  }
};

struct GeneratedImage {
  std::string mime_type;
  std::string base64;
  static constexpr std::string_view record_name = "GeneratedImage";
  static constexpr auto fields() {
    return std::tuple{core::field("mimeType", &GeneratedImage::mime_type),
                      core::field("base64", &GeneratedImage::base64)};
  }
  // Compares the MIME type and then the whole base64 text, so equal images cost a full scan of
  // their data.
  bool operator==(const GeneratedImage&) const = default;
};

// Every key is written, in this order, with null for an empty optional.
struct GenerateResult {
  // A result built without further assignment reads as not ok and not cancelled, with no error
  // text; code that fills one must set the flag that applies.
  bool ok = false;
  bool cancelled = false;
  std::vector<GeneratedImage> images;
  std::optional<std::string> finish_reason;
  // Kept as a free JSON value, so no fixed set of keys is imposed on it.
  std::optional<core::json::Value> usage;
  std::optional<std::string> model_version;
  std::optional<std::string> response_id;
  std::optional<std::string> error;
  // Empty means that there is no status to report, which a plain 0 could not express.
  std::optional<std::uint16_t> status_code;
  std::uint64_t elapsed_ms = 0;
  static constexpr std::string_view record_name = "GenerateResult";
  // The order of this tuple is the order of the written keys, so moving an entry changes the
  // output.
  static constexpr auto fields() {
    return std::tuple{core::field("ok", &GenerateResult::ok),
                      core::field("cancelled", &GenerateResult::cancelled),
                      core::field("images", &GenerateResult::images),
                      core::field("finishReason", &GenerateResult::finish_reason),
                      core::field("usage", &GenerateResult::usage),
                      core::field("modelVersion", &GenerateResult::model_version),
                      core::field("responseId", &GenerateResult::response_id),
                      core::field("error", &GenerateResult::error),
                      core::field("statusCode", &GenerateResult::status_code),
                      core::field("elapsedMs", &GenerateResult::elapsed_ms)};
  }
};

}  // namespace generation
