#include "delivery_download/records.h"

namespace delivery_download {

static_assert(kErrorKindTexts.size() == static_cast<std::size_t>(ErrorKind::cancelled) + 1);

std::string_view kind_text(ErrorKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  return kErrorKindTexts[index < kErrorKindTexts.size() ? index : static_cast<std::size_t>(ErrorKind::network)];
}

DeliveryError delivery_error(ErrorKind kind) { return {std::string(kind_text(kind)), std::nullopt}; }

DeliveryError http_status_error(std::uint16_t status) { return {"http", status}; }

}  // namespace delivery_download
