/*
 * Tests the commands that change stored history (delete, image update and move, and saves where
 * they matter) by comparing the index and the `images` folder on disk before and after.
 * `HistoryEdits` prepares both directly through the store functions, so a test can start from
 * states the commands would not produce, then goes through `call` and reads the files back. The
 * recurring rule is that a record and its image change together, and that delete also clears
 * images no record names unless an index has been kept aside. The last test repeats the changes
 * over two layouts of the same index and requires equal bytes.
 */
#include <unistd.h>

#include <map>
#include <regex>

#include "store_test_support.h"

namespace store_test {
namespace {

using store::HistoryEntry;

// `feature` only fills the record's field; the folder is chosen by `put`. A record meant for
// another folder needs both to be given, and the two may differ on purpose, as in the test of
// names that clean alike.
HistoryEntry stored(std::string id, std::uint64_t ts, std::string file_name, std::string feature = "replace") {
  HistoryEntry e;
  e.id = std::move(id);
  e.ts_ms = ts;
  e.model = "m";
  e.mime_type = "image/png";
  e.file_name = std::move(file_name);
  e.feature = std::move(feature);
  return e;
}

// A feature folder holding `entries` and an image for each of them.
struct HistoryEdits : CommandFixture {
  // Returns nothing because gtest's ASSERT macros need a void function. The image content carries
  // the id, for example "img-a1", so a later read shows whose image a file holds.
  void put(std::string_view folder, const std::vector<HistoryEntry>& entries) {
    ASSERT_TRUE(store::write_history_index(feature(folder), entries));
    for (const auto& e : entries) write_file(image(folder, e.file_name), "img-" + e.id);
  }
  // Keeps the order of the index, so comparing with an `Ids` list checks positions as well as
  // membership.
  std::vector<std::string> ids(std::string_view folder) {
    std::vector<std::string> out;
    for (const auto& e : store::read_history_index(feature(folder))) out.push_back(e.id);
    return out;
  }
};

using Ids = std::vector<std::string>;

TEST_F(HistoryEdits, DeleteRemovesTheRecordItsImageAndUnnamedImages) {
  put("replace", {stored("a1", 3, "a1.jpg"), stored("b2", 2, "b2.png"), stored("c3", 1, "c3.png")});
  // The record of a1 names a1.jpg, so this file is unnamed although it shares the id: the clean-up
  // goes by whole file names.
  write_file(image("replace", "a1.png"), "older save of a1");
  // No record names this folder either, yet it must stay, as the clean-up removes files only.
  fs::create_directories(image("replace", "sub"));
  const Answer a = call("history_delete", R"({"feature":"replace","request":{"id":"b2","fileName":"b2.png"}})");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.json, "null");
  EXPECT_EQ(ids("replace"), (Ids{"a1", "c3"}));
  EXPECT_FALSE(fs::exists(image("replace", "b2.png")));
  EXPECT_FALSE(fs::exists(image("replace", "a1.png"))) << "named by no record";
  EXPECT_TRUE(fs::exists(image("replace", "a1.jpg")));
  EXPECT_TRUE(fs::is_directory(image("replace", "sub")));
}

TEST_F(HistoryEdits, DeleteOfAMissingImageOrUnknownIdStillAnswersNull) {
  put("replace", {stored("a1", 1, "a1.png")});
  // With the image already gone, deleting the record must still succeed.
  fs::remove(image("replace", "a1.png"));
  write_file(image("replace", "stray.png"), "x");
  EXPECT_EQ(call("history_delete", R"({"feature":"replace","request":{"id":"zz","fileName":"zz.png"}})").json, "null");
  EXPECT_EQ(ids("replace"), (Ids{"a1"}));
  EXPECT_FALSE(fs::exists(image("replace", "stray.png"))) << "the clean-up runs for an unknown id too";
  EXPECT_EQ(call("history_delete", R"({"feature":"replace","request":{"id":"a1","fileName":"a1.png"}})").json, "null");
  // Removing the last record leaves an empty list in the file; the index itself is not removed.
  EXPECT_EQ(read_file(feature("replace") / "history.json"), "[]");
}

TEST_F(HistoryEdits, DeleteAfterAnUnreadableIndexKeepsEveryImage) {
  put("replace", {stored("a1", 1, "a1.png"), stored("b2", 2, "b2.png")});
  // The text breaks off inside an object, so no record can be read from it.
  write_file(feature("replace") / "history.json", "[{\"id\":");  // damaged by hand
  EXPECT_EQ(call("history_delete", R"({"feature":"replace","request":{"id":"a1","fileName":"a1.png"}})").json, "null");
  // The request itself names a1.png, so that file goes. b2.png stays even though no readable
  // record names it, because an unreadable index says nothing about which images are still wanted.
  EXPECT_FALSE(fs::exists(image("replace", "a1.png")));
  EXPECT_TRUE(fs::exists(image("replace", "b2.png")));
  bool kept_aside = false;
  for (const auto& e : fs::directory_iterator(feature("replace"))) {
    // Name and content must match on the same file, which proves that the damaged bytes were kept
    // and not just that some file was made.
    kept_aside |=
        e.path().filename().string().starts_with("history.json.invalid-") && read_file(e.path()) == "[{\"id\":";
  }
  EXPECT_TRUE(kept_aside);
}

// Save a1 and a2, damage the index, save n1 (the damaged file is kept aside), delete
// n1: the images of a1 and a2 are named only by the file kept aside.
TEST_F(HistoryEdits, DeleteKeepsTheImagesOfAnIndexKeptAside) {
  // Stores an image whose base64 "aGk=" decodes to "hi", the content the checks below look for.
  auto save = [&](std::string_view id) {
    const Answer a = call("history_save", fmt::format(R"({{"request":{{"id":"{}","prompt":"","model":"m",)"
                                                      R"("mimeType":"image/png","imageBase64":"aGk=","refCount":0,)"
                                                      R"("thumbBase64":""}}}})",
                                                      id));
    ASSERT_TRUE(a.ok) << a.error;
  };
  save("a1");
  save("a2");
  const fs::path index = feature("replace") / "history.json";
  // The first 40 characters end inside the first entry, so the file no longer parses.
  write_file(index, read_file(index).substr(0, 40));
  save("n1");
  // The save found nothing readable and started a new list, so a1 and a2 are now missing from the
  // index.
  ASSERT_EQ(ids("replace"), (Ids{"n1"}));
  // Named by neither index, so its survival shows that the whole clean-up was skipped, not that a1
  // and a2 were looked up in the damaged file.
  write_file(image("replace", "stray.png"), "x");
  EXPECT_EQ(call("history_delete", R"({"feature":"replace","request":{"id":"n1","fileName":"n1.png"}})").json, "null");
  EXPECT_FALSE(fs::exists(image("replace", "n1.png")));
  EXPECT_EQ(read_file(image("replace", "a1.png")), "hi");
  EXPECT_EQ(read_file(image("replace", "a2.png")), "hi");
  EXPECT_TRUE(fs::exists(image("replace", "stray.png"))) << "no clean-up while an index is kept aside";

  // Once the user has removed the file kept aside, the clean-up runs again.
  for (const auto& e : fs::directory_iterator(feature("replace"))) {
    if (e.path().filename().string().starts_with("history.json.invalid-")) fs::remove(e.path());
  }
  // The unknown id removes no record but still triggers the clean-up. The index is empty by now,
  // so a1.png, a2.png and stray.png all go.
  EXPECT_EQ(call("history_delete", R"({"feature":"replace","request":{"id":"zz","fileName":"zz.png"}})").json, "null");
  EXPECT_TRUE(fs::is_empty(feature("replace") / "images"));
}

TEST_F(HistoryEdits, DeleteReportsAnImageThatCannotBeRemovedAndStillDropsTheRecord) {
  put("replace", {stored("a1", 1, "a1.png"), stored("b2", 2, "b2.png")});
  // The file has to make way before a folder of the same name can be created.
  fs::remove(image("replace", "a1.png"));
  fs::create_directories(image("replace", "a1.png"));  // "removed as a file" fails on a folder
  const Answer a = call("history_delete", R"({"feature":"replace","request":{"id":"a1","fileName":"a1.png"}})");
  // An error here does not mean that nothing changed: the record is already gone, and the message
  // says so. On Linux, unlinking a folder fails with EISDIR, which is 21.
  EXPECT_EQ(a.error,
            fmt::format("记录已删除，但图片文件删除失败：{}（Is a directory (os error 21)）。若历史目录位于安装目录或 "
                        "Program Files 等受保护位置，请到「设置-通用」改用可写目录",
                        image("replace", "a1.png").string()));
  EXPECT_EQ(ids("replace"), (Ids{"b2"}));
}

TEST_F(HistoryEdits, DeleteInAWriteProtectedFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  put("replace", {stored("a1", 1, "a1.png")});
  // Removing a file needs write permission on the folder that holds it. Only `images` is locked,
  // so the index one level up can still be rewritten and the record still disappears.
  fs::permissions(feature("replace") / "images", fs::perms::owner_read | fs::perms::owner_exec);
  const Answer a = call("history_delete", R"({"feature":"replace","request":{"id":"a1","fileName":"a1.png"}})");
  // Restored before the checks, so that a failing one cannot leave a locked folder behind.
  fs::permissions(feature("replace") / "images", fs::perms::owner_all);
  EXPECT_NE(a.error.find("（Permission denied (os error 13)）"), std::string::npos) << a.error;
  EXPECT_TRUE(ids("replace").empty());
}

TEST_F(HistoryEdits, UpdateWithAnotherExtensionSwapsTheFileAndKeepsThePlace) {
  // a1 stands second with time 5. An update must leave both alone, unlike a save, which stamps a
  // new time.
  put("replace", {stored("b2", 9, "b2.png"), stored("a1", 5, "a1.png")});
  const Answer a = call("history_update_image",
                        R"({"feature":"replace","request":{"id":"a1","mimeType":"image/jpeg","imageBase64":"aGk=",)"
                        R"("thumbBase64":"new-thumb"}})");
  ASSERT_TRUE(a.ok) << a.error;
  const auto entries = store::read_history_index(feature("replace"));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].id, "a1");
  EXPECT_EQ(entries[1].ts_ms, 5u);
  // The name is rebuilt from the id and the new type: image/jpeg turns a1.png into a1.jpg, and the
  // old file must go because no record names it any more.
  EXPECT_EQ(entries[1].file_name, "a1.jpg");
  EXPECT_EQ(entries[1].mime_type, "image/jpeg");
  EXPECT_EQ(entries[1].thumb_base64, "new-thumb");
  EXPECT_EQ(read_file(image("replace", "a1.jpg")), "hi");
  EXPECT_FALSE(fs::exists(image("replace", "a1.png")));
}

