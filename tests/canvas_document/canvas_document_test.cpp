/*
 * Checks the rules for accepting a canvas document, the cleaning of a suggested file name, and the
 * command that saves a copy through a dialog. Document rules are tested by a table of edge cases,
 * by the size limit, and by comparing verdicts with nlohmann::json on randomly edited texts. The
 * save tests go through the command table with JSON arguments and a fake dialog whose answer is
 * queued before the call, then look at both the reply and the files on disk.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <random>

#include "canvas_document/canvas_document.h"
#include "canvas_document/commands.h"
#include "canvas_document/document_check.h"
#include "support/command_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace canvas_document;
using test_support::json_text;
using test_support::TempDir;

// Builds an array of count objects. The three numbers inside each are there to show that nested
// elements do not count towards the node limit: nodes(80) holds 240 of them and must still pass.
std::string nodes(int count) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) out += fmt::format("{}{{\"id\":{},\"kids\":[1,2,3]}}", i ? "," : "", i);
  return out + "]";
}

// Repeats whole texts, which std::string's fill constructor cannot do for characters of several
// bytes such as 图.
std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A valid document padded with a string member to exactly `size` bytes.
std::string document_of_size(std::size_t size) {
  const std::string head = R"({"version":1,"nodes":[],"pad":")";
  const std::string tail = "\"}";
  // size must be at least 33, 31 bytes for the head and 2 for the tail. A smaller one would wrap
  // the unsigned subtraction and ask for an enormous string.
  return head + std::string(size - head.size() - tail.size(), 'A') + tail;
}

std::optional<std::string_view> check(std::string_view doc) {
  // Static because the returned view points into it. The view holds until the next failing call,
  // so a caller compares it before checking another document.
  static std::string error;
  auto r = check_canvas_document(doc);
  if (r) return std::nullopt;
  error = r.error();
  return error;
}

// Syntax is judged over the whole text before shape matters: a document with version 2 and a
// broken string later on is reported as invalid JSON, not as a bad shape. The depth cases show the
// same split, with 128 nested arrays being a bad shape and 129 no longer readable.
TEST(CheckCanvasDocument, Table) {
  // The texts are std::string with an explicit length where needed, as one case has a NUL byte
  // that must reach the checker. Numbers too large for a double are refused, while 1e-400, which
  // underflows, is accepted.
  const std::pair<std::string, std::optional<std::string_view>> cases[] = {
      {R"({"version":1,"nodes":[]})", std::nullopt},
      {" \n{ \"nodes\" : " + nodes(80) + R"( , "version" : 1, "extra": {"nodes": 5, "version": 2} }  )", std::nullopt},
      {R"({"version":2,"nodes":[]})", kBadShapeText},
      {R"({"version":1,"nodes":)" + nodes(81) + "}", kBadShapeText},
      {R"({"version":1})", kBadShapeText},
      {R"({"version":1,"nodes":{}})", kBadShapeText},
      {R"({"version":1,"nodes":null})", kBadShapeText},
      {R"([{"version":1,"nodes":[]}])", kBadShapeText},
      {R"({"version":1.0,"nodes":[]})", kBadShapeText},
      {R"({"version":"1","nodes":[]})", kBadShapeText},
      {R"({"version":1e0,"nodes":[]})", kBadShapeText},
      {R"({"version":-1,"nodes":[]})", kBadShapeText},
      {R"({"version":[1],"nodes":[]})", kBadShapeText},
      {R"({"nodes":[]})", kBadShapeText},
      {"1", kBadShapeText},
      {R"({"version":1,"nodes":[[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,62,63,64,65,66,67,68,69,70,71,72,73,74,75,76,77,78,79,80,81]]})",
       std::nullopt},
      {R"({"versio\u006e":1,"node\u0073":[]})", std::nullopt},
      {R"({"version":2,"nodes":[],"version":1})", std::nullopt},  // the last member counts
      {R"({"version":1,"nodes":[],"nodes":{}})", kBadShapeText},
      {R"({"version":1,"nodes":[],"version":1.5})", kBadShapeText},
      {R"({"version":1,"nodes":[1,]})", kInvalidJsonText},
      {R"({"version":1,"nodes":[],})", kInvalidJsonText},
      {R"({"version":1,"nodes":[]} x)", kInvalidJsonText},
      {R"({"version":2,"nodes":[],"s":"unterminated})", kInvalidJsonText},
      {R"({"version":2,"nodes":[],"s":"\x"})", kInvalidJsonText},
      {R"({"version":2,"nodes":[],"s":"\ud800"})", kInvalidJsonText},
      {R"({"version":2,"nodes":[],"s":"\udc00\ud800"})", kInvalidJsonText},
      {R"({"version":1,"nodes":[],"s":"\ud83d\ude00 \u00e9"})", std::nullopt},
      {"{\"version\":2,\"nodes\":[],\"s\":\"\xff\"}", kInvalidJsonText},
      {"{\"version\":2,\"nodes\":[],\"s\":\"\xed\xa0\x80\"}", kInvalidJsonText},  // an encoded surrogate
      {"{\"version\":2,\"nodes\":[],\"s\":\"\xc0\xaf\"}", kInvalidJsonText},      // overlong
      {"{\"version\":2,\"nodes\":[],\"s\":\"\t\"}", kInvalidJsonText},
      {"{\"version\":1,\"nodes\":[],\"s\":\"中文 ✓\"}", std::nullopt},
      {"\xef\xbb\xbf{\"version\":1,\"nodes\":[]}", kInvalidJsonText},
      {R"({"version":01,"nodes":[]})", kInvalidJsonText},
      {R"({"version":1,"nodes":[-]})", kInvalidJsonText},
      {R"({"version":1,"nodes":[1.]})", kInvalidJsonText},
      {R"({"version":1,"nodes":[tru]})", kInvalidJsonText},
      {R"({'version':1,"nodes":[]})", kInvalidJsonText},
      {"", kInvalidJsonText},
      {"   ", kInvalidJsonText},
      {std::string("{\"version\":1,\"nodes\":[]}\0", 25), kInvalidJsonText},  // a NUL after the value
      {R"({"version":1,"nodes":[1e400]})", kInvalidJsonText},                 // too large for a double
      {R"({"version":1,"nodes":[-1E+400]})", kInvalidJsonText},
      {R"({"version":1,"nodes":[1)" + std::string(400, '0') + "]}", kInvalidJsonText},
      {R"({"version":1,"nodes":[1e-400, 0.)" + std::string(400, '0') + "1, 1.7976931348623157e308]}", std::nullopt},
      {std::string(128, '[') + std::string(128, ']'), kBadShapeText},
      {std::string(129, '[') + std::string(129, ']'), kInvalidJsonText},
  };
  // The failure message is cut to 200 bytes because some documents run to thousands.
  for (const auto& [doc, expected] : cases) EXPECT_EQ(check(doc), expected) << doc.substr(0, 200);
}

TEST(CheckCanvasDocument, SizeLimit) {
  // The limit is inclusive: a document of exactly kMaxDocumentBytes passes and one byte more does
  // not.
  const std::string exact = document_of_size(kMaxDocumentBytes);
  ASSERT_EQ(exact.size(), kMaxDocumentBytes);
  EXPECT_EQ(check(exact), std::nullopt);
  EXPECT_EQ(check(document_of_size(kMaxDocumentBytes + 1)), kTooLargeText);
  // The size decides before the text is read at all.
  EXPECT_EQ(check(std::string(kMaxDocumentBytes + 1, '!')), kTooLargeText);
}

// The verdict of a full tree parser on the same text.
std::optional<std::string_view> reference_check(const std::string& doc) {
  // Must come first, since parse() throws on a text that accept() refuses.
  if (!nlohmann::json::accept(doc)) return kInvalidJsonText;
  const auto tree = nlohmann::json::parse(doc);
  // Each test guards the one after it. The tree is const, and operator[] on a const object
  // requires the key to exist, so contains() has to run before it. is_number_unsigned() turns down
  // 1.0, 1e0 and -1, as the checker does.
  const bool ok = tree.is_object() && tree.contains("version") && tree["version"].is_number_unsigned() &&
                  tree["version"].get<std::uint64_t>() == 1 && tree.contains("nodes") && tree["nodes"].is_array() &&
                  tree["nodes"].size() <= kMaxNodes;
  return ok ? std::nullopt : std::optional<std::string_view>(kBadShapeText);
}

// This reference knows neither the size limit nor the depth limit. The comparison holds because
// the seeds are shallow, a few kilobytes at most, and change by no more than three bytes.
TEST(CheckCanvasDocument, AgreesWithATreeParserOnMutations) {
  // The seed with 80 nodes sits on the limit, so inserting "1," at the front of the array makes 81
  // and turns the verdict. The last seed repeats version.
  const std::string seeds[] = {
      R"({"version":1,"nodes":[{"id":"n1","x":1.5e3,"img":"data:image/png;base64,iVBO","tags":["a","\u4e2d"]},null,true,false,-0.25]})",
      R"({"nodes":)" + nodes(80) + R"(,"version":1,"meta":{"w":1920,"h":1080,"title":"画布 \"一\""}})",
      R"({"version":1,"nodes":)" + nodes(79) + R"(,"links":[[0,1],[1,2]],"version":1})",
  };
  // Holds JSON punctuation, parts of numbers and literals, and bytes that can form é or break
  // UTF-8.
  const std::string alphabet = "{}[],:\"\\ 01-.eE+tfnu\xc3\xa9\xff";
  // The standard fixes the output of mt19937, so the constant seed gives the same edits on each
  // run and a failure can be repeated.
  std::mt19937 rng(20261231);
  for (const auto& seed : seeds) {
    EXPECT_EQ(check(seed), std::nullopt);
    for (int round = 0; round < 4000; ++round) {
      std::string doc = seed;
      const int edits = 1 + static_cast<int>(rng() % 3);
      for (int e = 0; e < edits; ++e) {
        // One past the end is a valid place for an insertion. Erasing and replacing skip it, so
        // such a round may make fewer changes than edits says.
        const std::size_t at = rng() % (doc.size() + 1);
        switch (rng() % 3) {
          case 0:
            if (at < doc.size()) doc.erase(at, 1);
            break;
          case 1: doc.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
          default:
            if (at < doc.size()) doc[at] = alphabet[rng() % alphabet.size()];
            break;
        }
      }
      ASSERT_EQ(check(doc), reference_check(doc)) << doc;
    }
  }
}

TEST(CanvasStem, Table) {
  // Forbidden and control characters go first, then blanks at both ends, including U+3000 and
  // U+2003; an empty remainder becomes 画布. The result is held to 70 characters and also to 255
  // bytes with the extension: 60 x 4 + 14 = 254 fits, 61 x 4 + 14 = 258 would not.
  const std::pair<std::string, std::string> cases[] = {
      {"  ??  ", "画布"},
      {"", "画布"},
      {"plan.", "plan."},
      {"\u3000草图 1\u2003", "草图 1"},
      {"a<b>:c\"/d\\|e?*\x01\x7f\u0090", "abcde"},
      {std::string(80, 'x'), std::string(70, 'x')},
      {std::string(69, 'x') + "  y", std::string(69, 'x')},  // cut to 70, then trimmed
      {repeat("图", 75), repeat("图", 70)},
      {repeat("😀", 70), repeat("😀", 60)},  // 60 x 4 bytes + ".kestravcanvas" fit in 255 bytes
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(canvas_stem(in), out) << in;
}

struct CanvasSave : ::testing::Test {
  test_support::Harness h;
  TempDir dir;
  // Passes both texts through json_text, so quotes and line breaks in a document arrive as part of
  // one JSON string.
  command::Reply save(std::string_view document, std::string_view name = "草图") {
    return h.call(canvas_document::kCommands, "canvas_save_document",
                  fmt::format(R"({{"document":{},"suggestedName":{}}})", json_text(document), json_text(name)));
  }
};

TEST_F(CanvasSave, WritesTheTextUnchanged) {
  // Uneven spacing, an escape that could be written as é and a final newline would all change if
  // the document were parsed and written again.
  const std::string doc = "{ \"version\" : 1 , \"nodes\" : [ ] , \"z\" : \"\\u00e9\" }\n";
  h.dialogs.answer(dir / "草图.kestravcanvas");
  EXPECT_EQ(save(doc).body, json_text((dir / "草图.kestravcanvas").string()));
  EXPECT_EQ(test_support::read_file(dir / "草图.kestravcanvas"), doc);
  const auto d = std::get<platform::SaveFileDialog>(h.dialogs.requests().back());
  EXPECT_EQ(d.title, "另存画布工程副本");
  EXPECT_EQ(d.default_name, "草图.kestravcanvas");
  ASSERT_EQ(d.filters.size(), 1u);
  EXPECT_EQ(d.filters[0].name, "画布工程");
  EXPECT_EQ(d.filters[0].extensions, std::vector<std::string>{"kestravcanvas"});

  // Cancelling is not an error: the reply is null and, as the listing at the end shows, no second
  // file appears. The name " ? " has nothing left after cleaning, so the dialog offers the
  // fallback.
  h.dialogs.cancel_next();
  EXPECT_EQ(save(doc, " ? ").body, "null");
  EXPECT_EQ(std::get<platform::SaveFileDialog>(h.dialogs.requests().back()).default_name, "画布.kestravcanvas");
  EXPECT_EQ(test_support::names_in(dir.path()), std::vector<std::string>{"草图.kestravcanvas"});
}

TEST_F(CanvasSave, Failures) {
  // A bad document shows no dialog.
  EXPECT_EQ(save(R"({"version":2,"nodes":[]})").body, json_text(kBadShapeText));
  EXPECT_EQ(save("{").body, json_text(kInvalidJsonText));
  EXPECT_TRUE(h.dialogs.requests().empty());

  const std::string doc = R"({"version":1,"nodes":[]})";
  // Choosing an existing file must be refused with its content intact, even though the user picked
  // it in the dialog.
  test_support::write_file(dir / "old.kestravcanvas", "the user's project");
  h.dialogs.answer(dir / "old.kestravcanvas");
  EXPECT_EQ(save(doc).body, json_text("文件已存在，请换一个名称，原工程未覆盖。"));
  EXPECT_EQ(test_support::read_file(dir / "old.kestravcanvas"), "the user's project");

  // The parent folder is not created on the user's behalf, so the system's error 2 reaches the
  // reply.
  h.dialogs.answer(dir / "missing" / "a.kestravcanvas");
  EXPECT_EQ(save(doc).body, json_text("无法创建工程副本：No such file or directory (os error 2)"));
}

TEST_F(CanvasSave, FailingWriteLeavesNoFile) {
  // Valid, so it passes the checks and reaches the write, and far larger than the 8192 bytes
  // allowed below, so the write breaks off partway.
  const std::string doc = document_of_size(100'000);
  const auto target = dir / "big.kestravcanvas";
  h.dialogs.answer(target);
  const int status = test_support::run_with_file_size_limit(8192, [&] {
    // The outcome is folded into 0 or 1 because the helper works with an int status.
    const auto r = save(doc);
    return r.body == json_text("保存工程失败：File too large (os error 27)") ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  // The part already written has to be removed; otherwise a truncated project would stay under the
  // chosen name.
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
