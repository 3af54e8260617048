/*
 * Drives the export_images and start_image_drag commands through a test harness, whose dialogs
 * take queued answers and whose desktop records the drags asked of it, then checks the reply, the
 * folder contents and the recorded requests. Each fixture owns a fresh harness and temporary
 * folder, so a test sees just the files it caused. A dialog's answer has to be queued before the
 * call that opens it. The hash tests between them pin the keys that name the drag cache folders,
 * since the cache tests build their expected paths from the same function. The last test takes one
 * name of the greatest length through saving, exporting and dragging.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/base64.h"
#include "core/image_types.h"
#include "files/commands.h"
#include "files/siphash.h"
#include "support/command_harness.h"

namespace {

namespace fs = std::filesystem;
using test_support::json_text;
using test_support::TempDir;

struct Item {
  std::string file_name;
  std::string mime;
  std::string bytes;
};

// Builds the items argument as JSON text. The file name is escaped by json_text, but the type is
// pasted in as it stands, so a test must pass one that needs no escaping.
std::string items_json(const std::vector<Item>& items) {
  std::string out = "[";
  for (const auto& i : items) {
    // A length above 1 means an item already follows the opening bracket, so no comma comes before
    // the first one and an empty list gives [].
    if (out.size() > 1) out += ",";
    out += fmt::format(R"({{"fileName":{},"mimeType":"{}","imageBase64":"{}"}})", json_text(i.file_name), i.mime,
                       test_support::base64(i.bytes));
  }
  return out + "]";
}

struct ExportImages : ::testing::Test {
  test_support::Harness h;
  TempDir dir;
  // Queues dir as the chosen folder before the call. Tests that need a cancelled dialog, another
  // folder or malformed arguments go to h.call directly.
  command::Reply run(std::string_view folder_name, const std::vector<Item>& items) {
    h.dialogs.answer(dir.path());
    return h.call(files::kCommands, "export_images",
                  fmt::format(R"({{"folderName":{},"items":{}}})", json_text(folder_name), items_json(items)));
  }
};

TEST_F(ExportImages, NamesAndSummaries) {
  struct Case {
    const char* what;
    const char* folder_name;
    std::vector<Item> items;
    const char* folder;
    std::vector<std::string> files;
  };
  // The files column is in sorted order, not item order: "shot 1" is exported first but listed
  // after anim.png. Separators become underscores, so "../../escape" turns into ".._.._escape" and
  // gains ".png", while a name of dots only falls back to "image".
  const Case cases[] = {
      {"slash in the folder name", "a/b", {{"one", "image/png", "1"}}, "a_b", {"one.png"}},
      {"folder name of dots only", "...", {{"one", "image/png", "1"}}, "image", {"one.png"}},
      {"extension from the type, gif as png",
       "t",
       {{"shot 1", "image/jpeg", "1"}, {"anim", "image/gif", "2"}, {"w", "image/webp", "3"}},
       "t",
       {"anim.png", "shot 1.jpg", "w.webp"}},
      {"hostile file names stay inside",
       "h",
       {{"../../escape", "image/png", "1"},
        {"..", "image/png", "2"},
        {"/etc/x", "image/png", "3"},
        {"C:\\y", "image/png", "4"}},
       "h",
       {".._.._escape.png", "C__y.png", "_etc_x.png", "image.png"}},
  };
  for (const auto& c : cases) {
    // A new folder for each case lets the checks below compare whole listings, with nothing left
    // from the case before.
    TempDir fresh;
    h.dialogs.answer(fresh.path());
    auto r = h.call(files::kCommands, "export_images",
                    fmt::format(R"({{"folderName":{},"items":{}}})", json_text(c.folder_name), items_json(c.items)));
    EXPECT_EQ(r.body, json_text(fmt::format("{}（{} 张）", (fresh / c.folder).string(), c.items.size()))) << c.what;
    // One entry in the chosen folder shows that "a/b" made a single folder a_b and that no file
    // landed beside it.
    EXPECT_EQ(test_support::names_in(fresh.path()), std::vector<std::string>{c.folder}) << c.what;
    EXPECT_EQ(test_support::names_in(fresh / c.folder), c.files) << c.what;
  }
}

TEST_F(ExportImages, SameNameTwiceAndFolderReuse) {
  // Two items with one name end in one file holding the later bytes, yet the summary counts 2, the
  // items handled and not the files left.
  auto first = run("set", {{"a", "image/png", "first"}, {"a", "image/png", "second"}});
  EXPECT_EQ(first.body, json_text(fmt::format("{}（2 张）", (dir / "set").string())));
  EXPECT_EQ(test_support::read_file(dir / "set" / "a.png"), "second");
  // A file the export did not make stands in for the user's own; it has to survive the second
  // export, which may replace a.png but not empty the folder.
  test_support::write_file(dir / "set" / "keep.txt", "mine");
  auto again = run("set", {{"a", "image/png", "third"}});
  EXPECT_EQ(again.body, json_text(fmt::format("{}（1 张）", (dir / "set").string())));
  EXPECT_EQ(test_support::read_file(dir / "set" / "a.png"), "third");
  EXPECT_EQ(test_support::read_file(dir / "set" / "keep.txt"), "mine");
  EXPECT_EQ(std::get<platform::FolderDialog>(h.dialogs.requests().back()).title, "选择导出到哪个文件夹");
}

TEST_F(ExportImages, Failures) {
  // An empty list is answered before a folder is asked for, which the empty request list confirms.
  EXPECT_EQ(h.call(files::kCommands, "export_images", R"({"folderName":"x","items":[]})").body,
            json_text("没有要导出的图片"));
  EXPECT_TRUE(h.dialogs.requests().empty());

  h.dialogs.cancel_next();
  EXPECT_EQ(h.call(files::kCommands, "export_images",
                   fmt::format(R"({{"folderName":"x","items":{}}})", items_json({{"a", "image/png", "1"}})))
                .body,
            "null");
  // The export folder is not created until a folder has been chosen, so a cancelled dialog leaves
  // nothing behind.
  EXPECT_TRUE(test_support::names_in(dir.path()).empty());

  // The first bad item stops the export; what was written stays.
  h.dialogs.answer(dir.path());
  // substr cuts the brackets off the one-item list, so that a good item can stand before a
  // handwritten one whose data does not decode.
  auto r = h.call(
      files::kCommands, "export_images",
      fmt::format(R"({{"folderName":"x","items":[{},{{"fileName":"b","mimeType":"image/png","imageBase64":"@@@@"}}]}})",
                  items_json({{"a", "image/png", "1"}}).substr(1, items_json({{"a", "image/png", "1"}}).size() - 2)));
  // The expected text is taken from the decoder itself, so this checks that its error is passed on
  // unchanged, whatever the wording.
  EXPECT_EQ(r.body, json_text(core::decode_base64_or_error("@@@@").error()));
  EXPECT_EQ(test_support::names_in(dir / "x"), std::vector<std::string>{"a.png"});

  // The export folder's place is taken by a file.
  test_support::write_file(dir / "taken", "");
  r = run("taken", {{"a", "image/png", "1"}});
  EXPECT_EQ(r.body, json_text("创建导出文件夹失败: Not a directory (os error 20)"));

  // An item that lacks a member makes the call unreadable before the dialog.
  const auto before = h.dialogs.requests().size();
  // The item has no imageBase64. The number of requests is compared with the one noted before,
  // because earlier steps of this test have already opened dialogs.
  r = h.call(files::kCommands, "export_images",
             R"({"folderName":"x","items":[{"fileName":"a","mimeType":"image/png"}]})");
  EXPECT_EQ(r.kind, command::Reply::Kind::error);
  EXPECT_EQ(h.dialogs.requests().size(), before);
}

TEST(SipHash, ReferenceVectorsOfSipHash24) {
  // Key 00..0f; messages 00, 01, ... of length 0 and 15 (from the algorithm's paper).
  std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  // The last two arguments are the rounds per block and the closing rounds: 2 and 4 for the
  // reference vectors, 1 and 3 in the pieces test below. The key halves are read little-endian, so
  // bytes 00 to 07 become 0x0706050403020100.
  files::SipHash empty(k0, k1, 2, 4);
  EXPECT_EQ(empty.finish(), 0x726fdb47dd0e0e31ULL);
  files::SipHash fifteen(k0, k1, 2, 4);
  std::string msg;
  // Fifteen bytes make one full block of 8 and a tail of 7, the longest tail that still shares the
  // final block with the length byte.
  for (int i = 0; i < 15; ++i) msg.push_back(static_cast<char>(i));
  fifteen.update(msg);
  EXPECT_EQ(fifteen.finish(), 0xa129ca6149be45e5ULL);
}

TEST(SipHash, DragCacheKeys) {
  // Cross-checked with CPython's SipHash-1-3 (PYTHONHASHSEED=0 zeroes its key):
  // hash(len(d).to_bytes(8, 'little') + d).
  std::string kib;
  // Four rounds of 256 give 1024 bytes with each byte value in them, zero and those above 0x7f
  // included, so a sign or terminator mistake would change the key.
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 256; ++i) kib.push_back(static_cast<char>(i));
  // The length goes in front of the data: "a" is hashed as 01, seven zero bytes, then 61. A
  // changed key would make files already cached unreachable under their old folder.
  const std::pair<std::string, const char*> cases[] = {
      {"", "bd60acb658c79e45"},
      {"a", "beb9a6bbf61b58b4"},
      {"hello world", "846d8f5b292efb98"},
      {kib, "20f477026c51eba7"},
  };
  for (const auto& [bytes, key] : cases) EXPECT_EQ(files::drag_cache_key(bytes), key) << bytes.size();
}

TEST(SipHash, PiecesGiveTheSameHash) {
  std::string msg(1000, '\0');
  for (std::size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<char>(i * 7 + 3);
  files::SipHash whole(0, 0, 1, 3);
  whole.update(msg);
  // The cuts lie at the start, on both sides of the 8-byte block border, in the middle and near
  // the end. With cut 7 the 3-byte middle piece covers bytes 7 to 9 and so crosses a border.
  for (std::size_t cut : {0u, 1u, 7u, 8u, 9u, 500u, 999u}) {
    files::SipHash pieces(0, 0, 1, 3);
    pieces.update(std::string_view(msg).substr(0, cut));
    pieces.update(std::string_view(msg).substr(cut, 3));
    // At cut 999 the middle piece is one byte long and cut + 3 is 1002; without the min, substr
    // would throw for a start beyond the 1000 bytes.
    pieces.update(std::string_view(msg).substr(std::min(msg.size(), cut + 3)));
    // whole is finished again for every cut, so finish has to give the same value each time it is
    // called.
    EXPECT_EQ(pieces.finish(), whole.finish()) << cut;
  }
}

struct StartImageDrag : ::testing::Test {
  test_support::Harness h;
  TempDir config;
  StartImageDrag() { h.services.config_dir = config.path(); }
  // The label "main" names the calling window; it comes back as the part before the colon in the
  // recorded desktop call.
  command::Reply drag(std::string_view args) { return h.call(files::kCommands, "start_image_drag", args, "main"); }
  std::string b64(std::string_view bytes) { return test_support::base64(bytes); }
};

TEST_F(StartImageDrag, CacheLayout) {
  // The folder is named by the bytes alone and the file by the cleaned name: in "a:b?.png." the
  // colon and question mark become underscores and the last dot goes.
  const auto hash_dir = config / "drag-cache" / files::drag_cache_key("pixels");
  EXPECT_EQ(drag(fmt::format(R"({{"fileName":"a:b?.png.","base64":"{}"}})", b64("pixels"))).body, "null");
  const auto file = hash_dir / "a_b_.png";
  EXPECT_EQ(test_support::read_file(file), "pixels");
  ASSERT_EQ(h.desktop.calls().size(), 1u);
  EXPECT_EQ(h.desktop.calls()[0].what, "start_file_drag");
  EXPECT_EQ(h.desktop.calls()[0].argument, "main:" + file.string());

  // The same bytes and name again: the file is not written a second time.
  test_support::write_file(file, "changed by someone");
  EXPECT_EQ(drag(fmt::format(R"({{"fileName":"a:b?.png.","base64":"{}"}})", b64("pixels"))).body, "null");
  EXPECT_EQ(test_support::read_file(file), "changed by someone");

  // The same bytes under another name share the hash folder.
  EXPECT_EQ(drag(fmt::format(R"({{"fileName":" . . ","base64":"{}","path":"   "}})", b64("pixels"))).body, "null");
  EXPECT_EQ(test_support::names_in(hash_dir), (std::vector<std::string>{". ", "a_b_.png"}));
  EXPECT_EQ(drag(fmt::format(R"({{"fileName":"...","base64":"{}"}})", b64("pixels"))).body, "null");
  EXPECT_EQ(test_support::names_in(hash_dir), (std::vector<std::string>{". ", "a_b_.png", "image"}));
  EXPECT_EQ(test_support::names_in(config / "drag-cache").size(), 1u);
}

TEST_F(StartImageDrag, HostileNamesStayInTheCache) {
  for (const char* name : {"../../../outside.png", "..", "/abs/path.png", "a\\..\\b", "\n"}) {
    // The name also serves as the content, so each case gets a hash folder of its own.
    EXPECT_EQ(drag(fmt::format(R"({{"fileName":{},"base64":"{}"}})", json_text(name), b64(name))).body, "null") << name;
    const auto hash_dir = config / "drag-cache" / files::drag_cache_key(name);
    // "../../../outside.png" would climb above config itself, where the listing after the loop
    // does not look; a file that escaped would show here as an empty or absent hash folder.
    ASSERT_EQ(test_support::names_in(hash_dir).size(), 1u) << name;
  }
  EXPECT_EQ(test_support::names_in(config.path()), std::vector<std::string>{"drag-cache"});
}

TEST_F(StartImageDrag, GivenPathAndFailures) {
  const auto own = config / "own.png";
  test_support::write_file(own, "x");
  // A given path goes to the desktop as it is: the file name is ignored and no image data is
  // needed.
  EXPECT_EQ(drag(fmt::format(R"({{"fileName":"ignored","path":{}}})", json_text(own.string()))).body, "null");
  EXPECT_EQ(h.desktop.calls().back().argument, "main:" + own.string());

  // The spaces around the name stay in the message, so the path is looked up untrimmed; only a
  // wholly blank one, as below, counts as absent.
  const auto missing = (config / " missing.png ").string();
  EXPECT_EQ(drag(fmt::format(R"({{"fileName":"x","path":{}}})", json_text(missing))).body,
            json_text("文件不存在：" + missing));
  EXPECT_EQ(drag(R"({"fileName":"x","path":" \t "})").body, json_text("缺少图片数据（既没有路径也没有 base64）"));
  EXPECT_EQ(drag(R"({"fileName":"x","base64":null})").body, json_text("缺少图片数据（既没有路径也没有 base64）"));
  EXPECT_EQ(drag(R"({"fileName":"x","base64":"@@@@"})").body, json_text(core::decode_base64_or_error("@@@@").error()));

  // The cache folder's place is taken by a file.
  test_support::write_file(config / "drag-cache", "");
  auto r = drag(fmt::format(R"({{"fileName":"x","base64":"{}"}})", b64("y")));
  EXPECT_EQ(r.body, json_text("创建拖放缓存目录失败: Not a directory (os error 20)"));

  // Without a per-user folder (no home folder at all) nothing is cached anywhere else.
  h.services.config_dir.clear();
  EXPECT_EQ(drag(fmt::format(R"({{"fileName":"x","base64":"{}"}})", b64("y"))).body,
            json_text("拿不到应用数据目录: 未配置每用户数据目录"));
}

TEST_F(StartImageDrag, DragFailureIsLoggedNotAnswered) {
  h.desktop.fail_with = "no pointer grab";
  // Capturing has to start before the call, as the failure shows only on stderr while the page
  // still gets null.
  testing::internal::CaptureStderr();
  auto r = drag(fmt::format(R"({{"fileName":"x.png","base64":"{}"}})", b64("z")));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.body, "null");
  EXPECT_EQ(log, "[start_image_drag] 原生拖放失败: no pointer grab\n");
}

// File names of 255 bytes, the longest a folder entry may have, are written like any other.
TEST(FilesNearTheNameLimit, SaveExportAndDragWriteThem) {
  std::string stem;
  while (stem.size() + 3 <= 251) stem += "图";
  // The character takes 3 bytes in UTF-8, so the loop stops at 83 of them, 249 bytes; two x fill
  // the stem to 251, and ".png" makes 255.
  stem.append(251 - stem.size(), 'x');
  const std::string name = stem + ".png";
  ASSERT_EQ(name.size(), 255u);
  const std::string bytes = "\x89PNG data";

  test_support::Harness h;
  TempDir dir;
  // The dialog's answer decides the saved name, not suggestedName. A temporary file named by
  // lengthening this name would pass the limit and could not be created.
  h.dialogs.answer(dir / name);
  auto r = h.call(
      files::kCommands, "save_image",
      fmt::format(R"({{"mimeType":"image/png","imageBase64":"{}","suggestedName":"x"}})", test_support::base64(bytes)));
  EXPECT_EQ(r.body, json_text((dir / name).string()));
  EXPECT_EQ(test_support::read_file(dir / name), bytes);

  h.dialogs.answer(dir.path());
  // Export adds the extension itself, so it is given the 251-byte stem, while the drag below gets
  // the full name.
  r = h.call(files::kCommands, "export_images",
             fmt::format(R"({{"folderName":"set","items":{}}})", items_json({{stem, "image/png", bytes}})));
  EXPECT_EQ(r.body, json_text(fmt::format("{}（1 张）", (dir / "set").string())));
  EXPECT_EQ(test_support::read_file(dir / "set" / name), bytes);

  // This folder does not exist yet, so the drag has to create it along with the cache folders
  // inside.
  h.services.config_dir = dir / "config";
  r = h.call(files::kCommands, "start_image_drag",
             fmt::format(R"({{"fileName":{},"base64":"{}"}})", json_text(name), test_support::base64(bytes)));
  EXPECT_EQ(r.body, "null");
  EXPECT_EQ(test_support::read_file(files::drag_cache_file(h.services.config_dir, bytes, name)), bytes);
}

}  // namespace
