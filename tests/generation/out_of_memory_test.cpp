// A reply larger than the memory the program can get is answered with the Chinese
// out-of-memory text, whether the allocation fails while the body arrives or while it
// is judged; the program goes on. Each case runs one generation in a child process
// (this test binary again) whose address space is capped a little above what it
// holds when idle; the gateway runs here, outside the cap.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "app/app_state_builder.h"
#include "gateway/raw_server.h"
#include "generation/generate.h"
#include "generation/provider_errors.h"
#include "support/http_wait.h"

extern char** environ;

namespace generation::testing {
namespace {

constexpr const char* kPortVariable = "QUILLARO_OOM_TEST_PORT";
constexpr const char* kHeadroomVariable = "QUILLARO_OOM_TEST_HEADROOM_MIB";

std::size_t vm_size_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmSize:")) return std::stoul(line.substr(7)) * 1024;
  }
  return 0;
}

GenerationAnswer generate(command::AppState& state, core::TaskPools& pools, int port, std::string prompt) {
  GenerateRequest r;
  r.base_url = fmt::format("http://127.0.0.1:{}", port);
  r.api_key = "sk-test";
  r.model = "gemini-x";
  r.prompt = std::move(prompt);
  return test_support::wait_for_answer<GenerationAnswer>(
      [&](Completion done) { generate_image(state, pools.workers, r, std::move(done)); });
}

// The child: a small generation first (the engine, its connection and the threads'
// heaps in place), then the cap, then the large one. Prints the result's error.
TEST(OutOfMemoryChild, OneGenerationUnderTheCap) {
  const char* port = std::getenv(kPortVariable);
  if (!port) GTEST_SKIP() << "run by OutOfMemory.TooLargeAReplyIsAnsweredInChinese";
  auto state = app::build_app_state();
  core::TaskPools pools(2);
  auto warm = generate(*state, pools, std::atoi(port), "small");
  ASSERT_TRUE(warm && warm->ok);
  const rlimit cap{vm_size_bytes() + (std::strtoul(std::getenv(kHeadroomVariable), nullptr, 10) << 20), RLIM_INFINITY};
  ASSERT_EQ(setrlimit(RLIMIT_AS, &cap), 0);
  auto large = generate(*state, pools, std::atoi(port), "large");
  ASSERT_TRUE(large.has_value()) << large.error();
  std::printf("error: %s\n", large->error.value_or("none").c_str());
}

struct Case {
  const char* name;
  std::size_t image_mib;
  std::size_t headroom_mib;
  bool announced;  // Content-Length, else chunked
  bool escaped;    // the image text holds an escape ("\/"), so it cannot be taken in place
};

std::string reply_bytes(const Case& c) {
  const std::string body = R"({"candidates":[{"content":{"parts":[{"inlineData":{"mimeType":"image/png","data":")" +
                           std::string(c.escaped ? "\\/" : "") + std::string(c.image_mib << 20, 'Q') + R"("}}]}}]})";
  if (c.announced) return fixture::RawAnswer::reply(200, body).bytes;
  std::string chunked = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (std::size_t at = 0; at < body.size(); at += 1 << 20) {
    const std::string_view piece = std::string_view(body).substr(at, 1 << 20);
    chunked += fmt::format("{:x}\r\n", piece.size());
    chunked += piece;
    chunked += "\r\n";
  }
  return chunked + "0\r\n\r\n";
}

TEST(OutOfMemory, TooLargeAReplyIsAnsweredInChinese) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space cap";
#endif
  const Case cases[] = {
      // The body cannot be held: reserved at its length, or grown as it arrives.
      {"announced body beyond the cap", 96, 48, true, false},
      {"chunked body beyond the cap", 96, 48, false, false},
      // The body fits; the image text, which must be copied out of it, does not fit beside it.
      {"judging beyond the cap", 40, 64, true, true},
  };
  for (const Case& c : cases) {
    const std::string large = reply_bytes(c);
    const std::string small =
        fixture::RawAnswer::reply(
            200, R"({"candidates":[{"content":{"parts":[{"inlineData":{"mimeType":"image/png","data":"iVBO"}}]}}]})")
            .bytes;
    fixture::RawServer server([&](const fixture::RawRequest& request) {
      return fixture::RawAnswer{fixture::RawAnswer::Action::reply,
                                request.body.find("large") != std::string::npos ? large : small};
    });
    setenv(kPortVariable, std::to_string(server.port()).c_str(), 1);
    setenv(kHeadroomVariable, std::to_string(c.headroom_mib).c_str(), 1);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=OutOfMemoryChild.*";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string printed;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    unsetenv(kPortVariable);
    unsetenv(kHeadroomVariable);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": the child ended with " << status << "\n"
                                                               << printed;
    EXPECT_NE(printed.find(fmt::format("error: {}\n", texts::kOutOfMemory)), std::string::npos) << c.name << "\n"
                                                                                                << printed;
  }
}

}  // namespace
}  // namespace generation::testing
