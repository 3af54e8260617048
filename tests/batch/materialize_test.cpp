/*
 * Tests how images sent as base64 become files: whole batches, single folders of images and saved
 * outputs. Batches are written into a temporary tree, listed, and in one test scanned again to
 * prove that writer and scanner agree on the folder names. The two ways of writing treat existing
 * files in opposite ways: write_batch_files picks a free name, batch_save_output replaces. Failure
 * tests also look at what stays on disk, because finished steps are not undone.
 */
#include "batch/materialize.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "batch/scan.h"
#include "batch/tree.h"
#include "core/base64.h"

namespace {

using namespace batch_test;
using batch::MaterializeFile;
using batch::MaterializeGroup;

// Takes plain bytes and encodes them. Tests that must tell files apart pass their own bytes
// instead of the default.
MaterializeFile image(std::string name, std::string mime, std::string bytes = "img") {
  return {std::move(name), std::move(mime), core::encode_base64(bytes)};
}

// Every file below `dir`, relative to it, sorted.
std::vector<std::string> files_below(const fs::path& dir) {
  std::vector<std::string> found;
  // A missing folder gives an empty list, since the directory iterator would throw.
  if (!fs::exists(dir)) return found;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // Folders are left out, so an empty folder does not show in the list. Tests that care about
    // those check the file system directly.
    if (e.is_regular_file()) found.push_back(fs::relative(e.path(), dir).string());
  }
  // Directory order is unspecified. Sorting compares UTF-8 bytes, which puts "_" first and 白
  // before 黑.
  std::sort(found.begin(), found.end());
  return found;
}

TEST(BatchMaterialize, WritesTheTreeOfEachModeAndItScansBack) {
  struct Case {
    std::optional<std::string> mode;
    std::vector<std::string> files;
    std::string shared_remark;
  };
  // Both rows use the same input; the mode changes only the folder names and the remark.
  // Extensions follow the MIME type: 模特.jpg sent as image/webp becomes 模特.webp, and the shared "s"
  // with the unlisted image/gif becomes s.png.
  const Case cases[] = {
      {std::nullopt,
       {"_全部物品的共用模特/s.png", "白色板鞋-B2/物品照片/b.jpg", "黑色跑鞋-A1/模特照片/模特.webp",
        "黑色跑鞋-A1/物品照片/1.jpg", "黑色跑鞋-A1/物品照片/2.png"},
       "共用模特 1 张，会给「没有单独指定」的物品使用"},
      {"design4view",
       {"_全部物品的共用参考视角/s.png", "白色板鞋-B2/主图/b.jpg", "黑色跑鞋-A1/主图/1.jpg", "黑色跑鞋-A1/主图/2.png",
        "黑色跑鞋-A1/参考视角/模特.webp"},
       "共用参考视角 1 张，会给「没有单独指定」的物品使用"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode.value_or("try-on"));
    Tree tree;
    const std::vector<MaterializeGroup> groups = {{"黑色跑鞋-A1",
                                                   {image("1.jpg", "image/jpeg", "one"), image("2.png", "image/png")},
                                                   {image("模特.jpg", "image/webp")}},
                                                  {"白色板鞋-B2", {image("b.jpg", "image/jpeg")}, {}}};
    auto made = batch::batch_materialize(tree.root_text(), "第一批", c.mode, groups, {image("s", "image/gif")});
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(*made, tree.path("第一批"));
    EXPECT_EQ(files_below(tree.root() / "第一批"), c.files);

    // What was written scans back as the same batch: every item with its own photos,
    // its own second images where it has them, the shared ones for the rest, no remark
    // but the shared count.
    auto scanned = batch::batch_scan(*made, c.mode);
    ASSERT_TRUE(scanned) << scanned.error();
    const fs::path b = tree.root() / "第一批";
    // Builds full paths below the batch folder, since the scan reports full paths.
    auto in = [&](std::initializer_list<std::string_view> relative) {
      std::vector<std::string> paths;
      for (auto r : relative) paths.push_back((b / std::string(r)).string());
      return paths;
    };
    // The mode decides which lists the scan fills: main_files and ref_files for design4view,
    // item_files and model_files without a mode.
    const bool view = c.mode.has_value();
    ASSERT_EQ(scanned->skus.size(), 2u);
    // The white item comes first although it was passed second, so the scan's order does not
    // follow the order of the groups.
    const batch::BatchSku& white = scanned->skus[0];
    const batch::BatchSku& black = scanned->skus[1];
    EXPECT_EQ(white.name, "白色板鞋-B2");
    EXPECT_EQ(view ? white.main_files : white.item_files,
              in({view ? "白色板鞋-B2/主图/b.jpg" : "白色板鞋-B2/物品照片/b.jpg"}));
    // The shared image is not copied into an item that has no second images of its own; it is
    // reported once, in shared_model_files.
    EXPECT_TRUE(white.model_files.empty() && white.ref_files.empty());
    // In design4view item_files is empty, so the first photo is taken from main_files. Its content
    // shows that 1.jpg kept its own bytes.
    EXPECT_EQ(read_file(black.item_files.empty() ? black.main_files[0] : black.item_files[0]), "one");
    EXPECT_EQ(black.name, "黑色跑鞋-A1");
    EXPECT_EQ(view ? black.main_files : black.item_files,
              view ? in({"黑色跑鞋-A1/主图/1.jpg", "黑色跑鞋-A1/主图/2.png"})
                   : in({"黑色跑鞋-A1/物品照片/1.jpg", "黑色跑鞋-A1/物品照片/2.png"}));
    EXPECT_EQ(view ? black.ref_files : black.model_files,
              in({view ? "黑色跑鞋-A1/参考视角/模特.webp" : "黑色跑鞋-A1/模特照片/模特.webp"}));
    // The shared images arrive in this list in both modes, even when their folder is named after
    // reference views.
    EXPECT_EQ(scanned->shared_model_files.size(), 1u);
    EXPECT_EQ(scanned->notes, std::vector<std::string>{c.shared_remark});
  }
}

