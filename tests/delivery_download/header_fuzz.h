// Fuzz entry for the response-header readers: bytes become header lines
// ("name: value" separated by line feeds), every reader runs on each of them.
#pragma once

#include <cstddef>
#include <cstdint>

int fuzz_delivery_headers(const std::uint8_t* data, std::size_t size);
