#include <unistd.h>

#include "store_test_support.h"

namespace store_test {
namespace {

using store::HistoryEntry;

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
  void put(std::string_view folder, const std::vector<HistoryEntry>& entries) {
    ASSERT_TRUE(store::write_history_index(feature(folder), entries));
    for (const auto& e : entries) write_file(image(folder, e.file_name), "img-" + e.id);
  }
  std::vector<std::string> ids(std::string_view folder) {
    std::vector<std::string> out;
    for (const auto& e : store::read_history_index(feature(folder))) out.push_back(e.id);
    return out;
  }
};

using Ids = std::vector<std::string>;

TEST_F(HistoryEdits, DeleteRemovesTheRecordItsImageAndUnnamedImages) {
  put("replace", {stored("a1", 3, "a1.jpg"), stored("b2", 2, "b2.png"), stored("c3", 1, "c3.png")});
  write_file(image("replace", "a1.png"), "older save of a1");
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
  fs::remove(image("replace", "a1.png"));
  write_file(image("replace", "stray.png"), "x");
  EXPECT_EQ(call("history_delete", R"({"feature":"replace","request":{"id":"zz","fileName":"zz.png"}})").json, "null");
  EXPECT_EQ(ids("replace"), (Ids{"a1"}));
  EXPECT_FALSE(fs::exists(image("replace", "stray.png"))) << "the clean-up runs for an unknown id too";
  EXPECT_EQ(call("history_delete", R"({"feature":"replace","request":{"id":"a1","fileName":"a1.png"}})").json, "null");
  EXPECT_EQ(read_file(feature("replace") / "history.json"), "[]");
}

TEST_F(HistoryEdits, DeleteAfterAnUnreadableIndexKeepsEveryImage) {
  put("replace", {stored("a1", 1, "a1.png"), stored("b2", 2, "b2.png")});
  write_file(feature("replace") / "history.json", "[{\"id\":");  // damaged by hand
  EXPECT_EQ(call("history_delete", R"({"feature":"replace","request":{"id":"a1","fileName":"a1.png"}})").json, "null");
  EXPECT_FALSE(fs::exists(image("replace", "a1.png")));
  EXPECT_TRUE(fs::exists(image("replace", "b2.png")));
  bool kept_aside = false;
  for (const auto& e : fs::directory_iterator(feature("replace"))) {
    kept_aside |= e.path().filename().string().starts_with("history.json.invalid-") &&
                  read_file(e.path()) == "[{\"id\":";
  }
  EXPECT_TRUE(kept_aside);
}

// Save a1 and a2, damage the index, save n1 (the damaged file is kept aside), delete
// n1: the images of a1 and a2 are named only by the file kept aside.
TEST_F(HistoryEdits, DeleteKeepsTheImagesOfAnIndexKeptAside) {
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
  write_file(index, read_file(index).substr(0, 40));
  save("n1");
  ASSERT_EQ(ids("replace"), (Ids{"n1"}));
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
  EXPECT_EQ(call("history_delete", R"({"feature":"replace","request":{"id":"zz","fileName":"zz.png"}})").json, "null");
  EXPECT_TRUE(fs::is_empty(feature("replace") / "images"));
}

TEST_F(HistoryEdits, DeleteReportsAnImageThatCannotBeRemovedAndStillDropsTheRecord) {
  put("replace", {stored("a1", 1, "a1.png"), stored("b2", 2, "b2.png")});
  fs::remove(image("replace", "a1.png"));
  fs::create_directories(image("replace", "a1.png"));  // "removed as a file" fails on a folder
  const Answer a = call("history_delete", R"({"feature":"replace","request":{"id":"a1","fileName":"a1.png"}})");
  EXPECT_EQ(a.error, fmt::format("记录已删除，但图片文件删除失败：{}（Is a directory (os error 21)）。若历史目录位于安装目录或 "
                                 "Program Files 等受保护位置，请到「设置-通用」改用可写目录",
                                 image("replace", "a1.png").string()));
  EXPECT_EQ(ids("replace"), (Ids{"b2"}));
}

TEST_F(HistoryEdits, DeleteInAWriteProtectedFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  put("replace", {stored("a1", 1, "a1.png")});
  fs::permissions(feature("replace") / "images", fs::perms::owner_read | fs::perms::owner_exec);
  const Answer a = call("history_delete", R"({"feature":"replace","request":{"id":"a1","fileName":"a1.png"}})");
  fs::permissions(feature("replace") / "images", fs::perms::owner_all);
  EXPECT_NE(a.error.find("（Permission denied (os error 13)）"), std::string::npos) << a.error;
  EXPECT_TRUE(ids("replace").empty());
}

TEST_F(HistoryEdits, UpdateWithAnotherExtensionSwapsTheFileAndKeepsThePlace) {
  put("replace", {stored("b2", 9, "b2.png"), stored("a1", 5, "a1.png")});
  const Answer a = call("history_update_image",
                        R"({"feature":"replace","request":{"id":"a1","mimeType":"image/jpeg","imageBase64":"aGk=",)"
                        R"("thumbBase64":"new-thumb"}})");
  ASSERT_TRUE(a.ok) << a.error;
  const auto entries = store::read_history_index(feature("replace"));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].id, "a1");
  EXPECT_EQ(entries[1].ts_ms, 5u);
  EXPECT_EQ(entries[1].file_name, "a1.jpg");
  EXPECT_EQ(entries[1].mime_type, "image/jpeg");
  EXPECT_EQ(entries[1].thumb_base64, "new-thumb");
  EXPECT_EQ(read_file(image("replace", "a1.jpg")), "hi");
  EXPECT_FALSE(fs::exists(image("replace", "a1.png")));
}

