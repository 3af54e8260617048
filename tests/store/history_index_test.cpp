/*
 * Checks the on-disk history index and the folder layout around it. Entries are written to a
 * history.json, read back through the store and compared as exact text, so the indented index
 * form, the compact reply form and the shared fixture must agree with each other. Reading is
 * tested as one decision for the whole file: a refused file yields an empty list, never a part of
 * one. The layout tests cover how a feature name becomes a folder, where the root lies, and which
 * file names count as plain. A final test damages the fixture thousands of times and checks that
 * accepted text settles after one rewrite.
 */
#include "store_test_support.h"

namespace store_test {
namespace {

using store::HistoryEntry;

// The smallest valid entry: every required key, no optional one.
std::string entry_json(std::string_view id, std::string_view extra = "", std::string_view ts = "1") {
  // `ts` is pasted in as raw text, so a case can pass numbers an integer could not hold, such as
  // 1.5 or -5. `extra` lands directly after the last value and must therefore start with its own
  // comma: `,"seed":-1` ends the object as `"thumbBase64":"","seed":-1}`.
  return fmt::format(R"({{"id":"{}","tsMs":{},"prompt":"","model":"m","aspectRatio":"auto","imageSize":"1K",)"
                     R"("mimeType":"image/png","fileName":"{}.png","refCount":0,"thumbBase64":""{}}})",
                     id, ts, id, extra);
}

TEST(HistoryIndex, IsWrittenInTheExactIndexForm) {
  TempDir tmp;
  // Compact input with the keys of `usage` out of order and its numbers in forms a
  // double cannot keep; an absent `feature` and absent optionals come back as
  // "replace" and null.
  const std::string first =
      R"({"id":"a1","tsMs":18446744073709551615,"prompt":"say \"hi\"\\\n\t\u0001 中文",)"
      R"("model":"m","aspectRatio":"16:9","imageSize":"2K","seed":42,"mimeType":"image/jpeg",)"
      R"("fileName":"a1.jpg","refCount":2,"feature":"人像 b","sessionId":"s","jobLabel":"j",)"
      R"("usage":{"z":[1,{"b":true,"a":null}],"m":-0,"e":1e3,"big":12345678901234567890123,"a":1.50},)"
      R"("thumbBase64":"dA==","elapsedMs":1200,)"
      R"("inputThumbs":[{"label":"l1","thumbBase64":"eA=="},["l2",""]],"unknown":{"x":1}})";
  // Counterpart of the first entry: seed is an explicit null and inputThumbs an empty list, which
  // must stay distinct from null when written.
  const std::string second = R"({"id":"b2","tsMs":5,"prompt":"","model":"m","aspectRatio":"auto","imageSize":"1K",)"
                             R"("seed":null,"mimeType":"image/png","fileName":"b2.png","refCount":0,)"
                             R"("thumbBase64":"","inputThumbs":[]})";
  write_file(tmp.path() / "in" / "history.json", "[" + first + "," + second + "]");
  const auto entries = store::read_history_index(tmp.path() / "in");
  ASSERT_EQ(entries.size(), 2u);
  // Neither `out` nor `new` has been created here, so success also means that the writer makes
  // missing parent folders.
  ASSERT_TRUE(store::write_history_index(tmp.path() / "out" / "new", entries));
  const std::string expected = read_file(fs::path(STORE_FIXTURES) / "history.json");
  EXPECT_EQ(read_file(tmp.path() / "out" / "new" / "history.json"), expected);
  // The fixture reads back and writes back unchanged.
  EXPECT_EQ(store::history_index_text(store::read_history_index(fs::path(STORE_FIXTURES))), expected);
}

// The reply form comes from the file's own bytes when it is in the index form, and
// from its entries otherwise; the reply is the same.
TEST(HistoryIndex, TheReplyIsTheCompactFormWhateverTheLayout) {
  TempDir tmp;
  const std::string fixture = read_file(fs::path(STORE_FIXTURES) / "history.json");
  const std::string expected = core::write_json(store::read_history_index(fs::path(STORE_FIXTURES)));
  std::string other = expected;
  other.replace(other.find(R"("id":"a1")"), 9, R"( "i\u0064" : "a\u0031" )");
  // The length 10 covers `{"a":1.50,`. The added `"z":0` comes before the real z, and since the
  // expected reply holds the real one, the last value of a repeated key inside usage wins.
  other.replace(other.find(R"({"a":1.50,)"), 10, R"({"z":0,"a":1.50,)");  // a key twice, out of order
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::string reply;
  };
  const Case cases[] = {
      {"index form", fixture, expected},
      {"another layout", other, expected},
      {"invalid", fixture.substr(0, fixture.size() - 1), "[]"},
      {"missing", std::nullopt, "[]"},
  };
  // The invalid case is the fixture without its closing bracket. It answers the same empty list as
  // a missing file, so the reply alone does not tell the two apart.
  for (const auto& c : cases) {
    fs::remove_all(tmp.path() / "f");
    if (c.file) write_file(tmp.path() / "f" / "history.json", *c.file);
    EXPECT_EQ(store::history_index_reply(tmp.path() / "f"), c.reply) << c.name;
  }
}

