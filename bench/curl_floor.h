// The libcurl side of a benchmark: what a program that only needs the reply does,
// with a buffer of the announced length of its own per fetch.
#pragma once

#include <curl/curl.h>

#include <string>

namespace bench_support {

struct CurlBody {
  CURL* easy = nullptr;
  std::string body;

  // A fresh buffer: assigning an empty string would keep the old one, its pages already in memory.
  void clear() { std::string().swap(body); }

  // CURLOPT_WRITEFUNCTION with this as CURLOPT_WRITEDATA.
  static size_t write(char* data, size_t, size_t n, void* user) {
    auto* self = static_cast<CurlBody*>(user);
    if (self->body.empty()) {
      curl_off_t length = -1;
      curl_easy_getinfo(self->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (length > 0) self->body.reserve(static_cast<std::size_t>(length));
    }
    self->body.append(data, n);
    return n;
  }
  void attach(CURL* handle) {
    easy = handle;
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CurlBody::write);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
  }
};

}  // namespace bench_support