TEST_F(HistoryEdits, UpdateWithTheSameExtensionOverwritesInPlace) {
  put("replace", {stored("a1", 5, "a1.png")});
  // Named by no record, yet it survives: an update does not run the clean-up that a delete does.
  write_file(image("replace", "other.png"), "x");
  ASSERT_TRUE(call("history_update_image", R"({"feature":"replace","request":{"id":"a1","mimeType":"image/png",)"
                                           R"("imageBase64":"","thumbBase64":"t"}})")
                  .ok);
  EXPECT_TRUE(fs::exists(image("replace", "a1.png")));
  EXPECT_EQ(fs::file_size(image("replace", "a1.png")), 0u) << "an empty image is written as an empty file";
  EXPECT_TRUE(fs::exists(image("replace", "other.png")));
}

TEST_F(HistoryEdits, UpdateFailures) {
  put("replace", {stored("a1", 5, "a1.png")});
  // Compared at the end, so that none of the failing calls may have rewritten the index.
  const std::string index_before = read_file(feature("replace") / "history.json");
  // The id a1 exists only in `replace`; the look-up is confined to the feature given.
  EXPECT_EQ(call("history_update_image", R"({"feature":"other","request":{"id":"a1","mimeType":"image/png",)"
                                         R"("imageBase64":"aGk=","thumbBase64":"t"}})")
                .error,
            "未找到该历史记录");
  EXPECT_TRUE(fs::is_directory(feature("other") / "images")) << "created before the look-up";
  // A single character is not valid base64. Decoding has to fail before the image is opened for
  // writing, or the old content would be lost.
  EXPECT_TRUE(call("history_update_image", R"({"feature":"replace","request":{"id":"a1","mimeType":"image/png",)"
                                           R"("imageBase64":"a","thumbBase64":"t"}})")
                  .error.starts_with("base64 解码失败: "));
  EXPECT_EQ(read_file(image("replace", "a1.png")), "img-a1");
  // An array is accepted in place of an object, with values in field order, but it must hold all
  // four; `thumbBase64` is missing here.
  EXPECT_EQ(call("history_update_image", R"({"feature":"replace","request":["a1","image/png","aGk="]})").error,
            "invalid args `request` for command `history_update_image`: invalid length 3, expected struct "
            "UpdateHistoryImageRequest with 4 elements");
  EXPECT_EQ(read_file(feature("replace") / "history.json"), index_before);
}