TEST(HistoryIndex, EmptyListsAreWrittenAsBrackets) {
  TempDir tmp;
  ASSERT_TRUE(store::write_history_index(tmp.path(), {}));
  EXPECT_EQ(read_file(tmp.path() / "history.json"), "[]");
  const auto one = store::read_history_index(fs::path(STORE_FIXTURES));
  // The second fixture entry has an empty inputThumbs list. Resetting the optional must turn `[]`
  // into null, and because that key is written last, the end of the text is enough to check it.
  std::vector<HistoryEntry> entries{one[1]};
  entries[0].input_thumbs.reset();
  EXPECT_TRUE(store::history_index_text(entries).ends_with("    \"inputThumbs\": null\n  }\n]"));
}

TEST(HistoryIndex, ReadingIsAllOrNothing) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::size_t entries;
  };
  const std::string one = entry_json("a");
  // An expected 0 stands for a refused file as well as for an empty list. Known keys are strict
  // and unknown ones loose: a second model is refused, a second x is not. An absent feature is
  // fine but a null one is refused, while null is accepted for the optionals. tsMs must fit 64
  // unsigned bits, so 18446744073709551615 passes and one more fails. An entry may also be an
  // array of its 17 values in field order; the array with 15 is refused.
  const Case cases[] = {
      {"missing file", std::nullopt, 0},
      {"empty list", "[]", 0},
      {"empty object", "{}", 0},
      {"empty file", "", 0},
      {"byte-order mark", "\xEF\xBB\xBF[" + one + "]", 0},
      {"text after the list", "[" + one + "] x", 0},
      {"second list after the list", "[" + one + "][]", 0},
      {"white space around", "\r\n\t [" + one + "] \n", 1},
      {"two entries", "[" + one + "," + entry_json("b") + "]", 2},
      {"one bad entry spoils all", "[" + one + "," + entry_json("b", "", "-5") + "]", 0},
      {"no tsMs",
       R"([{"id":"a","prompt":"","model":"m","aspectRatio":"a","imageSize":"1K","mimeType":"x",)"
       R"("fileName":"a.png","refCount":0,"thumbBase64":""}])",
       0},
      {"fractional tsMs", "[" + entry_json("a", "", "1.5") + "]", 0},
      {"exponent tsMs", "[" + entry_json("a", "", "1e3") + "]", 0},
      {"tsMs beyond 64 bits", "[" + entry_json("a", "", "18446744073709551616") + "]", 0},
      {"largest tsMs", "[" + entry_json("a", "", "18446744073709551615") + "]", 1},
      {"duplicate key", "[" + entry_json("a", R"(,"model":"m")") + "]", 0},
      {"unknown key twice", "[" + entry_json("a", R"(,"x":1,"x":2)") + "]", 1},
      {"null feature", "[" + entry_json("a", R"(,"feature":null)") + "]", 0},
      {"null optional", "[" + entry_json("a", R"(,"seed":null,"usage":null,"inputThumbs":null)") + "]", 1},
      {"negative seed", "[" + entry_json("a", R"(,"seed":-1)") + "]", 0},
      {"thumb without label", "[" + entry_json("a", R"(,"inputThumbs":[{"thumbBase64":""}])") + "]", 0},
      {"array form",
       R"([["a",1,"p","m","auto","1K",null,"image/png","a.png",0,"replace",null,null,null,"",null,null]])", 1},
      {"short array form", R"([["a",1,"p","m","auto","1K",null,"image/png","a.png",0,"replace",null,null,null,""]])",
       0},
      {"not UTF-8", "[" + entry_json("a", ",\"jobLabel\":\"\xC3\"") + "]", 0},
      {"lone surrogate", "[" + entry_json("a", R"(,"jobLabel":"\ud800")") + "]", 0},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so the missing-file case cannot find the index of the case
    // before it.
    TempDir tmp;
    if (c.file) write_file(tmp.path() / "history.json", *c.file);
    EXPECT_EQ(store::read_history_index(tmp.path()).size(), c.entries) << c.name;
  }
}

