/*
 * Checks an ordering of names that compares digit runs by value and letters without ASCII case,
 * running each pair in both directions.
 */
#include "core/natural_compare.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NaturalCompare, Order) {
  using O = std::strong_ordering;
  const std::string forty_nines = "x" + std::string(40, '9');
  const std::string u128_max = "340282366920938463463374607431768211455";
  // This is 2^128, one past the largest 128-bit value. Such a run counts as zero, so it sorts
  // below u128_max and even below `x1`.
  const std::string u128_over = "340282366920938463463374607431768211456";
  struct Case {
    const char* name;
    std::string a, b;
    O order;
  };
  // `_` (5F) lies above `A` (41) but below `a` (61), so `less` shows that folding goes to lower
  // case.
  const Case cases[] = {
      {"numbers by value", "img2.png", "img10.png", O::less},
      {"letter case ignored", "IMG1.png", "img1.png", O::equal},
      {"leading zeros ignored", "a01", "a1", O::equal},
      {"zeros only is zero", "a000", "a0", O::equal},
      {"prefix is less", "a", "a1", O::less},
      {"folded letters compare", "b", "A", O::greater},
      {"both empty", "", "", O::equal},
      {"empty is less", "", "a", O::less},
      {"digit against letter by code point", "1", "a", O::less},
      {"folding happens before comparing", "_", "A", O::less},
      {"equal runs go on", "a1b", "a01c", O::less},
      {"overflowing run counts as zero", forty_nines, "x1", O::less},
      {"largest 128-bit value", "x" + u128_max, "x" + u128_over, O::greater},
      {"largest against smaller", "x" + u128_max, "x9", O::greater},
      {"non-ascii by code point", "\xC3\xA9", "z", O::greater},
      {"no folding beyond ascii", "\xC3\x89", "\xC3\xA9", O::less},
      {"paths", "/p/a/img9.png", "/p/a/img10.png", O::less},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::natural_compare(c.a, c.b), c.order) << c.name;
    // `0 <=> order` swaps less and greater and keeps equal.
    EXPECT_EQ(core::natural_compare(c.b, c.a), 0 <=> c.order) << c.name << " (reversed)";
  }
}

}  // namespace
