// Wall-clock time for records and temporary names.
#pragma once

#include <cstdint>

namespace core {

// The current system time in whole milliseconds since the Unix epoch.
std::int64_t unix_time_ms();

}  // namespace core
