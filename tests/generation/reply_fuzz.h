// Fuzz entry for the gateway reply judges: any body in, no crash, and a body read as
// it came judges as the same body decoded first.
#pragma once

#include <cstddef>
#include <cstdint>

int fuzz_generation_replies(const std::uint8_t* data, std::size_t size);
