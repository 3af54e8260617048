#include "core/url.h"

#include <gtest/gtest.h>

namespace {

struct HrefCase {
  const char* name;
  const char* input;
  const char* href;  // nullptr: the parse fails
};

// Examples of the URL Standard and of its shared test data, read without a base URL.
constexpr HrefCase kHrefCases[] = {
    {"missing slashes after special scheme", "https:example.org", "https://example.org/"},
    {"extra slashes before host", "https://////example.com///", "https://example.com///"},
    {"single slash after scheme", "http:/example.com/", "http://example.com/"},
    {"dot segments", "https://example.com/././foo", "https://example.com/foo"},
    {"double dot above root", "https://example.com/../demo/", "https://example.com/demo/"},
    {"nested double dots", "http://example.com/foo/bar/../ton/../../a", "http://example.com/a"},
    {"encoded dot segments", "http://example.com/foo/%2e./%2e%2e/.%2e/%2e.bar", "http://example.com/%2e.bar"},
    {"broken encoded dot stays", "http://example.com/foo/%2e%2", "http://example.com/foo/%2e%2"},
    {"empty segments and dots", "http://example.com////../..", "http://example.com//"},
    {"double dot after empty segment", "http://example.com/foo/bar//..", "http://example.com/foo/bar/"},
    {"trailing single dot", "http://example.com/foo/%2e", "http://example.com/foo/"},
    {"encoded dot in file name kept", "http://www/foo%2Ehtml", "http://www/foo%2Ehtml"},
    {"backslashes in special path", "http://example.com\\foo\\bar", "http://example.com/foo/bar"},
    {"space and non-ASCII in path", "https://example.com/a b/\xC3\xBC", "https://example.com/a%20b/%C3%BC"},
    {"opaque path", "hello:world", "hello:world"},
    {"opaque path keeps backslashes", "sc:\\../", "sc:\\../"},
    {"data URL", "data:text/html,test#test", "data:text/html,test#test"},
    {"non-special dot segments", "foo://ex/a/../b", "foo://ex/b"},
    {"non-special empty password dropped", "non-special://test:@test/x", "non-special://test@test/x"},
    {"non-special opaque host encoded", "sc://\xC3\xB1", "sc://%C3%B1"},
    {"userinfo kept", "https://user:password@example.org/", "https://user:password@example.org/"},
    {"userinfo with query and fragment", "http://user:pass@foo:21/bar;par?b#c", "http://user:pass@foo:21/bar;par?b#c"},
    {"userinfo encoding", "http://&a:foo(b]c@d:2/", "http://&a:foo(b%5Dc@d:2/"},
    {"second at sign is userinfo", "http://::@c@d:2", "http://:%3A%40c@d:2/"},
    {"upper-case scheme and host", "HTTPS://EXAMPLE.COM/", "https://example.com/"},
    {"default port dropped", "https://example.com:443/", "https://example.com/"},
    {"default port with leading zero", "https://example.com:0443/", "https://example.com/"},
    {"other port kept", "https://example.com:8443/", "https://example.com:8443/"},
    {"zeros as port", "http://f:00000000000000/c", "http://f:0/c"},
    {"long zero-padded default port", "http://f:00000000000000000000080/c", "http://f/c"},
    {"empty port", "https://example.com:/", "https://example.com/"},
    {"IPv6 default port", "http://[2001::1]:80", "http://[2001::1]/"},
    {"port out of range", "https://example.org:70000", nullptr},
    {"highest port", "https://example.com:65535/", "https://example.com:65535/"},
    {"zero-padded highest port", "http://f:0000065535/c", "http://f:65535/c"},
    {"one past the highest port", "https://example.com:65536/", nullptr},
    {"port that wraps to 443 in 32 bits", "https://example.com:4294967739/", nullptr},
    {"port with letters", "https://example.com:demo", nullptr},
    {"port with space", "http://f: /c", nullptr},
    {"surrounding spaces trimmed", "  https://example.com/  ", "https://example.com/"},
    {"tab inside removed", "https://ex\tample.com/", "https://example.com/"},
    {"percent-encoded host letter", "http://%41.com", "http://a.com/"},
    {"encoded dot in host", "https://example%2Ecom/", "https://example.com/"},
    {"full-width host", "http://\xEF\xBC\xA7\xEF\xBD\x8F.com", "http://go.com/"},
    {"full-width percent in host", "http://%ef%bc%85%ef%bc%94%ef%bc%91.com", nullptr},
    {"IDNA sharp s", "https://fa\xC3\x9F.ExAmPlE/", "https://xn--fa-hia.example/"},
    {"IDNA umlaut", "https://m\xC3\xBCnchen.de", "https://xn--mnchen-3ya.de/"},
    {"punycode kept", "https://xn--fa-hia.example/", "https://xn--fa-hia.example/"},
    {"bad punycode", "http://a.b.c.xn--pokxncvks", nullptr},
    {"bad punycode before number", "http://10.0.0.xn--pokxncvks", nullptr},
    {"symbols allowed in host", "http://!\"$&'()*+,-.;=_`{}~/", "http://!\"$&'()*+,-.;=_`{}~/"},
    {"control in host", "http://\x1F!\"$&'()*+,-.;=_`{}~/", nullptr},
    {"space in host", "https://ex ample.org/", nullptr},
    {"encoded hash in host", "https://exa%23mple.org", nullptr},
    {"encoded percent left in host", "https://%zz/", nullptr},
    {"brackets around a name", "http://[www.example.com]/", nullptr},
    {"credentials without host", "https://user@/x", nullptr},
    {"empty special host", "https:///", nullptr},
    {"IPv4 zero", "http://0/", "http://0.0.0.0/"},
    {"IPv4 encoded zero", "http://%30/", "http://0.0.0.0/"},
    {"IPv4 empty hex", "http://0x/", "http://0.0.0.0/"},
    {"IPv4 one number", "http://0xffffffff/", "http://255.255.255.255/"},
    {"IPv4 one number too big", "http://4294967296/", nullptr},
    {"IPv4 hex too big", "http://0xffffffff1/", nullptr},
    {"IPv4 three parts", "http://192.168.257/", "http://192.168.1.1/"},
    {"IPv4 octal parts", "http://0300.0250.0000.0001/", "http://192.168.0.1/"},
    {"IPv4 mixed radix", "http://0xc0.0250.01/", "http://192.168.0.1/"},
    {"IPv4 trailing dot", "http://10.0.0.255./", "http://10.0.0.255/"},
    {"IPv4 part over 255", "http://192.168.0.257/", nullptr},
    {"IPv4 all parts over 255", "http://256.256.256.256/", nullptr},
    {"IPv4 five parts", "http://1.2.3.4.5/", nullptr},
    {"IPv4 five parts and dot", "http://1.2.3.4.5./", nullptr},
    {"name ending in octal-looking number", "http://foo.09/", nullptr},
    {"name ending in hex number", "http://foo.0x4/", nullptr},
    {"name ending in number then dots", "http://foo.09../", "http://foo.09../"},
    {"name ending in decimal", "http://test.42/", nullptr},
    {"IPv6 loopback compressed", "https://[0:0::1]/", "https://[::1]/"},
    {"IPv6 full form", "https://[0:0:0:0:0:0:0:1]/", "https://[::1]/"},
    {"IPv6 trailing compression", "http://[1:0::]", "http://[1::]/"},
    {"IPv6 embedded IPv4", "http://[::127.0.0.1]", "http://[::7f00:1]/"},
    {"IPv6 embedded IPv4 full", "http://[0:0:0:0:0:0:13.1.68.3]", "http://[::d01:4403]/"},
    {"IPv6 first longest run", "http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
    {"IPv6 upper-case hex", "http://[A:B::C]/", "http://[a:b::c]/"},
    {"IPv6 nine pieces", "http://[0:1:2:3:4:5:6:7:8]", nullptr},
    {"IPv6 two compressions", "https://[0::0::0]", nullptr},
    {"IPv6 dot after colon", "https://[0:.0]", nullptr},
    {"IPv6 ending colon", "https://[0:0:]", nullptr},
    {"IPv6 IPv4 too late", "https://[0:1:2:3:4:5:6:7.0.0.0.1]", nullptr},
    {"IPv6 IPv4 leading zero", "https://[0:1.00.0.0.0]", nullptr},
    {"IPv6 IPv4 over 255", "https://[0:1.290.0.0.0]", nullptr},
    {"IPv6 IPv4 short", "https://[0:1.23.23]", nullptr},
    {"IPv6 unclosed", "http://[::1/", nullptr},
    {"IPv6 lone colon", "http://[:]/", nullptr},
    {"query space encoded", "https://example.com?a b", "https://example.com/?a%20b"},
    {"special query apostrophe", "https://example.com?'", "https://example.com/?%27"},
    {"non-special query apostrophe", "foo://x?'", "foo://x?'"},
    {"lone question mark", "https://example.com?", "https://example.com/?"},
    {"fragment encoding", "https://example.com#a b<>`", "https://example.com/#a%20b%3C%3E%60"},
    {"lone hash", "https://example.com#", "https://example.com/#"},
    {"file drive letter with bar", "file:///C|/demo", "file:///C:/demo"},
    {"file localhost dropped", "file://loc%61lhost/", "file:///"},
    {"file drive letter kept above root", "file:///C:/a/../../b", "file:///C:/b"},
    {"file single slash", "file:/x", "file:///x"},
    {"relative reference", "//example.com/", nullptr},
    {"path only", "/path", nullptr},
    {"empty input", "", nullptr},
    {"scheme with bad character", "ht^tp://example.com/", nullptr},
};

TEST(UrlParse, StandardExamples) {
  for (const auto& c : kHrefCases) {
    auto url = core::parse_url(c.input);
    if (c.href == nullptr) {
      EXPECT_FALSE(url.has_value()) << c.name << ": parsed as " << url->href();
    } else {
      ASSERT_TRUE(url.has_value()) << c.name << ": " << url.error();
      EXPECT_EQ(url->href(), c.href) << c.name;
    }
  }
}

TEST(UrlParse, ComponentsOfSignedStorageUrl) {
  auto url = core::parse_url("HTTPS://User:Pw@Delivery.Example.COM:443/a/./b/../c?token=x#frag");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "User");
  EXPECT_EQ(url->password, "Pw");
  EXPECT_EQ(url->host_kind, core::HostKind::domain);
  EXPECT_EQ(url->host, "delivery.example.com");
  EXPECT_FALSE(url->port.has_value());
  EXPECT_EQ(url->pathname(), "/a/c");
  EXPECT_EQ(url->query, "token=x");
  EXPECT_EQ(url->fragment, "frag");
}

TEST(UrlParse, HostKinds) {
  struct Case {
    const char* input;
    core::HostKind kind;
  } cases[] = {
      {"https://example.com/", core::HostKind::domain},
      {"https://0x7f.1/", core::HostKind::ipv4},
      {"https://[::1]/", core::HostKind::ipv6},
      {"foo://bar/", core::HostKind::opaque},
      {"file:///x", core::HostKind::empty},
      {"mailto:a@b", core::HostKind::none},
  };
  for (const auto& c : cases) {
    auto url = core::parse_url(c.input);
    ASSERT_TRUE(url.has_value()) << c.input;
    EXPECT_EQ(url->host_kind, c.kind) << c.input;
  }
}

}  // namespace

#include "core/url_fuzz.h"

namespace {

TEST(UrlParse, FuzzEntryOnHostileSeeds) {
  const std::string_view seeds[] = {
      "https://[",
      "https://[::",
      "https://[1:2:3:4:5:6:7:1.2.3.4]",
      "https://%",
      "https://%%%/",
      "a:",
      "a://",
      "https://@@@@",
      "https://:@:/",
      "https://0x%30.0",
      "file://C|/..",
      "https://\xFF\xFE/",
      "https://xn--/",
      "https://a\xE2\x80\x8D"
      "b/",
      "https://"
      "999999999999999999999999",
      "sc://[::1]:0",
      std::string_view("https://a\0b/", 12),
      "https://a/%2e%2e/%2e/..\\..?#",
  };
  for (auto s : seeds) fuzz_url(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

}  // namespace
