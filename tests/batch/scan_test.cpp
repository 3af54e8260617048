/*
 * Builds small folder trees on disk and compares what the batch scanner and the template maker
 * report about them with fixed results. Try-on applies when no mode is given; the exact text
 * design4view switches both functions to view copying. Two tests compare the whole result as JSON
 * text, which also pins member order, while the layout table reduces a result to names, counts and
 * notes. A Tree owns a folder named after the running test and the process, cleared on
 * construction and removed on destruction, so trees within one test take turns on the same folder.
 */
#include "batch/scan.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "batch/tree.h"
#include "core/record.h"
#include "core/sha256.h"

namespace {

using namespace batch_test;

// Turns either outcome into one string, so a success and a failure are compared the same way. The
// "error: " prefix keeps a failure text from being taken for JSON.
std::string scan(const std::string& root, std::optional<std::string> mode = std::nullopt) {
  auto result = batch::batch_scan(root, mode);
  if (!result) return "error: " + result.error();
  return core::write_json(*result);
}

// The two-item try-on tree.
Tree two_items() {
  // Tree deletes its copy operations and so has no move either. This must stay a returned
  // temporary, built straight in the caller's variable; returning a named local would not compile.
  return Tree{"_共用模特/m1.jpg",
              "_共用模特/m2.png",
              "黑色跑鞋-A1/物品照片/1.jpg",
              "黑色跑鞋-A1/物品照片/2.jpg",
              "黑色跑鞋-A1/模特照片/小张.jpg",
              "白色板鞋-B2/物品照片/1.jpg"};
}

// Items come out in name order, not in the order the tree lists them: 白色板鞋-B2 is written last and
// reported first. It has no model photos of its own and still gets no note, because the two shared
// ones stand in for them.
TEST(BatchScan, TwoItemsInTryOnMode) {
  const Tree tree = two_items();
  // {{ and }} are fmt's escapes for literal braces, and {0} repeats the root path, which changes
  // with the process id.
  const std::string expected = fmt::format(
      R"({{"root":"{0}","sharedModelFiles":["{0}/_共用模特/m1.jpg","{0}/_共用模特/m2.png"],"skus":[)"
      R"({{"name":"白色板鞋-B2","dir":"{0}/白色板鞋-B2","itemFiles":["{0}/白色板鞋-B2/物品照片/1.jpg"],"modelFiles":[],"mainFiles":[],"refFiles":[]}},)"
      R"({{"name":"黑色跑鞋-A1","dir":"{0}/黑色跑鞋-A1","itemFiles":["{0}/黑色跑鞋-A1/物品照片/1.jpg","{0}/黑色跑鞋-A1/物品照片/2.jpg"],)"
      R"("modelFiles":["{0}/黑色跑鞋-A1/模特照片/小张.jpg"],"mainFiles":[],"refFiles":[]}}],)"
      R"("notes":["共用模特 2 张，会给「没有单独指定」的物品使用"],"sharedRefFiles":[]}})",
      tree.root_text());
  EXPECT_EQ(scan(tree.root_text()), expected);
  EXPECT_EQ(scan(tree.root_text(), "Design4view"), expected) << "only the exact text selects view-copy mode";
  EXPECT_EQ(scan(tree.root_text(), "anything"), expected);
}

// _共用模特 is no shared folder in this mode, so it becomes a third item with its loose images as main
// photos. 物品照片 still supplies main photos, while 模特照片/小张.jpg turns up nowhere. The four notes are
// one for the loose images and one per item for the missing reference views.
TEST(BatchScan, TheSameTreeInViewCopyMode) {
  const Tree tree = two_items();
  const std::string expected = fmt::format(
      R"({{"root":"{0}","sharedModelFiles":[],"skus":[)"
      R"({{"name":"_共用模特","dir":"{0}/_共用模特","itemFiles":[],"modelFiles":[],"mainFiles":["{0}/_共用模特/m1.jpg","{0}/_共用模特/m2.png"],"refFiles":[]}},)"
      R"({{"name":"白色板鞋-B2","dir":"{0}/白色板鞋-B2","itemFiles":[],"modelFiles":[],"mainFiles":["{0}/白色板鞋-B2/物品照片/1.jpg"],"refFiles":[]}},)"
      R"({{"name":"黑色跑鞋-A1","dir":"{0}/黑色跑鞋-A1","itemFiles":[],"modelFiles":[],"mainFiles":["{0}/黑色跑鞋-A1/物品照片/1.jpg","{0}/黑色跑鞋-A1/物品照片/2.jpg"],"refFiles":[]}}],)"
      R"("notes":["「_共用模特」里面没有再分文件夹，已经把它下面的照片都当作主图",)"
      R"("「_共用模特」没有参考视角，整批的共用参考视角也是空的，这件出不了图",)"
      R"("「白色板鞋-B2」没有参考视角，整批的共用参考视角也是空的，这件出不了图",)"
      R"("「黑色跑鞋-A1」没有参考视角，整批的共用参考视角也是空的，这件出不了图"],"sharedRefFiles":[]}})",
      tree.root_text());
  EXPECT_EQ(scan(tree.root_text(), "design4view"), expected);
}

// Cases that look at part of the result: the items by name with their photo
// counts, and the remarks in order.
struct Summary {
  // Items are joined by one blank. A name that itself ends in a blank stays visible before the
  // colon, as in "_共用 :1+0 A1:1+1".
  std::string items;  // "name:own+models" per item, in order
  std::vector<std::string> notes;
  // Counts shared model photos; shared reference views are not part of it.
  std::size_t shared = 0;
};

Summary summarize(const Tree& tree, std::optional<std::string> mode = std::nullopt) {
  auto result = batch::batch_scan(tree.root_text(), mode);
  // An ASSERT would not compile here, since it returns without a value. The next line leaves
  // before the missing result is read.
  EXPECT_TRUE(result) << result.error();
  if (!result) return {};
  Summary s;
  for (const auto& sku : result->skus) {
    // An empty optional compares unequal to any text, so a missing mode counts as try-on.
    const bool view = mode == "design4view";
    s.items +=
        fmt::format("{}{}:{}+{}", s.items.empty() ? "" : " ", sku.name, (view ? sku.main_files : sku.item_files).size(),
                    (view ? sku.ref_files : sku.model_files).size());
  }
  s.notes = result->notes;
  s.shared = result->shared_model_files.size();
  return s;
}

// Notes are compared as a whole list, so a missing, extra or reordered note fails a case as surely
// as a wrong count.
TEST(BatchScan, LayoutCases) {
  struct Case {
    const char* name;
    std::vector<std::string_view> entries;
    std::string items;
    std::vector<std::string> notes;
    std::size_t shared;
  };
  // Some counts tell rules apart. With two shared folders holding 2 and 1 photos the expected
  // count is 1, so they are not added up. An empty shared folder yields 2 of the 3 photos below
  // it, since a/deeper/3.jpg lies one level too far down. Of the five files in A/物品照片, two count
  // as images: .hidden.png and photo.JPEG.
  const Case cases[] = {
      {"a shared name with a blank after it is an item",
       {"_共用 /a.jpg", "A1/物品照片/1.jpg", "A1/模特照片/m.jpg"},
       "_共用 :1+0 A1:1+1",
       {"「_共用 」里面没有再分文件夹，已经把它下面的照片都当作物品照片",
        "「_共用 」没有模特照片，整批的共用模特照片也是空的，这件出不了图"},
       0},
      {"flat item without a shared folder",
       {"红色-C3/1.jpg", "红色-C3/2.webp"},
       "红色-C3:2+0",
       {"「红色-C3」里面没有再分文件夹，已经把它下面的照片都当作物品照片",
        "「红色-C3」没有模特照片，整批的共用模特照片也是空的，这件出不了图"},
       0},
      {"flat item with a shared folder",
       {"红色-C3/1.jpg", "共用模特/s.jpg"},
       "红色-C3:1+0",
       {"「红色-C3」里面没有再分文件夹，已经把它下面的照片都当作物品照片",
        "共用模特 1 张，会给「没有单独指定」的物品使用"},
       1},
      {"model photos but no item photos: the loose images are not used",
       {"红色-C3/1.jpg", "红色-C3/模特照片/m.jpg"},
       "红色-C3:0+1",
       {"「红色-C3」缺少物品照片"},
       0},
      {"recognised but empty subfolders fall back to the loose images",
       {"A/物品照片/", "A/x.png"},
       "A:1+0",
       {"「A」里面没有再分文件夹，已经把它下面的照片都当作物品照片",
        "「A」没有模特照片，整批的共用模特照片也是空的，这件出不了图"},
       0},
      {"an item without any photo is skipped",
       {"空的/", "B/物品照片/1.jpg", "_共用/s.jpg"},
       "B:1+0",
       {"「空的」里没找到照片，已跳过", "共用模特 1 张，会给「没有单独指定」的物品使用"},
       1},
      {".git skipped, .jpg not an image, .hidden.png is",
       {".git/物品照片/1.jpg", "A/物品照片/.jpg", "A/物品照片/.hidden.png", "A/物品照片/photo.JPEG",
        "A/物品照片/notes.txt", "A/物品照片/png", "_共用/s.gif"},
       "A:2+0",
       {"共用模特 1 张，会给「没有单独指定」的物品使用"},
       1},
      {"two shared folders: the later one in natural order counts alone",
       {"_共用/a.jpg", "_共用/b.jpg", "共用模特/c.jpg", "A/物品照片/1.jpg"},
       "A:1+0",
       {"共用模特 1 张，会给「没有单独指定」的物品使用"},
       1},
      {"an empty shared folder lends its subfolders' images, one level down",
       {"_共用模特/b/2.jpg", "_共用模特/a/1.jpg", "_共用模特/a/deeper/3.jpg", "A/物品照片/1.jpg"},
       "A:1+0",
       {"共用模特 2 张，会给「没有单独指定」的物品使用"},
       2},
      {"item parts at the root are not items; nothing deeper than an item's subfolders",
       {"物品照片/", "模特/", "A/物品/1.jpg", "A/物品/more/2.jpg", "A/其他/3.jpg", "A/模特图/m.jpg"},
       "A:1+1",
       {"这个文件夹本身就带「物品照片 / 模特照片」子文件夹，已按「只有一件物品」处理", "「root」里没找到照片，已跳过"},
       0},
      {"an upper-case extension is an image",
       {"A/物品照片/1.jpg", "_共用/x.PNG"},
       "A:1+0",
       {"共用模特 1 张，会给「没有单独指定」的物品使用"},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    // add() takes an initializer_list, which cannot be made from a vector, so entries go in one at
    // a time. Parent folders are created as needed, which makes their order irrelevant.
    for (auto e : c.entries) tree.add({e});
    const Summary s = summarize(tree);
    EXPECT_EQ(s.items, c.items);
    EXPECT_EQ(s.notes, c.notes);
    EXPECT_EQ(s.shared, c.shared);
  }
}

// The root counts as an item when it holds the photo subfolders itself. It is named after its own
// folder, comes before the items below it, and does not stop B from being found.
TEST(BatchScan, TheRootThatIsItselfAnItem) {
  Tree tree{"物品照片/1.jpg", "物品照片/2.jpg", "模特照片/m.jpg", "B/物品照片/b.jpg"};
  auto result = batch::batch_scan(tree.root_text(), std::nullopt);
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->skus.size(), 2u);
  EXPECT_EQ(result->skus[0].name, "root");
  EXPECT_EQ(result->skus[0].dir, tree.root_text());
  EXPECT_EQ(result->skus[0].item_files,
            (std::vector<std::string>{tree.path("物品照片/1.jpg"), tree.path("物品照片/2.jpg")}));
  EXPECT_EQ(result->skus[0].model_files, (std::vector<std::string>{tree.path("模特照片/m.jpg")}));
  EXPECT_EQ(result->skus[1].name, "B");
  // Just the first note is compared, so notes that follow for single items do not matter here.
  EXPECT_EQ(result->notes.front(), "这个文件夹本身就带「物品照片 / 模特照片」子文件夹，已按「只有一件物品」处理");
}

// Digits compare by value and letters without case: IMG1, img2, img10, and item9 before item10.
// Plain byte order would put img10 before img2.
TEST(BatchScan, NaturalOrderAndTheRootTextAsGiven) {
  Tree tree{"A/物品照片/img10.jpg", "A/物品照片/img2.jpg", "A/物品照片/IMG1.jpg", "item10/1.jpg", "item9/1.jpg"};
  // The trailing slash must survive in the reported root and must not be doubled in the file
  // paths, which are expected as root + "A/...".
  const std::string root = tree.root_text() + "/";
  auto result = batch::batch_scan(root, std::nullopt);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->root, root);
  ASSERT_EQ(result->skus.size(), 3u);
  EXPECT_EQ(result->skus[1].name, "item9");
  EXPECT_EQ(result->skus[2].name, "item10");
  EXPECT_EQ(result->skus[0].item_files,
            (std::vector<std::string>{root + "A/物品照片/IMG1.jpg", root + "A/物品照片/img2.jpg",
                                      root + "A/物品照片/img10.jpg"}));
}

