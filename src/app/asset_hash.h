// The perfect hash over asset paths, shared by the build-time generator (which
// searches the displacements) and the lookup (which applies them).
#pragma once

#include <algorithm>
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

// Hash and displace: a key's bucket picks a displacement, and the displacement
// picks its slot. Buckets are placed largest first, each with the first
// displacement under which all its keys find free slots of their own.
struct PerfectIndex {
  std::vector<std::uint32_t> displacements;  // one per bucket
  std::vector<std::int32_t> slots;           // entry index per slot, -1 for an empty slot
};

inline std::size_t asset_bucket(std::string_view key, std::size_t buckets) {
  return asset_path_hash(0, key) & (buckets - 1);
}

inline std::size_t asset_slot(std::string_view key, std::uint32_t displacement, std::size_t slots) {
  return asset_path_hash(displacement, key) & (slots - 1);
}

// The paths must be distinct.
inline std::optional<PerfectIndex> build_perfect_index(const std::vector<std::string_view>& paths) {
  std::size_t slots = 1;
  while (slots < paths.size() * 2) slots <<= 1;
  const std::size_t buckets = slots > 1 ? slots / 2 : 1;
  std::vector<std::vector<std::size_t>> members(buckets);
  for (std::size_t i = 0; i < paths.size(); ++i) members[asset_bucket(paths[i], buckets)].push_back(i);
  std::vector<std::size_t> order(buckets);
  for (std::size_t b = 0; b < buckets; ++b) order[b] = b;
  // Ties keep bucket order, so the same paths always give the same table.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return members[a].size() != members[b].size() ? members[a].size() > members[b].size() : a < b;
  });

  PerfectIndex index{std::vector<std::uint32_t>(buckets, 1), std::vector<std::int32_t>(slots, -1)};
  for (std::size_t b : order) {
    if (members[b].empty()) break;
    bool placed = false;
    for (std::uint32_t d = 1; d < 1'000'000 && !placed; ++d) {
      std::vector<std::size_t> taken;
      bool clash = false;
      for (std::size_t i : members[b]) {
        const std::size_t slot = asset_slot(paths[i], d, slots);
        clash = index.slots[slot] >= 0 || std::find(taken.begin(), taken.end(), slot) != taken.end();
        if (clash) break;
        taken.push_back(slot);
      }
      if (clash) continue;
      for (std::size_t k = 0; k < taken.size(); ++k) index.slots[taken[k]] = static_cast<std::int32_t>(members[b][k]);
      index.displacements[b] = d;
      placed = true;
    }
    if (!placed) return std::nullopt;
  }
  return index;
}

}  // namespace app
