/*
 * Runs the `history_batch_download` command against image files prepared in feature folders and
 * compares its JSON or error answer with what lands in the target folder. The dialog's reply is
 * set through `dialogs` before the call, because the command asks for the folder while it runs.
 * Recorded dialog requests then show whether, and with which title, the user was asked.
 */
#include "store_test_support.h"

namespace store_test {
namespace {

using BatchDownload = CommandFixture;

TEST_F(BatchDownload, CopiesTheNamedImagesAndCountsThem) {
  const fs::path out = tmp.path() / "chosen";
  write_file(image("replace", "a.png"), "a from replace");
  write_file(image("portrait", "a.png"), "a from portrait");
  write_file(image("replace", "b.png"), "b");
  write_file(out / "b.png", "the user's older file");
  dialogs.answer(out);
  // Three copies are made: a.png without a feature comes from `replace`, the portrait a.png
  // overwrites it, and the array `["b.png"]` is read by field position. missing.png and ../b.png
  // are passed over without an error.
  const Answer a = call("history_batch_download",
                        R"({"items":[{"fileName":"a.png"},{"fileName":"a.png","feature":"portrait"},)"
                        R"(["b.png"],{"fileName":"missing.png"},{"fileName":"../b.png","feature":"replace/images"}]})");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.json, core::json::write(core::json::Value::make_string(out.string() + "（3 张）")));
  EXPECT_EQ(read_file(out / "a.png"), "a from portrait") << "the later item replaces the earlier";
  EXPECT_EQ(read_file(out / "b.png"), "b");
  // The answer counts copies, not files: a.png was written twice, so 3 copies leave 2 files.
  EXPECT_EQ(snapshot(out).size(), 2u);
  const auto requests = dialogs.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(std::get<platform::FolderDialog>(requests[0]).title, "选择保存文件夹");
}

TEST_F(BatchDownload, AnEmptyListStillAsksForTheFolder) {
  dialogs.answer(tmp.path());
  EXPECT_EQ(call("history_batch_download", R"({"items":[]})").json,
            core::json::write(core::json::Value::make_string(tmp.path().string() + "（0 张）")));
  EXPECT_EQ(dialogs.requests().size(), 1u);
}

TEST_F(BatchDownload, CancelAndBadItems) {
  dialogs.cancel_next();
  EXPECT_EQ(call("history_batch_download", R"({"items":[{"fileName":"a.png"}]})").json, "null");
  EXPECT_EQ(call("history_batch_download", R"({"items":[{"feature":"replace"}]})").error,
            "invalid args `items` for command `history_batch_download`: missing field `fileName`");
  EXPECT_EQ(call("history_batch_download", R"({"items":{"fileName":"a.png"}})").error,
            "invalid args `items` for command `history_batch_download`: invalid type: map, expected a sequence");
  // The single request belongs to the cancelled call; the two malformed calls failed before
  // asking.
  EXPECT_EQ(dialogs.requests().size(), 1u) << "no dialog for unreadable items";
}

TEST_F(BatchDownload, AFolderTypedIntoTheDialogIsMadeOnlyWhenSomethingIsCopied) {
  write_file(image("replace", "a.png"), "a");
  // Two missing levels, so the first copy has to create the parent folder as well.
  const fs::path typed = tmp.path() / "新的" / "下载";
  dialogs.answer(typed);
  EXPECT_EQ(call("history_batch_download", R"({"items":[{"fileName":"missing.png"}]})").json,
            core::json::write(core::json::Value::make_string(typed.string() + "（0 张）")));
  EXPECT_FALSE(fs::exists(tmp.path() / "新的")) << "nothing copied, nothing made";
  dialogs.answer(typed);
  const Answer a = call("history_batch_download", R"({"items":[{"fileName":"a.png"}]})");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.json, core::json::write(core::json::Value::make_string(typed.string() + "（1 张）")));
  EXPECT_EQ(read_file(typed / "a.png"), "a");
}

TEST_F(BatchDownload, AFailedCopyEndsTheCommand) {
  write_file(image("replace", "a.png"), "a");
  // A regular file in the middle of the path makes creating the folder fail with ENOTDIR, which is
  // 20 on Linux.
  write_file(tmp.path() / "a-file", "not a folder");
  dialogs.answer(tmp.path() / "a-file" / "folder");
  EXPECT_EQ(call("history_batch_download", R"({"items":[{"fileName":"a.png"}]})").error,
            "复制失败: Not a directory (os error 20)");
}

}  // namespace
}  // namespace store_test