TEST_F(HistoryEdits, MoveCarriesTheRecordAndItsImage) {
  put("replace", {stored("a1", 5, "a1.png"), stored("b2", 4, "b2.png")});
  put("portrait", {stored("p9", 9, "p9.png", "portrait"), stored("p1", 1, "p1.png", "portrait")});
  const Answer a = call("history_move", R"({"request":{"id":"a1","from":"replace","to":"portrait"}})");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(ids("replace"), (Ids{"b2"}));
  // The destination is ordered newest first, so the moved record with time 5 goes between p9 with
  // 9 and p1 with 1.
  EXPECT_EQ(ids("portrait"), (Ids{"p9", "a1", "p1"}));
  // The record's own field must follow the folder, or it would still name the one it left.
  EXPECT_EQ(store::read_history_index(feature("portrait"))[1].feature, "portrait");
  EXPECT_EQ(read_file(image("portrait", "a1.png")), "img-a1");
  EXPECT_FALSE(fs::exists(image("replace", "a1.png")));
}

TEST_F(HistoryEdits, MoveBetweenNamesThatCleanAlikeChangesNothing) {
  // "a b" cleans to a_b, so both names lead to this folder while the record keeps the uncleaned
  // spelling.
  put("a_b", {stored("a1", 5, "a1.png", "a b")});
  const auto before = snapshot(root);
  // The first two calls have the same source and destination folder. Treating them as a real move
  // could drop the record or its image. The third names an unknown id, which is answered with
  // null, not an error.
  for (const char* args :
       {R"({"request":{"id":"a1","from":"a b","to":"a_b"}})", R"({"request":{"id":"a1","from":"a_b","to":"a_b"}})",
        R"({"request":{"id":"zz","from":"a_b","to":"elsewhere"}})"}) {
    EXPECT_EQ(call("history_move", args).json, "null") << args;
  }
  EXPECT_EQ(snapshot(root), before);
  // Not even the spelling of the record's feature is rewritten.
  EXPECT_EQ(store::read_history_index(feature("a_b"))[0].feature, "a b");
}

