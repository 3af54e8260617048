// The perfect hash over asset paths, shared by the build-time generator (which
// searches a seed) and the lookup (which applies it).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace app {

inline std::uint64_t asset_path_hash(std::uint64_t seed, std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ seed;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  // A final mix so that the low bits, which pick the slot, depend on every byte.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

struct PerfectIndex {
  std::uint64_t seed = 0;
  std::vector<std::int32_t> slots;  // entry index per slot, -1 for an empty slot
};

// Finds a seed under which every path has a slot of its own (paths are distinct).
inline std::optional<PerfectIndex> build_perfect_index(const std::vector<std::string_view>& paths) {
  std::size_t size = 1;
  while (size < paths.size() * 2) size <<= 1;
  for (std::uint64_t seed = 0; seed < 1'000'000; ++seed) {
    PerfectIndex index{seed, std::vector<std::int32_t>(size, -1)};
    bool clash = false;
    for (std::size_t i = 0; i < paths.size() && !clash; ++i) {
      auto& slot = index.slots[asset_path_hash(seed, paths[i]) & (size - 1)];
      clash = slot >= 0;
      slot = static_cast<std::int32_t>(i);
    }
    if (!clash) return index;
  }
  return std::nullopt;
}

}  // namespace app
