/*
 * Tests the rules a download or direct request must meet before it is used. Both tests work alike:
 * a builder returns a valid request, a table row changes it, and the validator's verdict is
 * compared with the row's. As every row starts from a fresh valid request, a rejection can be
 * traced to that row's change alone. Download rejections must also carry one fixed error.
 */
#include "delivery_download/validation.h"

#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

#include "core/ascii.h"

namespace {

using namespace delivery_download;

const std::string kOwner = "6f1c2a4e-0b7d-4c1a-9e3f-5a2b8c7d9e01";
const std::string kRequestId = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const std::string kHost = std::string(kDeliveryHosts[0]);

// The host is inserted unparsed, so callers can add a port, a user name or IPv6 brackets to it.
// The query brings its own question mark, and an empty one leaves the URL without any. The default
// token shows letters, digits and the marks . _ - ~ as allowed.
std::string signed_url(std::string_view host, std::string_view tail, std::string_view query = "?token=abc.DEF_1-~") {
  return fmt::format("https://{}/storage/v1/object/sign/generation-results/{}/{}/{}{}", host, kOwner, kRequestId, tail,
                     query);
}

// The fields depend on each other: index 0 and image/png require a path ending in 0.png, and the
// owner and request ids must equal those in the URL. A row that changes one of them has to adjust
// the URL too, unless the mismatch is what it tests.
DownloadRequest valid_download() {
  return {"11111111-2222-4333-8444-555555555555", kRequestId, kOwner, 0, "image/png", 1000, std::string(64, 'a'),
          {signed_url(kHost, "0.png")},           30000};
}

// The name is printed when a check fails, as the change itself can't be shown.
struct DownloadCase {
  const char* name;
  std::function<void(DownloadRequest&)> change;
  bool passes;
};

TEST(ValidateDownloadRequest, EdgeCases) {
  const std::string other_host(kDeliveryHosts[1]);
  // URL rows show what is compared after parsing and what is not. An upper-case host passes and
  // x/../0.png counts as 0.png, but a lone # is rejected although its fragment is empty, and %41
  // in a token is not accepted as the letter A. The host must match exactly, so a prefix before a
  // known host fails. With two URLs, both must be valid and carry the same token. The largest
  // byteLength, 104857600, is 100 * 1024 * 1024.
  const DownloadCase cases[] = {
      {"as given", [](auto&) {}, true},
      {"second delivery host", [&](auto& r) { r.urls = {signed_url(other_host, "0.png")}; }, true},
      {"port 443 written out", [](auto& r) { r.urls = {signed_url(kHost + ":443", "0.png")}; }, true},
      {"other port", [](auto& r) { r.urls = {signed_url(kHost + ":8443", "0.png")}; }, false},
      {"scheme http", [](auto& r) { r.urls[0].replace(0, 5, "http"); }, false},
      {"scheme http on 443", [](auto& r) { r.urls = {"http" + signed_url(kHost + ":443", "0.png").substr(5)}; }, false},
      {"host in upper case", [](auto& r) { r.urls = {signed_url(core::ascii_upper(kHost), "0.png")}; }, true},
      {"IP address host", [](auto& r) { r.urls = {signed_url("127.0.0.1", "0.png")}; }, false},
      {"IPv6 host", [](auto& r) { r.urls = {signed_url("[::1]", "0.png")}; }, false},
      {"other host", [](auto& r) { r.urls = {signed_url("example.com", "0.png")}; }, false},
      {"host as suffix", [](auto& r) { r.urls = {signed_url("evil." + kHost, "0.png")}; }, false},
      {"user name", [](auto& r) { r.urls = {signed_url("u@" + kHost, "0.png")}; }, false},
      {"password only", [](auto& r) { r.urls = {signed_url(":p@" + kHost, "0.png")}; }, false},
      {"fragment", [](auto& r) { r.urls[0] += "#x"; }, false},
      {"lone hash", [](auto& r) { r.urls[0] += "#"; }, false},
      {"dot segment resolved by parsing", [](auto& r) { r.urls = {signed_url(kHost, "x/../0.png")}; }, true},
      {"index written 01",
       [](auto& r) {
         // The number 1 is in range, so only the leading zero in 01.png can cause the rejection:
         // the path must hold the index in plain decimal form.
         r.index = 1;
         r.urls = {signed_url(kHost, "01.png")};
       },
       false},
      {"index 15",
       [](auto& r) {
         // 15 is the highest index accepted. Here and in the next row the path follows the index,
         // so the range check alone decides.
         r.index = 15;
         r.urls = {signed_url(kHost, "15.png")};
       },
       true},
      {"index 16",
       [](auto& r) {
         r.index = 16;
         r.urls = {signed_url(kHost, "16.png")};
       },
       false},
      {"wrong extension", [](auto& r) { r.urls = {signed_url(kHost, "0.jpg")}; }, false},
      {"no query", [](auto& r) { r.urls = {signed_url(kHost, "0.png", "")}; }, false},
      {"second parameter", [](auto& r) { r.urls[0] += "&a=b"; }, false},
      {"empty token", [](auto& r) { r.urls = {signed_url(kHost, "0.png", "?token=")}; }, false},
      {"other parameter name", [](auto& r) { r.urls = {signed_url(kHost, "0.png", "?tok=abc")}; }, false},
      {"percent in token", [](auto& r) { r.urls = {signed_url(kHost, "0.png", "?token=a%41")}; }, false},
      {"plus in token", [](auto& r) { r.urls = {signed_url(kHost, "0.png", "?token=a+b")}; }, false},
      {"token of 8192", [](auto& r) { r.urls = {signed_url(kHost, "0.png", "?token=" + std::string(8192, 'x'))}; },
       true},
      {"token of 8193", [](auto& r) { r.urls = {signed_url(kHost, "0.png", "?token=" + std::string(8193, 'x'))}; },
       false},
      {"two URLs, same token", [&](auto& r) { r.urls.push_back(signed_url(other_host, "0.png")); }, true},
      {"two URLs, different tokens",
       [&](auto& r) { r.urls.push_back(signed_url(other_host, "0.png", "?token=other")); }, false},
      {"second URL invalid", [&](auto& r) { r.urls.push_back(signed_url("example.com", "0.png")); }, false},
      {"no URL", [](auto& r) { r.urls.clear(); }, false},
      {"three URLs", [](auto& r) { r.urls.assign(3, r.urls[0]); }, false},
      {"not a URL", [](auto& r) { r.urls = {"storage/v1/object"}; }, false},
      {"byteLength 104857600", [](auto& r) { r.byte_length = 104857600; }, true},
      {"byteLength 104857601", [](auto& r) { r.byte_length = 104857601; }, false},
      {"byteLength 0", [](auto& r) { r.byte_length = 0; }, false},
      {"digest in upper case", [](auto& r) { r.sha256 = std::string(64, 'F'); }, true},
      {"digest of 63", [](auto& r) { r.sha256 = std::string(63, 'a'); }, false},
      {"digest of 65", [](auto& r) { r.sha256 = std::string(65, 'a'); }, false},
      {"digest not hex", [](auto& r) { r.sha256 = std::string(63, 'a') + "g"; }, false},
      {"image/jpg", [](auto& r) { r.mime_type = "image/jpg"; }, false},
      {"image/png in upper case", [](auto& r) { r.mime_type = "IMAGE/PNG"; }, false},
      {"image/bmp",
       [](auto& r) {
         // The path gets the matching extension, so the rejection comes from the type not being
         // supported and not from a mismatch.
         r.mime_type = "image/bmp";
         r.urls = {signed_url(kHost, "0.bmp")};
       },
       false},
      {"gif with gif path",
       [](auto& r) {
         r.mime_type = "image/gif";
         r.urls = {signed_url(kHost, "0.gif")};
       },
       true},
      {"webp with webp path",
       [](auto& r) {
         r.mime_type = "image/webp";
         r.urls = {signed_url(kHost, "0.webp")};
       },
       true},
      {"jpeg with jpg path",
       [](auto& r) {
         // The extension for image/jpeg is jpg, so it can't be derived by cutting the type at the
         // slash as it can for gif and webp.
         r.mime_type = "image/jpeg";
         r.urls = {signed_url(kHost, "0.jpg")};
       },
       true},
      {"timeout 0", [](auto& r) { r.timeout_ms = 0; }, false},
      {"UUID in upper case", [](auto& r) { r.transfer_id = "ABCDEFAB-2222-4333-8444-555555555555"; }, true},
      {"UUID in braces", [](auto& r) { r.transfer_id = "{11111111-2222-4333-8444-55555555555}"; }, false},
      {"UUID without hyphens", [](auto& r) { r.transfer_id = "11111111222243338444555555555555"; }, false},
      {"UUID hyphen moved", [](auto& r) { r.transfer_id = "1111111-12222-4333-8444-555555555555"; }, false},
      {"owner not UUID", [](auto& r) { r.owner_id = "owner"; }, false},
      {"request id in upper case elsewhere in path",
       [](auto& r) { r.request_id = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"; }, false},
  };
  // The id rows at the end of the table differ in case handling: an upper-case transfer id is
  // valid, but an upper-case request id no longer equals the lower-case one in the path. The moved
  // hyphen keeps the length at 36, so a length check alone would miss it.
  for (const auto& c : cases) {
    // A new request for each row keeps one row's change from leaking into the next. The lambdas
    // hold other_host by reference, which works because they run while it is in scope.
    DownloadRequest r = valid_download();
    c.change(r);
    auto result = validate_download_request(r);
    EXPECT_EQ(result.has_value(), c.passes) << c.name;
    if (!result) {
      // Every broken rule gives the same error without a status code, so callers can't tell from
      // it which field failed.
      EXPECT_EQ(result.error(), (DeliveryError{"validation", std::nullopt})) << c.name;
    }
  }
}

// The URL has no query, and the token and key are short plain text, so rows can append to the URL
// or replace one value without touching the rest.
DirectRequest valid_direct() {
  return {"11111111-2222-4333-8444-555555555555",
          kRequestId,
          "https://" + kHost + "/functions/v1/generate",
          "token",
          "anon",
          30000,
          false};
}

struct DirectCase {
  const char* name;
  std::function<void(DirectRequest&)> change;
  bool passes;
};

TEST(ValidateDirectUrl, EdgeCases) {
  // The URL must match more strictly than its meaning suggests: a trailing slash, a lone ? and a
  // lone # are each refused, while a written-out port 443 is fine. Token and key share the same
  // limits, from 1 to 16384 bytes without a line feed at the end. Other unusual bytes, such as
  // 0x01 or UTF-8, pass this check in a token.
  const DirectCase cases[] = {
      {"as given", [](auto&) {}, true},
      {"slow failover on", [](auto& r) { r.slow_failover = true; }, true},
      {"api host", [](auto& r) { r.url = fmt::format("https://{}/functions/v1/generate", kDeliveryHosts[1]); }, true},
      {"port 443 written out", [](auto& r) { r.url = "https://" + kHost + ":443/functions/v1/generate"; }, true},
      {"other port", [](auto& r) { r.url = "https://" + kHost + ":444/functions/v1/generate"; }, false},
      {"scheme http", [](auto& r) { r.url = "http://" + kHost + "/functions/v1/generate"; }, false},
      {"IP host", [](auto& r) { r.url = "https://127.0.0.1/functions/v1/generate"; }, false},
      {"credentials", [](auto& r) { r.url = "https://a:b@" + kHost + "/functions/v1/generate"; }, false},
      {"trailing slash", [](auto& r) { r.url += "/"; }, false},
      {"lone question mark", [](auto& r) { r.url += "?"; }, false},
      {"query", [](auto& r) { r.url += "?a=b"; }, false},
      {"lone hash", [](auto& r) { r.url += "#"; }, false},
      {"other path", [](auto& r) { r.url = "https://" + kHost + "/functions/v1/other"; }, false},
      {"not absolute", [](auto& r) { r.url = "/functions/v1/generate"; }, false},
      {"timeout 0", [](auto& r) { r.timeout_ms = 0; }, false},
      {"request id not UUID", [](auto& r) { r.request_id = "0a1b2c3d_4e5f-4a6b-8c7d-9e0f1a2b3c4d"; }, false},
      {"token of 16384", [](auto& r) { r.token = std::string(16384, 't'); }, true},
      {"token of 16385", [](auto& r) { r.token = std::string(16385, 't'); }, false},
      {"token ending in line feed", [](auto& r) { r.token = "abc\n"; }, false},
      {"token with carriage return", [](auto& r) { r.token = "a\rb"; }, false},
      {"empty token", [](auto& r) { r.token.clear(); }, false},
      {"token with other bytes", [](auto& r) { r.token = "a b\x01\xC3\xA9"; }, true},
      {"key of 16384", [](auto& r) { r.anon_key = std::string(16384, 'k'); }, true},
      {"key of 16385", [](auto& r) { r.anon_key = std::string(16385, 'k'); }, false},
      {"key ending in line feed", [](auto& r) { r.anon_key = "k\n"; }, false},
      {"empty key", [](auto& r) { r.anon_key.clear(); }, false},
  };
  for (const auto& c : cases) {
    DirectRequest r = valid_direct();
    c.change(r);
    auto result = validate_direct_url(r);
    // Only the verdict is compared here; the content of the error is left open.
    EXPECT_EQ(result.has_value(), c.passes) << c.name;
  }
}

}  // namespace