TEST(HistoryIndex, AbsentFeatureReadsAsReplaceAndNullSeedAsNone) {
  TempDir tmp;
  write_file(tmp.path() / "history.json", "[" + entry_json("a", R"(,"seed":null)") + "]");
  const auto entries = store::read_history_index(tmp.path());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].feature, "replace");
  EXPECT_FALSE(entries[0].seed);
  // An absent seed is written as an explicit null, not left out.
  EXPECT_NE(store::history_index_text(entries).find("\"seed\": null,"), std::string::npos);
}

TEST(HistoryIndex, FailedWriteKeepsTheOldIndex) {
  TempDir tmp;
  const auto entries = store::read_history_index(fs::path(STORE_FIXTURES));
  ASSERT_TRUE(store::write_history_index(tmp.path(), entries));
  auto more = entries;
  // The list must differ from the stored one; otherwise a write that wrongly went through would
  // read back as the old index and go unnoticed.
  more.push_back(entries[0]);
  {
    // 64 is far less than the index text needs, so the write fails part way. The inner block ends
    // the limit before the old index is read again.
    FileSizeLimit limit(64);
    auto written = store::write_history_index(tmp.path(), more);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), fmt::format("写入历史失败: {}", kFullDiskText));
  }
  EXPECT_EQ(store::read_history_index(tmp.path()), entries);

  // A regular file stands where a parent folder is needed, so creating the folder must fail. The
  // rest of the message comes from the system, hence the check of its start alone.
  write_file(tmp.path() / "file", "");
  auto no_folder = store::write_history_index(tmp.path() / "file" / "f", entries);
  ASSERT_FALSE(no_folder);
  EXPECT_TRUE(no_folder.error().starts_with("创建目录失败: ")) << no_folder.error();
}

TEST(HistoryLayout, FeatureFoldersNeverLeaveTheRoot) {
  struct Case {
    std::string feature;
    std::string folder;
  };
  // Each character outside the kept set becomes one underscore, counted by character and not by
  // byte: 人像 gives two, the emoji one, and the two dots and slash of `../up` three. An empty name
  // falls back to misc. The NUL case passes its length, as the string would otherwise end after
  // the a.
  const Case cases[] = {
      {"replace", "replace"},
      {"a b/c", "a_b_c"},
      {"../up", "___up"},
      {"", "misc"},
      {"misc", "misc"},
      {"_x", "_x"},
      {"人像", "__"},
      {"😀-1", "_-1"},
      {" lead", "_lead"},
      {"a\\b:c", "a_b_c"},
      {std::string("a\0b", 3), "a_b"},
      {"..", "__"},
  };
  // With the first member left empty, the root is the history folder under the second one.
  const store::StoreDirs dirs{{}, "/opt/app"};
  for (const auto& c : cases) {
    auto dir = store::feature_dir(dirs, c.feature);
    ASSERT_TRUE(dir) << c.feature;
    EXPECT_EQ(*dir, fs::path("/opt/app/history") / c.folder) << c.feature;
  }
}