TEST(BatchMaterialize, NoSharedFolderWithoutSharedImages) {
  Tree tree;
  auto made =
      batch::batch_materialize(tree.root_text(), "b", std::nullopt, {{"A", {image("1.jpg", "image/jpeg")}, {}}}, {});
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(files_below(tree.root() / "b"), std::vector<std::string>{"A/物品照片/1.jpg"});
  // The empty second list must not leave a folder behind, which the file list above could not
  // reveal.
  EXPECT_FALSE(fs::exists(tree.root() / "b" / "A" / "模特照片")) << "no folder without an image";
}

TEST(BatchMaterialize, FileNames) {
  struct Case {
    const char* name;
    std::vector<MaterializeFile> files;
    std::vector<std::string> written;
  };
  // A taken name gets the file's position in the list, counted from 1. In the second case the
  // second a.jpg is at position 3 and becomes a-3.jpg, although no a-2.jpg exists. The extension
  // is cut before cleaning, so "a/b?.c.png" gives the stem "a/b?.c" and then "a_b_.c".
  const Case cases[] = {
      {"the same name twice: numbered by position",
       {image("a.jpg", "image/jpeg"), image("a.jpg", "image/jpeg")},
       {"a-2.jpg", "a.jpg"}},
      {"numbered by position, not by a counter",
       {image("x.png", "image/png"), image("a.jpg", "image/jpeg"), image("a.jpg", "image/jpeg")},
       {"a-3.jpg", "a.jpg", "x.png"}},
      {"cut at the last dot, whatever follows", {image("photo.final.jpeg", "image/webp")}, {"photo.final.webp"}},
      {"only an extension gives the stem image", {image(".jpg", "image/jpeg")}, {"image.jpg"}},
      {"cleaned after cutting", {image("a/b?.c.png", "image/png")}, {"a_b_.c.png"}},
      {"an unknown type is PNG", {image("scan.tiff", "image/tiff")}, {"scan.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case, because files of an earlier one would take names and shift the
    // numbering.
    Tree tree;
    auto count = batch::write_batch_files(tree.root() / "out", c.files);
    ASSERT_TRUE(count) << count.error();
    EXPECT_EQ(*count, c.files.size());
    EXPECT_EQ(files_below(tree.root() / "out"), c.written);
  }
}

// The first file finds a.jpg taken and gets its position, a-1.jpg. The second starts at a-2.jpg,
// finds that and a-3.jpg taken, and ends at a-4.jpg.
TEST(BatchMaterialize, NothingAlreadyThereIsReplaced) {
  Tree tree{"out/a.jpg", "out/a-2.jpg", "out/a-3.jpg"};
  auto count = batch::write_batch_files(
      tree.root() / "out", {image("a.jpg", "image/jpeg", "first"), image("a.jpg", "image/jpeg", "second")});
  ASSERT_TRUE(count) << count.error();
  EXPECT_EQ(files_below(tree.root() / "out"),
            (std::vector<std::string>{"a-1.jpg", "a-2.jpg", "a-3.jpg", "a-4.jpg", "a.jpg"}));
  // "img" is the content the tree gave the file; the two new images carry other bytes so that a
  // replacement would be noticed.
  EXPECT_EQ(read_file(tree.root() / "out" / "a.jpg"), "img") << "the file already there stays";
  EXPECT_EQ(read_file(tree.root() / "out" / "a-1.jpg"), "first");
  EXPECT_EQ(read_file(tree.root() / "out" / "a-4.jpg"), "second") << "a-2 and a-3 taken: counted on";
}

TEST(BatchMaterialize, Failures) {
  Tree tree;
  const std::vector<MaterializeFile> shared = {image("s.jpg", "image/jpeg")};
  // No groups at all is refused even with a shared image present, and with a different text than
  // groups that hold no images.
  EXPECT_EQ(batch::batch_materialize(tree.root_text(), "b", std::nullopt, {}, shared).error(), "还没有要处理的物品图");
  EXPECT_EQ(batch::batch_materialize(tree.root_text(), "b", std::nullopt, {{"A", {}, {}}, {"B", {}, {}}}, {}).error(),
            "没有可写入的图片");
  EXPECT_TRUE(files_below(tree.root()).empty());
  // Checked separately because files_below does not list folders: a batch folder created before
  // the refusal would only show here.
  EXPECT_TRUE(fs::is_empty(tree.root())) << "no folder was created";

  // Group A is complete and the second file of B cannot be decoded. Writing stops there, and the
  // shared image is missing from the result because the shared folder is written after the groups.
  const std::vector<MaterializeGroup> groups = {
      {"A", {image("1.jpg", "image/jpeg")}, {image("m.jpg", "image/jpeg")}},
      {"B", {image("2.jpg", "image/jpeg"), {"bad.jpg", "image/jpeg", "不是base64"}}, {}}};
  auto bad = batch::batch_materialize(tree.root_text(), "b", std::nullopt, groups, shared);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("base64 解码失败: ")) << bad.error();
  EXPECT_EQ(files_below(tree.root() / "b"),
            (std::vector<std::string>{"A/模特照片/m.jpg", "A/物品照片/1.jpg", "B/物品照片/2.jpg"}))
      << "what was written before the failure stays";

  // "file" is a regular file, so no folder can be created below it, and the system reports error
  // 20.
  Tree blocked{"file"};
  auto not_a_folder = batch::write_batch_files(blocked.root() / "file" / "x", {image("1.jpg", "image/jpeg")});
  ASSERT_FALSE(not_a_folder);
  EXPECT_EQ(not_a_folder.error(), "创建目录失败: Not a directory (os error 20)");
}

TEST(BatchMaterialize, HostileNamesNeverLeaveTheRoot) {
  Tree tree;
  // Names made of dots, climbing and absolute paths, both kinds of separators, a drive letter,
  // control characters and surrounding blanks. Each must be turned into a usable name and not
  // refused.
  const std::vector<std::string> names = {"..", "../..", "../../escape", "/etc/passwd", "a\\..\\..\\b",
                                          ".",  "...",   "\x01\x02",     "C:\\Windows", " .. "};
  std::vector<MaterializeGroup> groups;
  // Each name is used as a group, as a photo and as a second image; the loop below also uses it as
  // batch folder, shared image and output name.
  for (const auto& n : names) groups.push_back({n, {image(n + ".jpg", "image/jpeg")}, {image(n, "image/png")}});
  for (const auto& folder : names) {
    auto made = batch::batch_materialize(tree.root_text(), folder, std::nullopt, groups, {image(folder, "image/png")});
    ASSERT_TRUE(made) << folder << ": " << made.error();
    auto saved = batch::batch_save_output(tree.path("out"), folder, "image/png", core::encode_base64("x"));
    ASSERT_TRUE(saved) << folder << ": " << saved.error();
    // The parent must be exactly the requested folder, so no separator in the name may survive as
    // a path step.
    EXPECT_EQ(fs::path(*saved).parent_path(), tree.root() / "out") << folder;
  }
  std::vector<std::string> beside;
  // base() is the folder that holds the root. A path climbing one level too far would leave an
  // extra entry here.
  for (const auto& e : fs::directory_iterator(tree.base())) beside.push_back(e.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{"root"}) << "nothing was written beside the root";
  for (const auto& e : fs::recursive_directory_iterator(tree.root())) {
    const std::string rel = fs::relative(e.path(), tree.root()).string();
    for (const auto& part : fs::path(rel)) EXPECT_TRUE(part != ".." && part != ".") << rel;
  }
}

TEST(BatchSaveOutput, NamesAndReplacement) {
  struct Case {
    const char* file_name;
    const char* mime;
    const char* written;
  };
  // Only a known image extension is replaced: a.b.webp becomes a.b.jpg, but "photo" in shot.photo
  // is kept and .jpg is appended. This differs from write_batch_files, which cuts at the last dot
  // in any case. A name of blanks becomes "image".
  const Case cases[] = {
      {"黑色跑鞋-A1-1.png", "image/jpeg", "黑色跑鞋-A1-1.jpg"},
      {"shot.photo", "image/jpeg", "shot.photo.jpg"},
      {"a.b.webp", "image/jpeg", "a.b.jpg"},
      {"x.jpeg", "image/webp", "x.webp"},
      {"a:b*?.png", "image/png", "a_b__.png"},
      {"  ", "image/png", "image.png"},
  };
  for (const auto& c : cases) {
    Tree tree;
    const std::string dir = tree.path("outputs/第一批");
    // Saving twice under the same name must return the same path and leave one file with the
    // second content, so running a batch again does not pile up copies.
    for (const char* bytes : {"first", "second"}) {
      auto saved = batch::batch_save_output(dir, c.file_name, c.mime, core::encode_base64(bytes));
      ASSERT_TRUE(saved) << c.file_name << ": " << saved.error();
      EXPECT_EQ(*saved, dir + "/" + c.written) << c.file_name;
    }
    EXPECT_EQ(files_below(dir), std::vector<std::string>{c.written}) << c.file_name << ": one file";
    EXPECT_EQ(read_file(fs::path(dir) / c.written), "second") << c.file_name << ": replaced";
  }
}

TEST(BatchSaveOutput, Failures) {
  Tree tree{"file"};
  // The image data is valid here, so the error can only come from creating the folder below a
  // regular file.
  EXPECT_EQ(batch::batch_save_output(tree.path("file/sub"), "a.png", "image/png", "AAAA").error(),
            "创建图片存放文件夹失败: Not a directory (os error 20)");
  // A single character is not valid base64. The folder is created before decoding, which is why it
  // remains after the failure.
  auto bad = batch::batch_save_output(tree.path("new"), "a.png", "image/png", "A");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("base64 解码失败: ")) << bad.error();
  EXPECT_TRUE(fs::is_directory(tree.root() / "new")) << "the folder stays";
  // A folder occupies the target name: "a" with image/png becomes a.png, which then cannot be
  // written as a file.
  fs::create_directories(tree.root() / "new" / "a.png");
  auto unwritable = batch::batch_save_output(tree.path("new"), "a", "image/png", "AAAA");
  ASSERT_FALSE(unwritable);
  EXPECT_TRUE(unwritable.error().starts_with("保存图片失败: ")) << unwritable.error();
}

}  // namespace