TEST_F(HistoryEdits, MoveOntoAnExistingImageKeepsTheDestinationFile) {
  put("replace", {stored("a1", 5, "a1.png")});
  put("dest", {stored("a1", 1, "a1.png", "dest"), stored("d7", 7, "d7.png", "dest")});
  // `put` gave both copies the same content, "img-a1"; this text tells the destination's file
  // apart from the source's.
  write_file(image("dest", "a1.png"), "destination copy");
  ASSERT_TRUE(call("history_move", R"({"request":{"id":"a1","from":"replace","to":"dest"}})").ok);
  EXPECT_FALSE(fs::exists(image("replace", "a1.png")));
  EXPECT_EQ(read_file(image("dest", "a1.png")), "destination copy");
  const auto entries = store::read_history_index(feature("dest"));
  // The destination had two records and still has two: the incoming a1 with time 5 took the place
  // of the one with time 1 and sorts after d7 with 7.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, "d7");
  EXPECT_EQ(entries[1].id, "a1");
  EXPECT_EQ(entries[1].ts_ms, 5u) << "the moved record replaced the older one";
}

TEST_F(HistoryEdits, MoveWithoutAnImageMovesTheRecordOnly) {
  put("replace", {stored("a1", 5, "a1.png")});
  fs::remove(image("replace", "a1.png"));
  EXPECT_EQ(call("history_move", R"({"request":{"id":"a1","from":"replace","to":"dest"}})").json, "null");
  EXPECT_EQ(ids("dest"), (Ids{"a1"}));
  EXPECT_TRUE(ids("replace").empty());
  // The folder has to exist for this check, so the move creates `images` even with no file to put
  // there.
  EXPECT_TRUE(fs::is_empty(feature("dest") / "images"));
}