TEST(HistoryLayout, RootIsTheTrimmedSettingOrTheFolderBesideTheExecutable) {
  struct Case {
    const char* name;
    std::optional<std::string> history_dir;
    fs::path root;
  };
  // Trimming covers the wide space U+3000 as well as ASCII white space, and a setting that is
  // blank after trimming counts as none. A relative path is answered as it stands, not joined to
  // the program folder.
  const Case cases[] = {
      {"set, with spaces around", "  /data/Pics  ", "/data/Pics"},
      {"white space only", " \t\u3000 ", "/opt/app/history"},
      {"none", std::nullopt, "/opt/app/history"},
      {"relative", "rel/dir", "rel/dir"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    store::SettingsPrefs prefs;
    prefs.history_dir = c.history_dir;
    ASSERT_TRUE(store::write_settings_file(tmp.path(), prefs));
    EXPECT_EQ(store::resolve_history_dir({tmp.path(), "/opt/app"}), c.root) << c.name;
  }
  // With no setting and no program folder there is nothing to build a root from, so the answer is
  // an error and not an empty path.
  EXPECT_EQ(store::resolve_history_dir({}).error(), "无法定位程序目录: executable path unknown");
}

TEST(HistoryLayout, PlainFileNames) {
  struct Case {
    std::string name;
    bool plain;
  };
  // Backslash and colon are refused like the slash, whatever the platform. Of the names made of
  // dots, `.` and `..` are refused but `...` is an ordinary name. The explicit length 4 keeps the
  // NUL and the x behind it in the tested string.
  const Case cases[] = {
      {"", false},     {".", false},   {"..", false},   {"a/b", false},
      {"a\\b", false}, {"C:x", false}, {"../x", false}, {std::string("..\0x", 4), false},
      {"x.png", true}, {".png", true}, {"...", true},   {"人像.jpg", true},
  };
  for (const auto& c : cases) EXPECT_EQ(store::is_plain_file_name(c.name), c.plain) << c.name;
}

// Two entries share the time 5. After sorting 5, 7, 5 the seven leads and the two fives keep their
// original order, which an unstable sort would not promise.
TEST(HistoryLayout, SortNewestFirstIsStable) {
  std::vector<HistoryEntry> entries(3);
  entries[0].id = "first5";
  entries[0].ts_ms = 5;
  entries[1].id = "seven";
  entries[1].ts_ms = 7;
  entries[2].id = "second5";
  entries[2].ts_ms = 5;
  store::sort_newest_first(entries);
  EXPECT_EQ(entries[0].id, "seven");
  EXPECT_EQ(entries[1].id, "first5");
  EXPECT_EQ(entries[2].id, "second5");
}

// Arbitrary damage to a valid index never crashes the reader, and whatever it
// accepts writes back to a text that reads to the same list.
TEST(HistoryIndex, DamagedIndexesReadAsAllOrNothing) {
  TempDir tmp;
  const std::string valid = read_file(fs::path(STORE_FIXTURES) / "history.json");
  // The fixed start value makes each run produce the same damage, so a failure can be repeated. It
  // must not be 0: the shifts and XORs below would then yield 0 forever.
  std::uint64_t seed = 0x9E3779B97F4A7C15u;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  // Mostly bytes with a meaning in JSON, plus a NUL and two bytes that break UTF-8. The array has
  // no terminator, so its size is the number of choices.
  const char bytes[] = {'"', '\\', '{', '}', '[', ']', ',', ':', '0', '-', '.', 'e', ' ', '\0', '\xC3', '\xFF', 'u'};
  std::size_t accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = valid;
    const int edits = 1 + static_cast<int>(next() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = next() % text.size();
      switch (next() % 3) {
        case 0: text[at] = bytes[next() % sizeof bytes]; break;
        // Removes one to eight bytes; erase stops at the end of the text when fewer are left.
        case 1: text.erase(at, 1 + next() % 8); break;
        default: text.insert(at, 1, bytes[next() % sizeof bytes]); break;
      }
      // The next edit takes a remainder by the text size, so the text must not become empty.
      if (text.empty()) text = "[";
    }
    write_file(tmp.path() / "history.json", text);
    const auto entries = store::read_history_index(tmp.path());
    // Skips refused files and also damage that happens to leave an empty list.
    if (entries.empty()) continue;
    ++accepted;
    EXPECT_EQ(store::read_history_index_checked(tmp.path()).invalid_file, false);
    const std::string written = store::history_index_text(entries);
    write_file(tmp.path() / "history.json", written);
    // Compared with the rewritten text, not the damaged one, which may be laid out differently.
    // The first rewrite brings it into the index form, and a second must change nothing.
    EXPECT_EQ(store::history_index_text(store::read_history_index(tmp.path())), written) << text;
  }
  // Without this check the test would pass even if the reader refused every damaged text and the
  // round trip never ran.
  EXPECT_GT(accepted, 0u) << "some damage (white space, digits) leaves a valid index";
}

}  // namespace
}  // namespace store_test
