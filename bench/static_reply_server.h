// A loopback HTTP/1.1 server that is never the bottleneck of a benchmark: every
// request on a kept-alive connection is answered with one prebuilt response from one
// buffer, sent as it is (no copy, no parsing beyond the request's length), by a thread
// per connection with Nagle's delay off; over TLS when given a certificate. It keeps
// the last request's body so that a baseline can send the same bytes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>
#include <openssl/ssl.h>

namespace bench_support {

// The whole response for a body: status 200, its type and length.
inline std::string http_response(std::string_view body, std::string_view content_type = "application/json") {
  return fmt::format("HTTP/1.1 200 OK\r\nContent-Type: {}\r\nContent-Length: {}\r\n\r\n{}", content_type, body.size(),
                     body);
}

class StaticReplyServer {
 public:
  // `response` must outlive the server; it may be replaced between requests with answer().
  struct Tls {
    std::string certificate_file;
    std::string key_file;
  };

  explicit StaticReplyServer(const std::string* response, const Tls* tls = nullptr) : response_(response) {
    std::signal(SIGPIPE, SIG_IGN);  // TLS writes to a client that went away
    if (tls) {
      tls_ = SSL_CTX_new(TLS_server_method());
      if (!tls_ || SSL_CTX_use_certificate_chain_file(tls_, tls->certificate_file.c_str()) != 1 ||
          SSL_CTX_use_PrivateKey_file(tls_, tls->key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
        throw std::runtime_error("the static reply server could not load its certificate");
      }
    }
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
    if (tls_) SSL_CTX_free(tls_);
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

  // The connection's reads and writes, plain or through TLS.
  struct Stream {
    int fd;
    SSL* ssl = nullptr;
    long read(char* buffer, std::size_t size) {
      return ssl ? SSL_read(ssl, buffer, static_cast<int>(size)) : ::recv(fd, buffer, size, 0);
    }
    long write(const char* data, std::size_t size) {
      return ssl ? SSL_write(ssl, data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)))
                 : ::send(fd, data, size, MSG_NOSIGNAL);
    }
  };

  void serve(int fd) {
    Stream stream{fd};
    if (tls_) {
      stream.ssl = SSL_new(tls_);
      SSL_set_fd(stream.ssl, fd);
      if (SSL_accept(stream.ssl) != 1) return close_connection(fd, stream.ssl);
    }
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
            const long n = stream.write(response.data() + sent, response.size() - sent);
            if (n <= 0) return close_connection(fd, stream.ssl);
            sent += static_cast<std::size_t>(n);
          }
          continue;
        }
      }
      const long n = stream.read(buffer, sizeof buffer);
      if (n <= 0) return close_connection(fd, stream.ssl);
      input.append(buffer, static_cast<std::size_t>(n));
    }
  }

  void close_connection(int fd, SSL* ssl) {
    if (ssl) SSL_free(ssl);
    std::lock_guard lock(mutex_);
    open_.remove(fd);
    ::close(fd);
  }

  const std::string* response_;
  SSL_CTX* tls_ = nullptr;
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