// An index in the exact form of the writer is changed by keeping the bytes of the
// entries left alone; an index in any other layout is read entry by entry. Each
// change must give the same file from both, byte for byte.
TEST_F(HistoryEdits, EveryChangeGivesTheSameIndexWhateverLayoutItRead) {
  // Chosen to be hard to carry over: b2 occurs twice with different file names, and optional
  // fields are set on some entries only.
  auto entries = [] {
    std::vector<HistoryEntry> list{stored("c3", 30, "c3.png"), stored("b2", 20, "b2.png"),
                                   stored("b2", 20, "b2-old.png"), stored("a1", 10, "a1.png")};
    list[0].prompt = "中文 \"引号\" \\ \t";
    // The integer is too large for 64 bits, and 1e3 and -0 have other spellings of the same value.
    // Equal bytes are possible only if numbers keep the text they were written with.
    list[0].usage = core::json::parse(R"({"n":12345678901234567890123,"z":[1e3,{"a":-0}]})").value();
    list[1].input_thumbs = std::vector<store::InputThumb>{{"参考", "dA=="}, {"l", ""}};
    list[3].seed = 7;
    return list;
  }();
  const std::string pretty = store::history_index_text(entries);
  // The same entries written otherwise: compact, and with the keys of the first
  // entry's usage out of order and a text spelled with escapes.
  std::string other = core::write_json(entries);
  // Asserts that the text was found; otherwise a change in the writer would leave `other`
  // unaltered and the comparison would lose its point without notice.
  auto replace_once = [&other](std::string_view from, std::string_view to) {
    const std::size_t at = other.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    other.replace(at, from.size(), to);
  };
  // After the change both files must agree, so the keys of `usage` have to be brought into one
  // order when this layout is read.
  replace_once(R"({"n":12345678901234567890123,"z":[1e3,{"a":-0}]})",
               R"({"z":[1e3,{"a":-0}],"n":12345678901234567890123})");
  // The escapes spell a1, so ids must be compared after decoding: a search for the raw text "a1"
  // would miss this record.
  replace_once(R"("id":"a1")", R"("id":"\u0061\u0031")");
  ASSERT_EQ(store::read_history_index_checked(feature("replace")).items.size(), 0u);

  struct Case {
    const char* name;
    const char* command;
    std::string args;
  };
  // The changes reach the start, middle and end of the list, where kept bytes and separators have
  // to be joined differently. Moving in p5 with time 25 puts it between c3 with 30 and b2 with 20.
  const Case cases[] = {
      {"save of a new id", "history_save",
       R"({"request":{"id":"n9","prompt":"p","model":"m","mimeType":"image/png","imageBase64":"aGk=","refCount":0,)"
       R"("thumbBase64":"t","usage":{"b":1,"a":2}}})"},
      {"save of an id twice in the index", "history_save",
       R"({"request":{"id":"b2","prompt":"again","model":"m","mimeType":"image/jpeg","imageBase64":"aGk=",)"
       R"("refCount":1,"thumbBase64":"t"}})"},
      {"save of the last id", "history_save",
       R"({"request":{"id":"a1","prompt":"again","model":"m","mimeType":"image/png","imageBase64":"aGk=",)"
       R"("refCount":1,"thumbBase64":"t"}})"},
      {"delete of the middle", "history_delete", R"({"feature":"replace","request":{"id":"b2","fileName":"b2.png"}})"},
      {"delete of the first", "history_delete", R"({"feature":"replace","request":{"id":"c3","fileName":"c3.png"}})"},
      {"delete of an unknown id", "history_delete",
       R"({"feature":"replace","request":{"id":"zz","fileName":"zz.png"}})"},
      {"update", "history_update_image",
       R"({"feature":"replace","request":{"id":"b2","mimeType":"image/jpeg","imageBase64":"aGk=","thumbBase64":"n"}})"},
      {"move out", "history_move", R"({"request":{"id":"c3","from":"replace","to":"portrait"}})"},
      {"move in", "history_move", R"({"request":{"id":"p5","from":"portrait","to":"replace"}})"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::map<fs::path, std::string>> results;
    for (const auto& [layout, text] : {std::pair{"index form", pretty}, std::pair{"other layout", other}}) {
      // Both layouts start from an empty root, so nothing left by the previous run can enter the
      // snapshot.
      fs::remove_all(root);
      // Written as raw text, since `put` would turn either layout into the index form.
      write_file(feature("replace") / "history.json", text);
      for (const auto& e : entries) write_file(image("replace", e.file_name), "img-" + e.id);
      put("portrait", {stored("p5", 25, "p5.png", "portrait")});
      const Answer a = call(c.command, c.args);
      ASSERT_TRUE(a.ok) << c.name << ", " << layout << ": " << a.error;
      results[layout] = snapshot(root);
      // A new entry's time is the time of its save.
      for (auto& [path, content] : results[layout]) {
        // Only times of 13 digits are masked, which is what the current time in milliseconds has.
        // The prepared times, such as 10 and 25, are too short to match and stay in the
        // comparison.
        content = std::regex_replace(content, std::regex(R"("tsMs": \d{13})"), R"("tsMs": now)");
      }
    }
    EXPECT_EQ(results["index form"], results["other layout"]) << c.name;
    // And what was written is the index form itself.
    const std::string index = read_file(feature("replace") / "history.json");
    // Equal results could still both be wrong in form. Reading the index back and writing it again
    // must give the same bytes, so the next change can take the path that keeps them.
    const auto written = core::read_json_text<std::vector<HistoryEntry>>(index);
    ASSERT_TRUE(written.has_value()) << c.name;
    EXPECT_EQ(index, store::history_index_text(*written)) << c.name;
  }
}

}  // namespace
}  // namespace store_test
