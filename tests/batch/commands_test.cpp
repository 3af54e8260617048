/*
 * Drives the batch commands through their table with JSON text, as a page would call them. Each
 * test looks at the reply body and, where something outside is touched, at what the fake dialogs
 * and desktop recorded or at the files in a temporary tree. This covers argument decoding, error
 * texts and the passing on of results; the finer rules for file names and folders are tested on
 * the functions themselves.
 */
#include "batch/commands.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "batch/tree.h"
#include "support/command_harness.h"

namespace {

using namespace batch_test;

// GoogleTest builds a new fixture for each test, so scripted answers and recorded calls do not
// leak between tests. The two references point into harness and must stay declared after it.
class BatchTable : public ::testing::Test {
 protected:
  command::Reply call(std::string_view name, const std::string& args_json) {
    return harness.call(batch::kCommands, name, args_json);
  }
  // Turns a text into a JSON string with quotes. It serves both for paths placed in arguments and
  // for expected bodies, since errors and paths are returned as JSON strings.
  static std::string quoted(std::string_view text) { return test_support::json_text(text); }

  test_support::Harness harness;
  platform::FakeDialogs& dialogs = harness.dialogs;
  platform::FakeDesktop& desktop = harness.desktop;
};

TEST_F(BatchTable, PickFolder) {
  dialogs.answer("/home/用户/批量");
  EXPECT_EQ(call("batch_pick_folder", R"({"title":"选择批量文件夹"})").body, R"("/home/用户/批量")");
  dialogs.cancel_next();
  // A cancelled dialog is not an error: the reply is null.
  EXPECT_EQ(call("batch_pick_folder", R"({"title":"再选"})").body, "null");
  const auto requests = dialogs.requests();
  // The cancelled dialog is recorded as well, hence two requests.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(std::get<platform::FolderDialog>(requests[0]).title, "选择批量文件夹");
  EXPECT_EQ(call("batch_pick_folder", "{}").body, quoted("command batch_pick_folder missing required key title"));
}

TEST_F(BatchTable, OpenDir) {
  Tree tree{"folder/", "a.jpg"};
  const auto missing = call("batch_open_dir", fmt::format(R"({{"path":{}}})", quoted(tree.path("missing"))));
  EXPECT_EQ(missing.kind, command::Reply::Kind::error);
  // The missing path is caught before the desktop is asked, with a text that tells the user what
  // to do.
  EXPECT_EQ(missing.body, quoted("这个文件夹还不存在（先跑一批，或者点「更换」选一个已有的文件夹）"));
  EXPECT_TRUE(desktop.calls().empty()) << "nothing started for a missing path";

  EXPECT_EQ(call("batch_open_dir", fmt::format(R"({{"path":{}}})", quoted(tree.path("folder")))).body, "null");
  // A file passes the existence test but is shown in its folder, never opened.
  EXPECT_EQ(call("batch_open_dir", fmt::format(R"({{"path":{}}})", quoted(tree.path("a.jpg")))).body, "null");
  const auto calls = desktop.calls();
  ASSERT_EQ(calls.size(), 2u);
  // The calls are recorded in order: the folder is opened itself, while the file is passed on as
  // an item to reveal.
  EXPECT_EQ(calls[0].what, "open_folder");
  EXPECT_EQ(calls[0].argument, tree.path("folder"));
  EXPECT_EQ(calls[1].what, "reveal_item");
  EXPECT_EQ(calls[1].argument, tree.path("a.jpg"));

  desktop.fail_with = "no file manager";
  // The folder exists, so this failure comes from the desktop, and its reason is appended to the
  // command's own text.
  EXPECT_EQ(call("batch_open_dir", fmt::format(R"({{"path":{}}})", quoted(tree.path("folder")))).body,
            quoted("打开文件夹失败: no file manager"));
}

TEST_F(BatchTable, ScanAndTemplateThroughTheTable) {
  Tree tree;
  const auto made =
      call("batch_create_template", fmt::format(R"({{"root":{},"mode":null}})", quoted(tree.root_text())));
  EXPECT_EQ(made.body, quoted(tree.path("QuillaroStudio-批量试穿示例")));
  // Puts a photo into the example item of the template, so that the scan has an item to list.
  tree.add({"QuillaroStudio-批量试穿示例/物品A-示例/物品照片/1.jpg"});
  // made.body is already a quoted JSON string and goes into the arguments as it is; quoting it
  // again would change the path.
  const auto scanned = call("batch_scan", fmt::format(R"({{"root":{}}})", made.body));
  EXPECT_EQ(scanned.kind, command::Reply::Kind::json) << scanned.body;
  EXPECT_NE(scanned.body.find(R"("skus":[{"name":"物品A-示例")"), std::string::npos) << scanned.body;
  // The wrong type of mode is reported before the root is scanned.
  EXPECT_EQ(call("batch_scan", R"({"root":"/","mode":3})").body,
            quoted("invalid args `mode` for command `batch_scan`: invalid type: integer `3`, expected a string"));
}

TEST_F(BatchTable, MaterializeArguments) {
  Tree tree;
  const std::string root = quoted(tree.root_text());
  struct Case {
    std::string args;
    std::string error;
  };
  // The rows go deeper step by step: a missing argument, a missing field in a group, one in a
  // file, and null for a list. The last row decodes without error and is refused by the batch
  // itself, since it has no groups.
  const Case cases[] = {
      {fmt::format(R"({{"root":{},"folder":"b","groups":[]}})", root),
       "command batch_materialize missing required key shared"},
      {fmt::format(R"({{"root":{},"folder":"b","groups":[{{"name":"A","product":[]}}],"shared":[]}})", root),
       "invalid args `groups` for command `batch_materialize`: missing field `second`"},
      {fmt::format(
           R"({{"root":{},"folder":"b","groups":[{{"name":"A","product":[{{"fileName":"a"}}],"second":[]}}],"shared":[]}})",
           root),
       "invalid args `groups` for command `batch_materialize`: missing field `mimeType`"},
      {fmt::format(R"({{"root":{},"folder":"b","groups":[],"shared":null}})", root),
       "invalid args `shared` for command `batch_materialize`: invalid type: null, expected a sequence"},
      {fmt::format(R"({{"root":{},"folder":"b","groups":[],"shared":[]}})", root), "还没有要处理的物品图"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("batch_materialize", c.args).body, quoted(c.error)) << c.args;

  // The unknown member "extra" is ignored. The shared file "v" has no extension and gets one from
  // its MIME type, while the mode decides the name of the shared folder.
  const auto made = call(
      "batch_materialize",
      fmt::format(R"({{"root":{},"folder":"第一批","mode":"design4view","groups":[{{"name":"A","product":[)"
                  R"({{"fileName":"1.jpg","mimeType":"image/jpeg","imageBase64":"AAAA","extra":1}}],"second":[]}}],)"
                  R"("shared":[{{"fileName":"v","mimeType":"image/png","imageBase64":"AAAA"}}]}})",
                  root));
  EXPECT_EQ(made.body, quoted(tree.path("第一批")));
  EXPECT_TRUE(fs::exists(tree.root() / "第一批" / "_全部物品的共用参考视角" / "v.png"));

  const auto saved =
      call("batch_save_output",
           fmt::format(R"({{"dir":{},"fileName":"A-1.png","mimeType":"image/webp","imageBase64":"AAAA"}})",
                       quoted(tree.path("输出"))));
  // The type wins over the name given: A-1.png sent as image/webp is saved as A-1.webp.
  EXPECT_EQ(saved.body, quoted(tree.path("输出/A-1.webp")));
}

}  // namespace
