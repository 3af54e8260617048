// Fuzz entry for the URL parser: any bytes in, no crash, and a parsed URL's
// serialisation parses again to the same text.
#pragma once

#include <cstddef>
#include <cstdint>

int fuzz_url(const std::uint8_t* data, std::size_t size);
