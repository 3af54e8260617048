#include "core/task_pool.h"

#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(TaskPoolRun, GivesTheJobsValueOrItsFailureWithoutThrowing) {
  core::TaskPool pool(2);
  const auto caller = std::this_thread::get_id();

  auto value = pool.run([&] { return std::this_thread::get_id() != caller ? std::string("elsewhere") : "here"; });
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, "elsewhere");

  auto failed = pool.run([]() -> int { throw std::runtime_error("disk gone"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().what, "disk gone");

  int ran = 0;
  auto done = pool.run([&] { ++ran; });
  EXPECT_TRUE(done);
  EXPECT_EQ(ran, 1);
}

TEST(TaskPoolRun, AStoppedPoolRunsTheJobOnTheCaller) {
  core::TaskPool pool(1);
  pool.shutdown();
  const auto caller = std::this_thread::get_id();
  auto where = pool.run([] { return std::this_thread::get_id(); });
  ASSERT_TRUE(where);
  EXPECT_EQ(*where, caller);
}

}  // namespace
