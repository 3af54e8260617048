#include "platform/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace platform {
namespace {

// Every draw is new and every one of the 64 bits varies: a source that fills only
// part of the number, or repeats itself, fails here.
TEST(Random, DrawsDifferInEveryBit) {
  std::set<std::uint64_t> seen;
  std::uint64_t ever_set = 0, ever_clear = 0;
  for (int i = 0; i < 256; ++i) {
    const std::uint64_t value = random_u64();
    EXPECT_TRUE(seen.insert(value).second) << "drawn twice: " << value;
    ever_set |= value;
    ever_clear |= ~value;
  }
  EXPECT_EQ(ever_set, ~std::uint64_t{0});
  EXPECT_EQ(ever_clear, ~std::uint64_t{0});
}

}  // namespace
}  // namespace platform
