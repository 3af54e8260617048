/*
 * Checks how embedded pages and files are found, typed and served, against small tables compressed
 * and indexed in memory. Most tests start from one shared set of files and go through the layers
 * in turn: exact lookup, the index behind it, the mapping of request paths to stored paths, the
 * content type, and last the nonces and the security policy of a served page. Each test builds its
 * own table, so none depends on another.
 */
#include "app/assets.h"

#include <gtest/gtest.h>

#include <brotli/encode.h>
#include <fmt/format.h>

#include <deque>
#include <regex>
#include <set>

#include "app/asset_hash.h"

namespace app {
namespace {

using namespace std::string_literals;

// Two style placeholders, one of them in an empty element, so that the nonce test can tell a value
// per placeholder from one value per page.
const std::string kEntryPage =
    "<!doctype html>\n<html lang=\"zh-CN\"><head><style nonce=\"__QUILLARO_STYLE_NONCE__\">html{}</style>"
    "<style nonce=\"__QUILLARO_STYLE_NONCE__\"></style></head><body><div id=\"root\"></div></body></html>\n";

// A small table built the way the generator builds the program's.
using Files = std::vector<std::pair<std::string, std::string>>;

// Owns the strings, entries and index behind `table` and must outlive every use of it. The
// constructor compresses each file, records it, and builds the index last, once all paths are
// known.
class TestTable {
 public:
  explicit TestTable(Files files) {
    for (auto& [path, bytes] : files) {
      std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
      // Goes in as the capacity of the buffer and comes back as the compressed length, to which
      // the buffer is then cut.
      std::size_t size = out.size();
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                            reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                            reinterpret_cast<std::uint8_t*>(out.data()));
      out.resize(size);
      paths_.push_back(path);
      stored_.push_back(std::move(out));
      // Refers to the stored strings, not to the locals, which are moved from or gone after this
      // pass. The size is that of the uncompressed bytes.
      entries_.push_back({paths_.back(), stored_.back(), bytes.size()});
    }
    std::vector<std::string_view> keys(paths_.begin(), paths_.end());
    // The position of a key is its entry number, since paths and entries were added in the same
    // order.
    index_ = *build_perfect_index(keys);
    table.entries = entries_;
    table.displacements = index_.displacements;
    table.slots = index_.slots;
    table.script_hashes = hashes_;
  }
  AssetTable table;

 private:
  // A deque does not move its elements when it grows at the end, so references to earlier strings
  // stay good while more files are added; a vector could relocate them.
  std::deque<std::string> paths_, stored_;
  std::vector<AssetEntry> entries_;
  PerfectIndex index_;
  std::vector<std::string_view> hashes_{"'sha256-AAAA'", "'sha256-BBBB'"};
};

// The set holds one file for each rule under test: a page reached without its ".html", a folder
// with its own index page, a file without an extension, and one name as both PNG and SVG. The
// binary entries use the `s` suffix because a plain literal would end at its first zero byte.
TestTable page_table() {
  return TestTable(Files{
      {"/index.html", kEntryPage},
      {"/assets/index-x.js", "export const a = 1;\n"},
      {"/vendor/libheif/libheif-bundle.mjs", "export default 1;\n"},
      {"/fonts/noto-sans-sc/nssc-000.woff2", "wOF2\x00\x01\x00\x00 font bytes"s},
      {"/logo.png", "\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR"s},
      {"/vendor/libheif/COPYING", "GNU LESSER GENERAL PUBLIC LICENSE\n"},
      {"/vendor/libheif/NOTICE.txt", "notice\n"},
      {"/help.html", "<p>help</p>"},
      {"/docs/index.html", "<div>docs</div>"},
      {"/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>"},
      {"/data.json", "{\"a\":1}"},
      {"/styles.css", "body{}"},
  });
}

TEST(AssetLookup, EveryPathAndOnlyThose) {
  auto t = page_table();
  EXPECT_EQ(lookup_asset(t.table, "/index.html"), kEntryPage);
  EXPECT_EQ(lookup_asset(t.table, "/data.json"), "{\"a\":1}");
  for (const auto& e : t.table.entries) EXPECT_TRUE(lookup_asset(t.table, e.path).has_value()) << e.path;
  // Lookup is exact: a missing slash, another case or a trailing slash is a miss here, though path
  // resolution accepts some of these requests.
  for (const char* miss : {"", "/", "index.html", "/INDEX.HTML", "/index.htm", "/data.json/"}) {
    EXPECT_FALSE(lookup_asset(t.table, miss).has_value()) << miss;
  }
  // An empty table has no slots at all, so the lookup must answer before it picks one.
  EXPECT_FALSE(lookup_asset(AssetTable{}, "/index.html").has_value());
}

TEST(AssetIndex, APageSizedTableHasASlotPerPath) {
  // The page carries about 120 files, 101 of them font subsets with near-equal names.
  std::vector<std::string> names = {"/index.html", "/logo.png", "/assets/index-BHS7zhp2.js"};
  // The bound is inclusive and gives 101 names. With the 3 before and the 400 after, the list has
  // 504, and the count of 120 below takes 16 of the "/more" names.
  for (int i = 0; i <= 100; ++i) names.push_back(fmt::format("/fonts/noto-sans-sc/nssc-{:03}.woff2", i));
  for (int i = 0; i < 400; ++i) names.push_back(fmt::format("/more/{}.txt", i));
  for (std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{120}, names.size()}) {
    std::vector<std::string_view> paths(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(count));
    const auto index = build_perfect_index(paths);
    ASSERT_TRUE(index.has_value()) << count;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      // Repeats the lookup by hand: the bucket of a path picks a displacement, path and
      // displacement pick a slot, and the slot holds the entry number. If each path finds its own
      // number, no two share a slot.
      const auto d = index->displacements[asset_bucket(paths[i], index->displacements.size())];
      EXPECT_EQ(index->slots[asset_slot(paths[i], d, index->slots.size())], static_cast<std::int32_t>(i)) << paths[i];
    }
  }
}

