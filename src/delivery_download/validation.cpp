#include "delivery_download/validation.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "core/ascii.h"
#include "core/url.h"

namespace delivery_download {
namespace {

constexpr std::string_view kObjectPrefix = "/storage/v1/object/sign/generation-results/";
constexpr std::size_t kMaxSignedTokenBytes = 8192;
constexpr std::size_t kMaxCredentialBytes = 16384;

std::unexpected<DeliveryError> invalid() { return std::unexpected(delivery_error(ErrorKind::validation)); }

// Scheme, host, port and credentials: the tests both kinds of URL share, in their order.
bool is_delivery_origin(const core::Url& url) {
  if (url.scheme != "https") return false;
  if (url.host_kind != core::HostKind::domain ||
      std::find(kDeliveryHosts.begin(), kDeliveryHosts.end(), url.host) == kDeliveryHosts.end()) {
    return false;
  }
  // The parser drops the scheme's default, so a written 443 reads as no port.
  if (url.port.has_value()) return false;
  return url.username.empty() && url.password.empty();
}

bool is_credential(std::string_view text) {
  return !text.empty() && text.size() <= kMaxCredentialBytes && !has_line_break(text);
}

}  // namespace

bool is_uuid_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? c != '-' : !core::is_ascii_hex_digit(c)) return false;
  }
  return true;
}

bool is_token_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '~' || c == '-';
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

bool is_hex_digest(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return core::is_ascii_hex_digit(c); });
}

std::string_view stored_extension(std::string_view mime_type) {
  const core::ImageType* type = core::type_with_mime(mime_type, kDeliveredImageTypes);
  return type ? type->extension : std::string_view();
}

std::expected<void, DeliveryError> validate_download_request(const DownloadRequest& r) {
  if (!is_uuid_text(r.transfer_id) || !is_uuid_text(r.request_id) || !is_uuid_text(r.owner_id)) return invalid();
  if (r.index > 15) return invalid();
  if (r.byte_length < 1 || r.byte_length > kMaxImageBytes) return invalid();
  if (!is_hex_digest(r.sha256)) return invalid();
  if (r.urls.empty() || r.urls.size() > 2) return invalid();
  if (r.timeout_ms == 0) return invalid();
  const std::string_view extension = stored_extension(r.mime_type);
  if (extension.empty()) return invalid();
  const std::string expected_path =
      fmt::format("{}{}/{}/{}.{}", kObjectPrefix, r.owner_id, r.request_id, r.index, extension);
  std::optional<std::string> first_token;
  for (const auto& text : r.urls) {
    auto url = core::parse_url(text);
    if (!url || !is_delivery_origin(*url)) return invalid();
    if (url->fragment.has_value()) return invalid();
    if (url->opaque_path || url->pathname() != expected_path) return invalid();
    if (!url->query || !url->query->starts_with("token=")) return invalid();
    const std::string_view token = std::string_view(*url->query).substr(6);
    if (token.empty() || token.size() > kMaxSignedTokenBytes ||
        !std::all_of(token.begin(), token.end(), [](char c) { return is_token_char(static_cast<unsigned char>(c)); })) {
      return invalid();
    }
    if (!first_token) first_token = std::string(token);
    else if (*first_token != token) return invalid();
  }
  return {};
}

std::expected<void, DeliveryError> validate_direct_url(const DirectRequest& r) {
  auto url = core::parse_url(r.url);
  if (!url) return invalid();
  if (!is_uuid_text(r.transfer_id) || !is_uuid_text(r.request_id)) return invalid();
  if (r.timeout_ms == 0) return invalid();
  if (!is_delivery_origin(*url)) return invalid();
  if (url->query.has_value() || url->fragment.has_value()) return invalid();
  if (url->opaque_path || url->pathname() != kDirectPath) return invalid();
  if (!is_credential(r.token) || !is_credential(r.anon_key)) return invalid();
  return {};
}

std::string validated_href(std::string_view url) {
  auto parsed = core::parse_url(url);
  return parsed ? parsed->href() : std::string(url);
}

}  // namespace delivery_download
