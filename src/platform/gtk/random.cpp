#include "platform/random.h"

#include <sys/random.h>

namespace platform {

std::uint64_t random_u64() {
  std::uint64_t value = 0;
  // getrandom on a small buffer only fails if the call is interrupted before any byte.
  while (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
  }
  return value;
}

}  // namespace platform