TEST(AssetLookup, DamagedStreamIsNotServed) {
  auto t = page_table();
  std::vector<AssetEntry> entries(t.table.entries.begin(), t.table.entries.end());
  for (auto& e : entries) e.size += 1;  // the recorded size no longer matches
  // Only the entries are replaced; displacements and slots still fit because paths and order are
  // unchanged. The path is therefore found and the compressed stream is intact, and the miss can
  // come only from the length check.
  AssetTable damaged = t.table;
  damaged.entries = entries;
  EXPECT_FALSE(lookup_asset(damaged, "/index.html").has_value());
}

TEST(AssetResolution, Order) {
  auto t = page_table();
  struct Case {
    const char* request;
    const char* key;
  };
  // Slashes at the ends are evened out first, then the path itself, the path with ".html" and the
  // path with "/index.html" are covered, and anything else gets the entry page. That holds for
  // "/missing.js" too, so an unknown script name is answered with HTML.
  for (const auto& c : std::vector<Case>{
           {"/", "/index.html"},
           {"", "/index.html"},
           {"/index.html", "/index.html"},
           {"logo.png", "/logo.png"},
           {"/logo.png/", "/logo.png"},
           {"/help", "/help.html"},
           {"/docs", "/docs/index.html"},
           {"/docs/", "/docs/index.html"},
           {"/history/123", "/index.html"},
           {"/missing.js", "/index.html"},
       }) {
    EXPECT_EQ(resolve_asset_path(t.table, c.request), std::optional<std::string>(c.key)) << c.request;
  }
  // The last resort works only when the table has an entry page; without one, both functions must
  // return nothing instead of naming a path that is not stored.
  TestTable no_entry(Files{{"/a.js", "x"}});
  EXPECT_FALSE(resolve_asset_path(no_entry.table, "/b").has_value());
  EXPECT_FALSE(serve_asset(no_entry.table, "/b", content_security_policy()).has_value());
}

TEST(AssetContentType, SignatureThenExtension) {
  auto t = page_table();
  struct Case {
    const char* request;
    const char* type;
  };
  // COPYING has neither a known signature nor an extension, and such a file is typed as HTML.
  for (const auto& c : std::vector<Case>{
           {"/", "text/html"},
           {"/vendor/libheif/libheif-bundle.mjs", "text/javascript"},
           {"/assets/index-x.js", "text/javascript"},
           {"/fonts/noto-sans-sc/nssc-000.woff2", "application/font-woff"},
           {"/logo.png", "image/png"},
           {"/vendor/libheif/COPYING", "text/html"},
           {"/vendor/libheif/NOTICE.txt", "text/plain"},
           {"/logo.svg", "image/svg+xml"},
           {"/data.json", "application/json"},
           {"/styles.css", "text/css"},
       }) {
    EXPECT_EQ(serve_asset(t.table, c.request, content_security_policy())->content_type, c.type) << c.request;
  }
  // A signature wins over the extension, except for ".svg".
  EXPECT_EQ(asset_content_type("/fake.css", "\x89PNG\r\n\x1a\n"), "image/png");
  // The extension decides for ".svg" even when the text starts like an HTML page.
  EXPECT_EQ(asset_content_type("/x.svg", "<html>"), "image/svg+xml");
  // Leading blanks and letter case do not hide the doctype, so it beats ".js"; the "<pre>" in the
  // next check is not a recognised tag, and there the extension decides.
  EXPECT_EQ(asset_content_type("/x.js", "  <!DOCTYPE html>"), "text/html");
  EXPECT_EQ(asset_content_type("/x.js", "<pre>"), "text/javascript");
  EXPECT_EQ(asset_content_type("/noext", "plain words"), "text/html");
  // An empty body has no leading bytes to judge, which leaves the extension.
  EXPECT_EQ(asset_content_type("/a.mp4", ""), "video/mp4");
}

