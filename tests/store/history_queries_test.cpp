/*
 * Runs the commands that read history: the newest entries over all features, the list of one
 * feature, and the bytes of one image. Each test first places index files or images under the
 * fixture's root, then calls a command by name with its arguments as JSON text and compares the
 * reply or the error text. The two list commands differ in order: recent merges the folders and
 * sorts by time, while load keeps the order of its index.
 */
#include "store_test_support.h"

namespace store_test {
namespace {

using store::HistoryEntry;

// Ids count up in the order of the given times, not by age: feature a with times 5 and 1 gives a-0
// at 5 and a-1 at 1. The expected lists below rely on that.
std::vector<HistoryEntry> entries_of(std::string_view feature, std::vector<std::uint64_t> times) {
  std::vector<HistoryEntry> out;
  for (std::size_t i = 0; i < times.size(); ++i) {
    HistoryEntry e;
    e.id = fmt::format("{}-{}", feature, i);
    e.ts_ms = times[i];
    e.feature = std::string(feature);
    e.file_name = e.id + ".png";
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<std::string> ids_in(const std::string& json) {
  std::vector<std::string> ids;
  auto list = core::json::parse(json);
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one. A reply that does not parse then gives an empty list of ids.
  EXPECT_TRUE(list && list->is_array()) << json;
  if (list) {
    for (const auto& e : list->items) ids.push_back(e.find("id")->text);
  }
  return ids;
}

using HistoryQueries = CommandFixture;
using Ids = std::vector<std::string>;

// Nothing is written beforehand: a history that does not exist yet is an empty answer, not an
// error.
TEST_F(HistoryQueries, AMissingRootAnswersEmptyLists) {
  EXPECT_EQ(call("history_recent", R"({"limit":10})").json, "[]");
  EXPECT_EQ(call("history_load", R"({"feature":"replace"})").json, "[]");
}

TEST_F(HistoryQueries, RecentLimitRules) {
  std::vector<std::uint64_t> times;
  for (std::uint64_t t = 1; t <= 60; ++t) times.push_back(t);
  ASSERT_TRUE(store::write_history_index(feature("a"), entries_of("a", times)));
  struct Case {
    const char* limit;
    std::size_t count;
  };
  // The limit is held between 1 and 48, so 0 answers one entry and 1000 answers 48 of the 60
  // stored. The entry with time 60 is the last one made, a-59, and must come first although the
  // index lists it last.
  for (const Case c : {Case{"0", 1}, Case{"1", 1}, Case{"48", 48}, Case{"1000", 48}, Case{"7", 7}}) {
    const Answer a = call("history_recent", fmt::format(R"({{"limit":{}}})", c.limit));
    ASSERT_TRUE(a.ok) << a.error;
    const Ids ids = ids_in(a.json);
    EXPECT_EQ(ids.size(), c.count) << c.limit;
    EXPECT_EQ(ids.front(), "a-59") << "newest first";
  }
}

TEST_F(HistoryQueries, RecentGathersEveryFeatureFolderNewestFirst) {
  ASSERT_TRUE(store::write_history_index(feature("a"), entries_of("a", {5, 1})));
  ASSERT_TRUE(store::write_history_index(feature("b"), entries_of("b", {5, 9})));
  // Two indexes that must not show up: a broken one, which is passed over without failing the
  // call, and one directly in the root, whose time 100 would put it first if it were read.
  write_file(feature("bad") / "history.json", "[oops");
  write_file(root / "history.json", store::history_index_text(entries_of("flat", {100})));
  // Equal times keep the order of the listing.
  Ids ties;
  // The order of a directory listing is unspecified, so the expected order of the two entries with
  // time 5 is taken from a listing here and not written down.
  for (const auto& e : fs::directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (name == "a" || name == "b") ties.push_back(name + "-0");
  }
  Ids expected{"b-1"};
  expected.insert(expected.end(), ties.begin(), ties.end());
  expected.push_back("a-1");
  EXPECT_EQ(ids_in(call("history_recent", R"({"limit":10})").json), expected);
  // The limit cuts the merged list: 9 comes first, then one of the two fives. Cutting each folder
  // on its own would not give this answer.
  EXPECT_EQ(ids_in(call("history_recent", R"({"limit":2})").json), (Ids{"b-1", ties[0]}));
}

// A folder in the index form and one in another layout answer the same reply form.
TEST_F(HistoryQueries, RecentAnswersTheReplyFormWhateverTheLayout) {
  auto a = entries_of("a", {9, 3});
  // The 23-digit number would lose digits in a double, so the comparison below also shows that
  // usage numbers keep their text.
  a[0].usage = core::json::parse(R"({"n":12345678901234567890123})").value();
  auto b = entries_of("b", {7});
  b[0].prompt = "中文 \"q\"";
  ASSERT_TRUE(store::write_history_index(feature("a"), a));
  write_file(feature("b") / "history.json", core::write_json(b));  // compact
  // Times 9 and 3 from one folder enclose the 7 from the other, so the entries must be interleaved
  // and not joined folder by folder.
  EXPECT_EQ(call("history_recent", R"({"limit":10})").json, core::write_json(std::vector{a[0], b[0], a[1]}));
}

TEST_F(HistoryQueries, RecentEntriesCarryTheirStoredFeature) {
  // Folder and stored feature differ on purpose: the reply must take the name from the entry, not
  // from the folder it was found in.
  ASSERT_TRUE(store::write_history_index(feature("folder"), entries_of("stored-name", {1})));
  auto list = core::json::parse(call("history_recent", R"({"limit":1})").json);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->items.at(0).find("feature")->text, "stored-name");
}

TEST_F(HistoryQueries, RecentRefusesALimitThatIsNotAWholeNumber) {
  struct Case {
    const char* args;
    const char* error;
  };
  // A null limit and an absent one are different errors: the first is a wrong type, the second a
  // missing key.
  const Case cases[] = {
      {R"({"limit":-1})",
       "invalid args `limit` for command `history_recent`: invalid value: integer `-1`, expected u64"},
      {R"({"limit":1.5})",
       "invalid args `limit` for command `history_recent`: invalid type: floating point `1.5`, expected u64"},
      {R"({"limit":"3"})",
       "invalid args `limit` for command `history_recent`: invalid type: string \"3\", expected u64"},
      {R"({"limit":null})", "invalid args `limit` for command `history_recent`: invalid type: null, expected u64"},
      {R"({})", "command history_recent missing required key limit"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("history_recent", c.args).error, c.error) << c.args;
}

TEST_F(HistoryQueries, LoadAnswersOneIndexAsItStands) {
  // The two characters of 人像 map to the folder `__`, and the empty feature to misc. The times 1,
  // 9, 3 are out of order so that any sorting would show.
  ASSERT_TRUE(store::write_history_index(feature("__"), entries_of("x", {1, 9, 3})));
  ASSERT_TRUE(store::write_history_index(feature("misc"), entries_of("m", {2})));
  const Answer a = call("history_load", R"({"feature":"人像"})");
  EXPECT_EQ(ids_in(a.json), (Ids{"x-0", "x-1", "x-2"})) << "index order, not sorted";
  EXPECT_EQ(a.json, core::write_json(store::read_history_index(feature("__"))));
  EXPECT_EQ(ids_in(call("history_load", R"({"feature":""})").json), (Ids{"m-0"}));
}

TEST_F(HistoryQueries, ReadImageTakesTheTypeFromTheName) {
  struct Case {
    const char* file;
    const char* mime;
  };
  // The extension is matched without regard to case. An unknown one, none at all, and a name that
  // is just `.png` all give image/png. The stored bytes are plain text, so the type cannot come
  // from the content.
  const Case cases[] = {{"a.JPG", "image/jpeg"}, {"a.jpeg", "image/jpeg"}, {"a.webp", "image/webp"},
                        {"a.GIF", "image/gif"},  {"a.bmp", "image/bmp"},   {"noext", "image/png"},
                        {"a.tiff", "image/png"}, {".png", "image/png"}};
  for (const auto& c : cases) {
    write_file(image("replace", c.file), "hello");
    const Answer a = call("history_read_image", fmt::format(R"({{"feature":"replace","fileName":"{}"}})", c.file));
    EXPECT_EQ(a.json, fmt::format(R"({{"mimeType":"{}","base64":"aGVsbG8="}})", c.mime)) << c.file << a.error;
  }
}

TEST_F(HistoryQueries, ReadImageOfAMissingOrSteppingNameFails) {
  // Both files really exist where the stepping names lead, so the failure comes from refusing the
  // name and not from an absent file. The answer is the same text as for a missing image.
  write_file(feature("replace") / "x.png", "outside images");
  write_file(image("replace", "sub") / "y.png", "in a sub-folder");
  // The four backslashes are two in the JSON text and one in the decoded name.
  for (const char* name : {"missing.png", "../x.png", "sub/y.png", "..\\\\x.png", ""}) {
    EXPECT_EQ(call("history_read_image", fmt::format(R"({{"feature":"replace","fileName":"{}"}})", name)).error,
              "读取图片失败: No such file or directory (os error 2)")
        << name;
  }
}

}  // namespace
}  // namespace store_test
