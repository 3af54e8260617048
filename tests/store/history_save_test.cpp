/*
 * Saves entries through the history_save command and checks what is left on disk: the image in the
 * feature's images folder and the record in its history.json. The tests follow the order of a
 * save. The image text and file name are checked first, then the folder is made, the base64
 * decoded, the image written and the index replaced last. A failure therefore leaves the steps
 * before it done and the index as it was. Saving a known id again replaces its record but keeps
 * its time.
 */
#include <algorithm>

#include "store_test_support.h"

namespace store_test {
namespace {

// A request with "hello" as the image; `overrides` (members of a JSON object, as
// text) replace or add keys.
std::string save_args(std::string_view id, std::string_view overrides = "") {
  auto request = core::json::parse(fmt::format(
      R"({{"id":"{}","prompt":"p","model":"m","mimeType":"image/png","imageBase64":"aGVsbG8=","refCount":1,)"
      R"("thumbBase64":"t"}})",
      id));
  // The leading comma is optional and dropped here, so overrides can be written in the same style
  // as the extra keys of the index tests.
  auto extra = core::json::parse(fmt::format("{{{}}}", overrides.starts_with(",") ? overrides.substr(1) : overrides));
  EXPECT_TRUE(request && extra) << overrides;
  for (auto& [key, value] : extra->members) {
    // A key already in the request gets its new value in place, so the request never holds it
    // twice: `"refCount":-1` replaces the 1, while `"seed":9` is added at the end.
    auto it = std::ranges::find(request->members, key, &core::json::Member::first);
    if (it != request->members.end()) {
      it->second = value;
    } else {
      request->members.emplace_back(key, value);
    }
  }
  return R"({"request":)" + core::json::write(*request) + "}";
}

using HistorySave = CommandFixture;

TEST_F(HistorySave, FirstSaveCreatesTheFoldersImageAndIndex) {
  const Answer a = call("history_save", save_args("a1", R"(,"usage":{"b":1,"a":2},"seed":9)"));
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.json, "null");
  EXPECT_EQ(read_file(image("replace", "a1.png")), "hello");
  const auto entries = store::read_history_index(feature("replace"));
  ASSERT_EQ(entries.size(), 1u);
  // The request names no aspect ratio, image size or feature, so these three values are the
  // defaults of the command.
  EXPECT_EQ(entries[0].aspect_ratio, "auto");
  EXPECT_EQ(entries[0].image_size, "1K");
  EXPECT_EQ(entries[0].feature, "replace");
  EXPECT_EQ(entries[0].seed, 9u);
  EXPECT_EQ(entries[0].file_name, "a1.png");
  // The keys of usage were sent as b, a and are stored sorted.
  EXPECT_NE(
      read_file(feature("replace") / "history.json").find("\"usage\": {\n      \"a\": 2,\n      \"b\": 1\n    },"),
      std::string::npos);
}

// `usage` is the provider's record, passed through: its numbers keep their text in
// the index and in the reply, whatever a double would make of them.
TEST_F(HistorySave, UsageNumbersAreWrittenBackAsTheyCame) {
  // Forms that change when read as a double and printed again: too many digits, an exponent, a
  // negative zero, a trailing zero, and one more than the largest 64-bit unsigned integer.
  const char* numbers[] = {"12345678901234567890123", "1e3", "-0", "0.50", "-1.5E-7", "18446744073709551616"};
  for (const char* number : numbers) {
    // Starts from an empty folder, so a match in the index can only come from this number.
    fs::remove_all(feature("replace"));
    ASSERT_TRUE(call("history_save", save_args("a1", fmt::format(R"("usage":{{"n":{}}})", number))).ok) << number;
    EXPECT_NE(read_file(feature("replace") / "history.json")
                  .find(fmt::format("\"usage\": {{\n      \"n\": {}\n    }},", number)),
              std::string::npos)
        << number;
    // The same number again in the compact reply, which has no spaces or line breaks around it.
    EXPECT_NE(call("history_load", R"({"feature":"replace"})").json.find(fmt::format(R"("usage":{{"n":{}}},)", number)),
              std::string::npos)
        << number;
  }
}

TEST_F(HistorySave, SameIdAgainReplacesTheRecordButKeepsItsTime) {
  ASSERT_TRUE(call("history_save", save_args("a1")).ok);
  ASSERT_TRUE(call("history_save", save_args("b2")).ok);
  auto entries = store::read_history_index(feature("replace"));
  // Old times, b2 the newer: a save of a1 must not move it in front.
  for (auto& e : entries) e.ts_ms = e.id == "a1" ? 7 : 9;
  ASSERT_TRUE(store::write_history_index(feature("replace"), entries));
  ASSERT_TRUE(call("history_save", save_args("a1", R"(,"prompt":"new","imageBase64":"d29ybGQ=")")).ok);

  entries = store::read_history_index(feature("replace"));
  ASSERT_EQ(entries.size(), 2u);
  // a1 was saved last but keeps its time 7, so b2 with 9 stays in front. Prompt and image are the
  // new ones.
  EXPECT_EQ(entries[0].id, "b2");
  EXPECT_EQ(entries[1].id, "a1");
  EXPECT_EQ(entries[1].ts_ms, 7u);
  EXPECT_EQ(entries[1].prompt, "new");
  EXPECT_EQ(read_file(image("replace", "a1.png")), "world");
}

TEST_F(HistorySave, DuplicateIdsCollapseToOneWithTheFirstTime) {
  auto entries = std::vector<store::HistoryEntry>(2);
  // The index writer accepts two records with one id, so the save has to clear them up: both go,
  // and the single new record takes the time 3 of the first.
  entries[0].id = entries[1].id = "a1";
  entries[0].ts_ms = 3;
  entries[1].ts_ms = 4;
  ASSERT_TRUE(store::write_history_index(feature("replace"), entries));
  ASSERT_TRUE(call("history_save", save_args("a1")).ok);
  entries = store::read_history_index(feature("replace"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].ts_ms, 3u);
}

TEST_F(HistorySave, PreserveExistingKeepsOnlyANonEmptyStoredImage) {
  struct Case {
    const char* name;
    std::optional<std::string> stored_image;  // nullopt: no file; "/": a folder
    bool kept;
    std::string error;  // the save went on and failed there
  };
  // With preserveExisting a stored image that has bytes ends the save early and successfully. A
  // missing or empty one lets the save run as usual, which repairs the image and replaces the
  // record. A folder at that path does not count as an image either, so the save goes on and fails
  // when it writes.
  const Case cases[] = {
      {"image with bytes", "old", true, ""},
      {"image missing", std::nullopt, false, ""},
      {"image empty", "", false, ""},
      {"a folder in its place", "/", false, "写图片失败: Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    fs::remove_all(root);
    ASSERT_TRUE(call("history_save", save_args("a1")).ok);
    auto entries = store::read_history_index(feature("replace"));
    // A time the clock would not give, so it can be seen that the record keeps it on each path.
    entries[0].ts_ms = 5;
    ASSERT_TRUE(store::write_history_index(feature("replace"), entries));
    fs::remove(image("replace", "a1.png"));
    // Comparing an optional with text is false when it is empty, so the missing-image case passes
    // both branches and leaves no file.
    if (c.stored_image == "/") {
      fs::create_directories(image("replace", "a1.png"));
    } else if (c.stored_image) {
      write_file(image("replace", "a1.png"), *c.stored_image);
    }
    const std::string index_before = read_file(feature("replace") / "history.json");

    const Answer a = call("history_save", save_args("a1", R"(,"preserveExisting":true,"prompt":"other")"));
    EXPECT_EQ(a.error, c.error) << c.name;
    const auto after = store::read_history_index(feature("replace"));
    ASSERT_EQ(after.size(), 1u) << c.name;
    EXPECT_EQ(after[0].ts_ms, 5u) << c.name;
    if (c.kept) {
      // Comparing the whole index text shows that nothing was rewritten, not even the prompt sent
      // with this request.
      EXPECT_EQ(read_file(feature("replace") / "history.json"), index_before) << c.name;
      EXPECT_EQ(read_file(image("replace", "a1.png")), "old") << c.name;
    } else if (c.stored_image != "/") {
      EXPECT_EQ(after[0].prompt, "other") << c.name;
      EXPECT_EQ(read_file(image("replace", "a1.png")), "hello") << c.name;
    }
  }
}

TEST_F(HistorySave, TheMimeTypePicksTheExtension) {
  struct Case {
    const char* mime;
    const char* file;
  };
  // Types other than JPEG and WebP get the extension png, while the record keeps the type as sent:
  // image/gif is stored with the file a.png.
  const Case cases[] = {{"image/png", "a.png"},   {"image/jpeg", "a.jpg"}, {"image/jpg", "a.jpg"},
                        {"image/webp", "a.webp"}, {"image/gif", "a.png"},  {"text/plain", "a.png"}};
  for (const auto& c : cases) {
    fs::remove_all(root);
    ASSERT_TRUE(call("history_save", save_args("a", fmt::format(R"(,"mimeType":"{}")", c.mime))).ok) << c.mime;
    const auto entries = store::read_history_index(feature("replace"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].file_name, c.file) << c.mime;
    EXPECT_EQ(entries[0].mime_type, c.mime);
    EXPECT_TRUE(fs::exists(image("replace", c.file))) << c.mime;
  }
}

TEST_F(HistorySave, AnIdUpToTheNameLimitIsSaved) {
  // 251 and the four characters of `.png` make 255, which leaves no room for a suffix. A save that
  // went through a temporary file named after the image plus something more would fail here.
  const std::string id(251, 'a');  // with ".png", as long as a file name may be
  const Answer a = call("history_save", save_args(id));
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(read_file(image("replace", id + ".png")), "hello");
  EXPECT_EQ(store::read_history_index(feature("replace")).at(0).file_name, id + ".png");
}

TEST_F(HistorySave, FeatureNamesPickTheFolderAndStayAsGiven) {
  ASSERT_TRUE(call("history_save", save_args("a", R"(,"feature":"")")).ok);
  ASSERT_TRUE(call("history_save", save_args("b", R"(,"feature":"人像 x")")).ok);
  EXPECT_EQ(store::read_history_index(feature("misc"))[0].feature, "");
  // Two characters and a space become three underscores before the x. The folder name cannot be
  // turned back into the feature, so the record has to keep the original.
  EXPECT_EQ(store::read_history_index(feature("___x"))[0].feature, "人像 x");
}

TEST_F(HistorySave, FailuresAnswerTheirTextsAtTheirStep) {
  struct Case {
    const char* name;
    std::string args;
    std::string error;  // the whole text, or its start when it ends in ": "
    bool images_folder_created;
  };
  // The folder flag shows how far each save came. Arguments, a blank image and a bad file name are
  // refused before anything is created, while base64 is decoded after the images folder is made.
  // The `\n` in the raw string is a JSON escape, so the decoder meets a real line break and
  // refuses it.
  const Case cases[] = {
      {"blank image", save_args("a", R"(,"imageBase64":"   ")"), "原图内容为空，未保存历史记录", false},
      {"line break after base64", save_args("a", R"(,"imageBase64":"aGVsbG8=\n")"), "base64 解码失败: ", true},
      {"id with a slash", save_args("a/b"), "无效的图片文件名: a/b.png", false},
      {"id with a colon", save_args("C:x"), "无效的图片文件名: C:x.png", false},
      {"missing id", R"({"request":{"prompt":"p"}})",
       "invalid args `request` for command `history_save`: missing field `id`", false},
      {"negative refCount", save_args("a", R"(,"refCount":-1)"),
       "invalid args `request` for command `history_save`: invalid value: integer `-1`, expected u64", false},
      {"null feature", save_args("a", R"(,"feature":null)"),
       "invalid args `request` for command `history_save`: invalid type: null, expected a string", false},
      {"no request", "{}", "command history_save missing required key request", false},
  };
  for (const auto& c : cases) {
    fs::remove_all(root);
    const Answer a = call("history_save", c.args);
    ASSERT_FALSE(a.ok) << c.name;
    // A text that ends in a colon and a space is a prefix; the detail after it is shown on failure
    // but not compared.
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(a.error.starts_with(c.error)) << c.name << ": " << a.error;
    } else {
      EXPECT_EQ(a.error, c.error) << c.name;
    }
    EXPECT_EQ(fs::exists(root / "replace" / "images"), c.images_folder_created) << c.name;
    // Whatever the step, a failed first save must leave no index behind.
    EXPECT_FALSE(fs::exists(root / "replace" / "history.json")) << c.name;
  }
}

TEST_F(HistorySave, AnImageThatCannotBeWrittenFailsBeforeTheIndex) {
  // A folder with a child stands at the image's path, so the image can neither be written there
  // nor put in its place.
  fs::create_directories(image("replace", "a1.png") / "sub");
  const Answer a = call("history_save", save_args("a1"));
  EXPECT_EQ(a.error, "写图片失败: Is a directory (os error 21)");
  // The image comes before the index, so no record is made for an image that was not stored.
  EXPECT_FALSE(fs::exists(feature("replace") / "history.json"));
}

TEST_F(HistorySave, AFullDiskKeepsTheOldIndex) {
  ASSERT_TRUE(call("history_save", save_args("a1")).ok);
  const std::string before = read_file(feature("replace") / "history.json");
  // Declared outside the block so that the answer outlives the limit, which must end before the
  // files are checked.
  Answer a;
  {
    FileSizeLimit limit(64);  // the image fits, the index does not
    a = call("history_save", save_args("b2"));
  }
  EXPECT_EQ(a.error, fmt::format("写入历史失败: {}", kFullDiskText));
  EXPECT_EQ(read_file(feature("replace") / "history.json"), before);
  // The five bytes of the image fit under the limit of 64 and were written before the index
  // failed. The image is not removed again, so it stays without a record.
  EXPECT_EQ(read_file(image("replace", "b2.png")), "hello") << "the image stays";
}

TEST_F(HistorySave, AnUnreadableIndexIsKeptAsideBeforeItIsReplaced) {
  // Cut off in the middle of an entry, so the index cannot be read. Treating it as an empty list
  // and writing over it would destroy what it still holds.
  write_file(feature("replace") / "history.json", "[{\"id\": \"lost?\"");
  ASSERT_TRUE(call("history_save", save_args("a1")).ok);
  EXPECT_EQ(store::read_history_index(feature("replace")).size(), 1u);
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(feature("replace"))) {
    // The end of the name is not fixed, so the copy is searched for by its prefix. There must be
    // exactly one, with the old bytes unchanged.
    if (e.path().filename().string().starts_with("history.json.invalid-")) aside.push_back(e.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), "[{\"id\": \"lost?\"");
}

}  // namespace
}  // namespace store_test
