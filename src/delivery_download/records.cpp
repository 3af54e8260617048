#include "delivery_download/records.h"

namespace delivery_download {

std::string_view kind_text(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::validation: return "validation";
    case ErrorKind::timeout: return "timeout";
    case ErrorKind::network: return "network";
    case ErrorKind::http: return "http";
    case ErrorKind::integrity: return "integrity";
    case ErrorKind::slow: return "slow";
    case ErrorKind::cancelled: return "cancelled";
  }
  return "network";
}

DeliveryError delivery_error_json(ErrorKind kind) { return {std::string(kind_text(kind)), std::nullopt}; }

DeliveryError http_status_error(std::uint16_t status) { return {"http", status}; }

}  // namespace delivery_download