TEST(AssetServing, LeadingBytesPickTheType) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string bytes;
    const char* type;
  };
  // Signatures must be complete: six of the eight PNG bytes or two JPEG bytes are not enough. A
  // tag counts only when a character after its name ends it, so "<bR >" matches while "<a" and
  // "<abbr>" do not.
  const Case cases[] = {
      {"png", "\x89PNG\r\n\x1a\n"s, "image/png"},
      {"png cut short", "\x89PNG\r\n"s, "text/css"},
      {"jpeg", "\xFF\xD8\xFF\xE0"s, "image/jpeg"},
      {"two jpeg bytes only", "\xFF\xD8"s, "text/css"},
      {"gif 87a", "GIF87a"s, "image/gif"},
      {"gif 89a", "GIF89a"s, "image/gif"},
      {"bmp", "BM"s, "image/bmp"},
      {"webp", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"html tag in lower case", "<body>"s, "text/html"},
      {"html tag in mixed case after blanks", "\n\t<bR >"s, "text/html"},
      {"a tag that only starts the text", "<a"s, "text/css"},
      {"a longer tag is not that tag", "<abbr>"s, "text/css"},
  };
  // The ".css" name gives every unrecognised body the type text/css, which no signature here
  // yields, so a miss cannot pass for a match.
  for (const auto& c : cases) EXPECT_EQ(asset_content_type("/x.css", c.bytes), c.type) << c.name;
}

TEST(AssetServing, FreshNonceForEveryPlaceholderAndRequest) {
  auto t = page_table();
  // Lives across both loads, so the four nonces must all differ, not just the two within a page.
  std::set<std::string> seen;
  for (int load = 0; load < 2; ++load) {
    const auto served = serve_asset(t.table, "/", content_security_policy());
    ASSERT_TRUE(served && served->policy);
    EXPECT_EQ(served->body.find(kStyleNoncePlaceholder), std::string::npos);
    const std::regex nonce_attr("nonce=\"([0-9]+)\"");
    std::vector<std::string> nonces;
    for (std::sregex_iterator it(served->body.begin(), served->body.end(), nonce_attr), end; it != end; ++it) {
      nonces.push_back((*it)[1]);
    }
    // Stops the test here on a wrong count, because the lines below index both elements.
    ASSERT_EQ(nonces.size(), 2u);
    EXPECT_NE(nonces[0], nonces[1]);
    for (const auto& n : nonces) {
      EXPECT_TRUE(seen.insert(n).second) << "nonce reused: " << n;
      EXPECT_NE(served->policy->find("'nonce-" + n + "'"), std::string::npos);
    }
    // Pins the order: style nonces follow the fixed sources in page order, and script-src has only
    // the table's hashes, as this page has no script placeholder.
    EXPECT_NE(served->policy->find("style-src 'self' 'unsafe-inline' 'nonce-" + nonces[0] + "' 'nonce-" + nonces[1] +
                                   "'; script-src 'self' 'wasm-unsafe-eval' 'sha256-AAAA' 'sha256-BBBB'; worker-src"),
              std::string::npos)
        << *served->policy;
  }
}

TEST(AssetServing, OnlyHtmlCarriesThePolicy) {
  auto t = page_table();
  EXPECT_FALSE(serve_asset(t.table, "/logo.png", content_security_policy())->policy.has_value());
  // An unknown route falls back to the entry page, so it carries the policy like any HTML.
  EXPECT_TRUE(serve_asset(t.table, "/unknown/route", content_security_policy())->policy.has_value());
  // A counter in place of the default nonce source makes the exact body predictable: the single
  // placeholder becomes 10.
  std::uint64_t next = 10;
  TestTable script_page(
      Files{{"/index.html", "<html><script nonce=\"__QUILLARO_SCRIPT_NONCE__\" src=/a.js></script>"}});
  const auto served = serve_asset(script_page.table, "/", content_security_policy(), [&] { return next++; });
  EXPECT_EQ(served->body, "<html><script nonce=\"10\" src=/a.js></script>");
  // The script nonce comes before the table's hashes.
  EXPECT_NE(served->policy->find("script-src 'self' 'wasm-unsafe-eval' 'nonce-10' 'sha256-AAAA'"), std::string::npos);
}

}  // namespace
}  // namespace app