TEST(BatchScan, Failures) {
  // An image lying directly in the root is no item, and the one folder holds nothing, so a scan of
  // this root finds nothing to process.
  Tree tree{"a-file.jpg", "只有空的/"};
  const std::string try_on = "error: 这个文件夹里没有找到可处理的物品（每件物品放一个子文件夹）";
  EXPECT_EQ(scan(tree.path("missing")), "error: 请选择一个文件夹");
  EXPECT_EQ(scan(tree.path("a-file.jpg")), "error: 请选择一个文件夹");
  EXPECT_EQ(scan(""), "error: 请选择一个文件夹");
  EXPECT_EQ(scan(tree.root_text()), try_on) << "the only item has no photo";
  EXPECT_EQ(scan(tree.root_text(), "design4view"),
            "error: 这个文件夹里没有找到可处理的物品（每件物品放一个子文件夹，里面放「主图」）");
  // This tree has the same folder name as the one above, and building it clears that folder.
  // Nothing after this line may rely on the first tree's entries.
  Tree empty;
  EXPECT_EQ(scan(empty.root_text()), try_on);
}

// Case is ignored on both sides: "ABC" finds "abc" and "model-x" finds "Model-X". Blanks are not
// trimmed, a prefix is not enough, and an accented À does not pass for a.
TEST(BatchNames, NameInList) {
  constexpr std::array<std::string_view, 3> list = {"abc", "共用模特", "Model-X"};
  const std::pair<std::string_view, bool> cases[] = {
      {"ABC", true},   {"abc", true}, {"model-x", true}, {"共用模特", true}, {"abc ", false},
      {" abc", false}, {"ab", false}, {"", false},       {"ÀBC", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(batch::name_in_list(name, list), expected) << name;
}

// A trailing slash or "." is dropped before the last part is taken, so "/a/b/." gives "b". A path
// ending in "..", the bare root and a name that is not valid UTF-8 give an empty text.
TEST(BatchNames, EntryNameText) {
  const std::pair<std::string, std::string> cases[] = {
      {"/a/b/物品", "物品"}, {"/a/b/", "b"}, {"/a/b/.", "b"}, {"/", ""}, {"", ""}, {"/a/..", ""}, {"/a/\xff", ""},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(batch::entry_name_text(path), name) << path;
}

TEST(BatchTemplate, TwiceInBothModes) {
  struct Case {
    std::optional<std::string> mode;
    const char* folder;
    std::vector<const char*> folders;
    const char* sha256;
    // Counts newline bytes, including the one that forms the empty first line.
    std::size_t lines;
  };
  const Case cases[] = {
      {std::nullopt,
       "QuillaroStudio-批量试穿示例",
       {"_全部物品的共用模特", "物品A-示例/物品照片", "物品A-示例/模特照片", "物品B-示例/物品照片"},
       "1f80246807083fde303cb8a566a75dce9d5390df46b15ea0a70661d03f461f9b",
       68},
      {"design4view",
       "QuillaroStudio-批量视角仿绘示例",
       {"_全部物品的共用参考视角", "物品A-示例/主图", "物品A-示例/参考视角", "物品B-示例/主图"},
       "48ded4f2570a3d3709d6173a20feaef4fc8b3a4d53a00f6dbfed2acdc940e76a",
       79},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    Tree tree;
    // The second run meets the folders and the file left by the first. It must succeed, return the
    // same path and, as the listing below shows, add nothing.
    for (int run = 0; run < 2; ++run) {
      auto made = batch::batch_create_template(tree.root_text(), c.mode);
      ASSERT_TRUE(made) << made.error();
      EXPECT_EQ(*made, tree.path(c.folder));
    }
    std::vector<std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(tree.root() / c.folder)) {
      entries.push_back(fs::relative(e.path(), tree.root() / c.folder).string());
    }
    // Directory iteration has no specified order, so both lists are sorted before they are
    // compared.
    std::sort(entries.begin(), entries.end());
    // The two item folders are listed in their own right because the walk reports parents as well
    // as the folders inside them: 3 names here plus 4 from the case make 7 entries.
    std::vector<std::string> expected = {"使用说明.txt", "物品A-示例", "物品B-示例"};
    for (const char* f : c.folders) expected.push_back(f);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries, expected) << "one instructions file and the four folders";
    const std::string text = read_file(tree.root() / c.folder / "使用说明.txt");
    // Changing one byte of the instructions needs a new digest in the table, and a new line count
    // if a newline comes or goes.
    EXPECT_EQ(core::sha256_hex(text), c.sha256) << "the instructions byte for byte";
    EXPECT_TRUE(text.starts_with("\nQuillaro Studio · 批量")) << "an empty first line, no byte-order mark";
    EXPECT_TRUE(text.ends_with("批次文件夹里。\n"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<std::ptrdiff_t>(c.lines));
    EXPECT_EQ(text.find('\r'), std::string::npos);
  }
}

TEST(BatchTemplate, FailuresNameTheStep) {
  // Without a trailing slash "blocked" is a regular file, so creating a folder beneath it fails
  // with error 20.
  Tree tree{"blocked"};
  auto blocked = batch::batch_create_template(tree.path("blocked"), std::nullopt);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "创建文件夹失败: Not a directory (os error 20)");

  // A folder sits where the instructions file belongs. Creating the template folders still works,
  // and the failure moves on to the writing step.
  fs::create_directories(tree.root() / "QuillaroStudio-批量试穿示例" / "使用说明.txt");
  auto unwritable = batch::batch_create_template(tree.root_text(), std::nullopt);
  ASSERT_FALSE(unwritable);
  EXPECT_TRUE(unwritable.error().starts_with("写入说明失败: ")) << unwritable.error();
}

}  // namespace
