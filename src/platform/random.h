// Randomness from the system's own source, for what must not be guessed (the nonces
// of the page's content security policy).
#pragma once

#include <cstdint>

namespace platform {

std::uint64_t random_u64();

}  // namespace platform
