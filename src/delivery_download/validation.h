// The tests a delivery request passes before it is registered or touches the
// network. Pure functions of the record; every failure is kind "validation".
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "core/image_types.h"
#include "delivery_download/records.h"

namespace delivery_download {

// The delivery service's project host and the product's API host, fixed at build time.
inline constexpr std::array<std::string_view, 2> kDeliveryHosts{QUILLARO_DELIVERY_HOST_PROJECT,
                                                                QUILLARO_DELIVERY_HOST_API};

inline constexpr std::uint64_t kMaxImageBytes = 104857600;
inline constexpr std::string_view kDirectPath = "/functions/v1/generate";

bool is_uuid_text(std::string_view text);
bool is_token_char(unsigned char c);
bool has_line_break(std::string_view text);
bool is_hex_digest(std::string_view text);

// The image types the service delivers, named exactly (case-sensitive).
inline constexpr std::array<const core::ImageType*, 4> kDeliveredImageTypes{&core::kPng, &core::kJpeg, &core::kWebp,
                                                                            &core::kGif};

// The file extension of an accepted stored-image type, or empty.
std::string_view stored_extension(std::string_view mime_type);

std::expected<void, DeliveryError> validate_download_request(const DownloadRequest& request);
std::expected<void, DeliveryError> validate_direct_url(const DirectRequest& request);

// A validated URL as parsed and written out again: the client requests exactly the
// address the tests saw, not text that another parser could read as another host.
std::string validated_href(std::string_view url);

}  // namespace delivery_download
