// A loopback HTTP/1.1 server that is never the bottleneck of a benchmark: every
// request on a kept-alive connection is answered with one prebuilt response from one
// buffer, sent as it is (no copy, no parsing beyond the request's length), by a thread
// per connection with Nagle's delay off. It keeps the last request's body so that a
// baseline can send the same bytes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>

namespace bench_support {

// The whole response for a body: status 200, its type and length.
inline std::string http_response(std::string_view body, std::string_view content_type = "application/json") {
  return fmt::format("HTTP/1.1 200 OK\r\nContent-Type: {}\r\nContent-Length: {}\r\n\r\n{}", content_type, body.size(),
                     body);
}

class StaticReplyServer {
 public:
  // `response` must outlive the server; it may be replaced between requests with answer().
  explicit StaticReplyServer(const std::string* response) : response_(response) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("the static reply server could not listen");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~StaticReplyServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    {
      std::lock_guard lock(mutex_);
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : connections_) t.join();
    ::close(listener_);
  }
  StaticReplyServer(const StaticReplyServer&) = delete;
  StaticReplyServer& operator=(const StaticReplyServer&) = delete;

  int port() const { return port_; }
  std::string base_url() const { return fmt::format("http://127.0.0.1:{}", port_); }
  void answer(const std::string* response) { response_ = response; }
  std::string last_body() const {
    std::lock_guard lock(mutex_);
    return last_body_;
  }
  int accepted() const { return accepted_; }

 private:
  void accept_loop() {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (stopping_) return;
        continue;
      }
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ++accepted_;
      std::lock_guard lock(mutex_);
      open_.push_back(fd);
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    std::string input;
    char buffer[65536];
    for (;;) {
      const auto head_end = input.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::string head = input.substr(0, head_end);
        std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
        std::size_t length = 0;
        if (auto at = head.find("\r\ncontent-length:"); at != std::string::npos) {
          length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
        }
        if (input.size() >= head_end + 4 + length) {
          {
            std::lock_guard lock(mutex_);
            last_body_.assign(input, head_end + 4, length);
          }
          input.erase(0, head_end + 4 + length);
          const std::string& response = *response_;
          for (std::size_t sent = 0; sent < response.size();) {
            const ssize_t n = ::send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return close_connection(fd);
            sent += static_cast<std::size_t>(n);
          }
          continue;
        }
      }
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return close_connection(fd);
      input.append(buffer, static_cast<std::size_t>(n));
    }
  }

  void close_connection(int fd) {
    std::lock_guard lock(mutex_);
    open_.remove(fd);
    ::close(fd);
  }

  const std::string* response_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::list<std::thread> connections_;
  std::list<int> open_;
  std::string last_body_;
};

}  // namespace bench_support
