/*
 * Tests the HTTP client by sending real requests to local servers and checking both ends. A test
 * usually scripts the gateway's reply, sends through send_and_wait, and then compares the returned
 * response or error with what the gateway recorded. Two kinds of failure are kept apart: one
 * before the response head gives an error with a kind, while a body that breaks off or stalls
 * later gives a response with body_error set. Further tests cover connection reuse, the start of
 * the engine's thread, and callbacks that take the body in pieces.
 */
#include "core/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "gateway/gateway.h"
#include "gateway/raw_server.h"
#include "support/http_wait.h"

namespace {

using core::http::Error;
using core::http::Request;
using fixture::Reply;
using namespace std::chrono_literals;

// GoogleTest builds a new fixture for each test, so scripted replies, recorded requests and the
// gateway's connection count start afresh every time.
struct HttpTest : ::testing::Test {
  fixture::Gateway gateway;  // declared first: the client's connections close before it stops
  core::http::Client client = core::http::Client::make();

  Request get(std::string path) {
    Request r;
    r.url = gateway.base_url() + path;
    return r;
  }
};

// A 418 still counts as a response: error statuses are left to the caller to judge. The header
// lookup gives a pointer that can be null, hence the assertion before it is read.
TEST_F(HttpTest, AnswersWithStatusLowerCasedHeadersAndBody) {
  gateway.script(Reply::with(418, "short and stout", "text/plain").header("X-Teapot", "Yes"));
  auto r = test_support::send_and_wait(client, get("/pot"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 418);
  EXPECT_EQ(r->body, "short and stout");
  ASSERT_NE(r->header("x-teapot"), nullptr);
  EXPECT_EQ(*r->header("x-teapot"), "Yes");
  EXPECT_FALSE(r->body_error);
  const auto sent = gateway.requests().at(0);
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.header("accept"), "*/*");
}

TEST_F(HttpTest, SendsBodyAndHeadersAsGiven) {
  Request r = get("/echo");
  r.method = "POST";
  r.body = R"({"a":1})";
  r.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer k"}, {"Accept", "image/*"}};
  ASSERT_TRUE(test_support::send_and_wait(client, r));
  const auto sent = gateway.requests().at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.body, R"({"a":1})");
  EXPECT_EQ(sent.header("authorization"), "Bearer k");
  EXPECT_EQ(sent.header("accept"), "image/*");
  EXPECT_EQ(sent.headers.count("accept"), 1u);
  EXPECT_FALSE(sent.has_header("expect"));
}

// Both files use the field name "image", so their order is what tells them apart. The first holds
// a zero byte and is built with its length of 6, which shows that the content is not cut at the
// zero.
TEST_F(HttpTest, SendsMultipartPartsInOrder) {
  Request r = get("/v1/images/edits");
  r.method = "POST";
  r.parts = {core::http::Part::text("model", "m"),
             core::http::Part::file("image", std::string("\x89PNG\0x", 6), "ref0.png", "image/png"),
             core::http::Part::file("image", "jpeg", "ref1.jpg", "image/jpeg")};
  ASSERT_TRUE(test_support::send_and_wait(client, r));
  const auto parts = gateway.requests().at(0).parts;
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].name, "model");
  EXPECT_EQ(parts[0].content, "m");
  EXPECT_EQ(parts[1].file_name, "ref0.png");
  EXPECT_EQ(parts[1].content_type, "image/png");
  EXPECT_EQ(parts[1].content, std::string("\x89PNG\0x", 6));
  EXPECT_EQ(parts[2].file_name, "ref1.jpg");
  EXPECT_EQ(parts[2].content_type, "image/jpeg");
}

// A copy of the client shares the connections of the original, even when it is used from another
// thread.
TEST_F(HttpTest, SecondRequestReusesTheConnection) {
  ASSERT_TRUE(test_support::send_and_wait(client, get("/files/a.png")));
  core::http::Client copy = client;
  std::thread([&] { ASSERT_TRUE(test_support::send_and_wait(copy, get("/files/b.png"))); }).join();
  EXPECT_EQ(gateway.requests().size(), 2u);
  EXPECT_EQ(gateway.connections(), 1u);
}

// Six threads send four requests each, and each thread has at most one under way, so six
// connections are enough for all 24. The 20 ms delay makes the requests overlap.
TEST_F(HttpTest, ConcurrentRequestsNeverShareAConnection) {
  constexpr int kThreads = 6;
  constexpr int kEach = 4;
  for (int i = 0; i < kThreads * kEach; ++i) gateway.script(Reply::json(200, "{}").delayed(20ms));
  std::atomic<int> ok{0};
  {
    // The inner block joins the threads at its end, so ok is final when it is compared.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kEach; ++i) ok += test_support::send_and_wait(client, get("/c")).has_value() ? 1 : 0;
      });
    }
  }
  EXPECT_EQ(ok, kThreads * kEach);
  EXPECT_LE(gateway.connections(), static_cast<std::size_t>(kThreads));
  ASSERT_TRUE(test_support::send_and_wait(client, get("/after")));
  EXPECT_LE(gateway.connections(), static_cast<std::size_t>(kThreads));
}

// Linux lists one entry per thread of the process in this directory.
std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Until the first transfer nothing of the engine runs (no thread, no libcurl and TLS
// set-up): an idle program pays for none of it. Run in a fresh process of its own,
// since the engine lives for the rest of the process once started.
TEST(HttpEngineDeathTest, StartsWithTheFirstTransfer) {
  // In this style the child process runs the test binary anew, so threads and engine state from
  // earlier tests are not carried over. Exit code 1 means that making a client or calling
  // notice_cancel already started a thread. Code 2 means that the transfer did not fail as it
  // should or did not add exactly one thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::size_t before = thread_count();
        core::http::Client client = core::http::Client::make();
        core::http::notice_cancel();
        if (thread_count() != before) {
          std::fprintf(stderr, "started early: %zu threads, %zu before\n", thread_count(), before);
          std::exit(1);
        }
        Request refused;
        refused.url = "http://127.0.0.1:1/";
        const bool failed = !test_support::send_and_wait(client, refused);
        std::exit(failed && thread_count() == before + 1 ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

// The server ends an idle connection, as a TLS server does with its close notice: the
// next request goes out once, on a new connection, not onto the closed one and again.
TEST(HttpEngine, AConnectionClosedWhileIdleIsNotUsedAgain) {
  // Any second request on the same connection is dropped without a reply, so reusing the old
  // connection could not pass unnoticed.
  fixture::RawServer server([](const fixture::RawRequest& request) {
    if (request.index_on_connection > 0) return fixture::RawAnswer::drop();
    return fixture::RawAnswer::reply(200, "{}");
  });
  core::http::Client client = core::http::Client::make();
  Request r;
  r.method = "POST";
  r.url = server.base_url() + "/once";
  r.body = "{}";
  ASSERT_TRUE(test_support::send_and_wait(client, r));
  // Reaches the client while its connection is idle, between the two requests; the client must
  // then give that connection up.
  server.send_to_idle("\x15");
  auto second = test_support::send_and_wait(client, r);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(second->status, 200);
  const auto sent = server.requests();
  // Exactly two requests show that the POST was not sent twice. The second is the first one (index
  // 0) on connection 2.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].connection, 2);
  EXPECT_EQ(sent[1].index_on_connection, 0);
}

TEST_F(HttpTest, ConnectToReachesTheGatewayUnderAnotherName) {
  Request r;
  r.url = fmt::format("http://gateway.invalid:{}/files/x.png", gateway.port());
  r.connect_to = {fmt::format("gateway.invalid:{}:127.0.0.1:{}", gateway.port(), gateway.port())};
  auto response = test_support::send_and_wait(client, r);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->body, fixture::kPngBytes);
  EXPECT_EQ(gateway.requests().at(0).header("host"), fmt::format("gateway.invalid:{}", gateway.port()));
}

TEST_F(HttpTest, FailuresBeforeTheHeadAreErrors) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  struct Case {
    const char* name;
    Request request;
    Error::Kind kind;
  };
  Request refused;
  refused.url = "http://127.0.0.1:1/";
  Request waiting = get("/slow");
  waiting.response_timeout = 200ms;
  Request deadline = get("/slow");
  deadline.deadline = std::chrono::steady_clock::now() + 200ms;
  Request total = get("/slow");
  total.total_timeout = 300ms;
  Request injected = get("/slow");
  injected.headers = {{"Authorization", "Bearer k\r\nX-Injected: 1"}};
  Request cancelled = get("/slow");
  // Only this request holds the flag, so the canceller thread of the other rounds has no effect on
  // them.
  cancelled.cancel = cancel;
  for (auto& c : std::vector<Case>{{"connection refused", refused, Error::Kind::network},
                                   {"no head in time", waiting, Error::Kind::timeout},
                                   {"deadline", deadline, Error::Kind::timeout},
                                   {"total limit", total, Error::Kind::timeout},
                                   {"line break in a header", injected, Error::Kind::network},
                                   {"cancel flag", cancelled, Error::Kind::cancelled}}) {
    gateway.script(Reply::json(200, "late").delayed(5s), "/slow");
    const auto start = std::chrono::steady_clock::now();
    std::jthread canceller([&] {
      std::this_thread::sleep_for(300ms);
      *cancel = true;
    });
    auto r = test_support::send_and_wait(client, c.request);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().message;
    EXPECT_FALSE(r.error().message.empty()) << c.name;
    // The scripted reply takes 5 s, so ending within 4 s shows that the request did not wait for
    // it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << c.name;
  }
  // The header value with the line break must not reach the server as a second header.
  for (const auto& sent : gateway.requests()) EXPECT_FALSE(sent.has_header("x-injected"));
}

// Once the head is in, the status stays available and the failure moves to body_error: network for
// a body that breaks off, timeout for one that stalls longer than the 200 ms idle limit.
TEST_F(HttpTest, FailuresAfterTheHeadKeepTheResponse) {
  gateway.script(Reply::json(200, std::string(1000, 'x')).truncated(10));
  auto truncated = test_support::send_and_wait(client, get("/t"));
  ASSERT_TRUE(truncated);
  EXPECT_EQ(truncated->status, 200);
  ASSERT_TRUE(truncated->body_error);
  EXPECT_EQ(truncated->body_error->kind, Error::Kind::network);

  gateway.script(Reply::json(200, "stalled").stalled(3s));
  Request idle = get("/idle");
  idle.idle_timeout = 200ms;
  auto stalled = test_support::send_and_wait(client, idle);
  ASSERT_TRUE(stalled);
  ASSERT_TRUE(stalled->body_error);
  EXPECT_EQ(stalled->body_error->kind, Error::Kind::timeout);
}

// libcurl itself can read file URLs, so the client has to refuse them; here that is reported as a
// network error.
TEST_F(HttpTest, RefusesSchemesOtherThanHttp) {
  Request r;
  r.url = "file:///etc/hostname";
  auto response = test_support::send_and_wait(client, r);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, Error::Kind::network);
}

// With on_body set, the bytes go to the callback and the body of the response stays empty.
TEST_F(HttpTest, CallbacksStreamAndCanStop) {
  gateway.script(Reply::json(200, std::string(100'000, 'y')));
  std::size_t streamed = 0;
  long seen_status = 0;
  Request r = get("/stream");
  r.on_head = [&](const core::http::Head& head) {
    seen_status = head.status;
    return true;
  };
  r.on_body = [&](std::string_view chunk) {
    streamed += chunk.size();
    return true;
  };
  auto whole = test_support::send_and_wait(client, r);
  ASSERT_TRUE(whole);
  EXPECT_EQ(seen_status, 200);
  EXPECT_EQ(streamed, 100'000u);
  EXPECT_TRUE(whole->body.empty());

  gateway.script(Reply::json(200, std::string(100'000, 'y')));
  // Returning false ends the transfer. The caller then gets an error of kind stopped and no
  // response, even though the head had already arrived.
  r.on_body = [](std::string_view) { return false; };
  auto stopped = test_support::send_and_wait(client, r);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, Error::Kind::stopped);
}

}  // namespace