TEST_F(HistoryEdits, UpdateWithTheSameExtensionOverwritesInPlace) {
  put("replace", {stored("a1", 5, "a1.png")});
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
  const std::string index_before = read_file(feature("replace") / "history.json");
  EXPECT_EQ(call("history_update_image", R"({"feature":"other","request":{"id":"a1","mimeType":"image/png",)"
                                         R"("imageBase64":"aGk=","thumbBase64":"t"}})")
                .error,
            "未找到该历史记录");
  EXPECT_TRUE(fs::is_directory(feature("other") / "images")) << "created before the look-up";
  EXPECT_TRUE(call("history_update_image", R"({"feature":"replace","request":{"id":"a1","mimeType":"image/png",)"
                                           R"("imageBase64":"a","thumbBase64":"t"}})")
                  .error.starts_with("base64 解码失败: "));
  EXPECT_EQ(read_file(image("replace", "a1.png")), "img-a1");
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
  EXPECT_EQ(ids("portrait"), (Ids{"p9", "a1", "p1"}));
  EXPECT_EQ(store::read_history_index(feature("portrait"))[1].feature, "portrait");
  EXPECT_EQ(read_file(image("portrait", "a1.png")), "img-a1");
  EXPECT_FALSE(fs::exists(image("replace", "a1.png")));
}

TEST_F(HistoryEdits, MoveBetweenNamesThatCleanAlikeChangesNothing) {
  put("a_b", {stored("a1", 5, "a1.png", "a b")});
  const auto before = snapshot(root);
  for (const char* args : {R"({"request":{"id":"a1","from":"a b","to":"a_b"}})",
                           R"({"request":{"id":"a1","from":"a_b","to":"a_b"}})",
                           R"({"request":{"id":"zz","from":"a_b","to":"elsewhere"}})"}) {
    EXPECT_EQ(call("history_move", args).json, "null") << args;
  }
  EXPECT_EQ(snapshot(root), before);
  EXPECT_EQ(store::read_history_index(feature("a_b"))[0].feature, "a b");
}

TEST_F(HistoryEdits, MoveOntoAnExistingImageKeepsTheDestinationFile) {
  put("replace", {stored("a1", 5, "a1.png")});
  put("dest", {stored("a1", 1, "a1.png", "dest"), stored("d7", 7, "d7.png", "dest")});
  write_file(image("dest", "a1.png"), "destination copy");
  ASSERT_TRUE(call("history_move", R"({"request":{"id":"a1","from":"replace","to":"dest"}})").ok);
  EXPECT_FALSE(fs::exists(image("replace", "a1.png")));
  EXPECT_EQ(read_file(image("dest", "a1.png")), "destination copy");
  const auto entries = store::read_history_index(feature("dest"));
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
  EXPECT_TRUE(fs::is_empty(feature("dest") / "images"));
}

}  // namespace
}  // namespace store_test
