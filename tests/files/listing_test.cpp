/*
 * Creates real folder trees in a temporary directory, runs files::find_image_files on them and
 * compares the returned paths, including their order. The table in Trees covers filtering,
 * sorting, links and pipes; the later tests take the cases that need special names, depth or
 * arguments. A folder without images and an argument that is not a folder are both expected as
 * errors with a fixed text, not as an empty list.
 */
#include "files/listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/command_harness.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// Relative paths of the listing, for readable expectations.
std::vector<std::string> relative(const std::vector<std::string>& paths, const fs::path& root) {
  std::vector<std::string> out;
  // Cuts the root and one separator by length alone, so each path must start with root exactly as
  // written: with root /tmp/t, /tmp/t/a.png is cut at 7 and leaves a.png.
  for (const auto& p : paths) out.push_back(p.substr(root.string().size() + 1));
  return out;
}

struct TreeCase {
  const char* what;
  std::vector<std::string> files;                          // created empty
  std::vector<std::pair<std::string, std::string>> links;  // link -> target (relative to the link's folder)
  std::vector<std::string> expected;                       // empty: "no images" expected
  std::vector<std::string> fifos = {};                     // named pipes, created before the links
};

TEST(ListImageFiles, Trees) {
  // The link rows together fix the rule for cycles: a folder is skipped when it is already an
  // ancestor on the current path, not when it was seen elsewhere. So real/p.png appears under
  // left/to and right/to as well, while a/loop, which leads back to the root, adds nothing. In the
  // sorting row digit runs compare as numbers, img2 before img10, but the run of 40 nines, too big
  // for a 64-bit integer, is expected ahead of x1.png.
  const TreeCase cases[] = {
      {"only hidden names", {".hidden.png", ".thumbs/a.png", ".thumbs/b.jpg"}, {}, {}},
      {"extensions in any case; others skipped",
       {"Photo.JPG", "b.Jpeg", "c.webp", "d.BMP", "e.gif", "photo.tiff", "png", "f.png.txt", "g."},
       {},
       {"b.Jpeg", "c.webp", "d.BMP", "e.gif", "Photo.JPG"}},
      {"a folder named x.png is walked, not listed", {"x.png/inner.gif"}, {}, {"x.png/inner.gif"}},
      {"natural order of whole paths",
       {"img10.png", "img2.png", "IMG1.png", "sub10/a.png", "sub2/a.png", "a.png", "a1.png", "B.png",
        "x" + std::string(40, '9') + ".png", "x1.png"},
       {},
       {"a.png", "a1.png", "B.png", "IMG1.png", "img2.png", "img10.png", "sub2/a.png", "sub10/a.png",
        "x" + std::string(40, '9') + ".png", "x1.png"}},
      {"hidden folder deep inside", {"a/b/.c/d.png", "a/b/e.png"}, {}, {"a/b/e.png"}},
      {"a link cycle is walked once", {"a/one.png"}, {{"a/loop", ".."}, {"a/self", "."}}, {"a/one.png"}},
      {"a link back to an ancestor is not followed",
       {"a/b/one.png"},
       {{"a/b/up", "../.."}, {"a/b/c", "../../a"}},
       {"a/b/one.png"}},
      {"a folder reached through two links is listed under both paths",
       {"real/p.png", "left/.keep", "right/.keep"},
       {{"left/to", "../real"}, {"right/to", "../real"}},
       {"left/to/p.png", "real/p.png", "right/to/p.png"}},
      {"a folder linked from a sibling is not a cycle",
       {"a/p.png", "b/.keep"},
       {{"b/a", "../a"}},
       {"a/p.png", "b/a/p.png"}},
      {"pipes, links to pipes and broken links are skipped",
       {"real.png"},
       {{"to-pipe.png", "pipe.png"}, {"broken.png", "missing.png"}},
       {"real.png"},
       {"pipe.png"}},
      {"a link to an image file is listed", {"img/p.png"}, {{"alias.png", "img/p.png"}}, {"alias.png", "img/p.png"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // Rows such as x.png/inner.gif rely on write_file to create the parent folders; no other step
    // here does so.
    for (const auto& f : c.files) test_support::write_file(dir / f, "");
    // Opening a pipe for reading blocks until a writer appears, so a walk that opened each entry
    // would hang on this row.
    for (const auto& f : c.fifos) ASSERT_EQ(::mkfifo((dir / f).c_str(), 0600), 0) << c.what;
    for (const auto& [link, target] : c.links) {
      fs::create_directories((dir / link).parent_path());
      // The target is stored as given and not checked, which is how the broken link can be made.
      fs::create_symlink(target, dir / link);
    }
    auto found = files::find_image_files(dir.path().string());
    if (c.expected.empty()) {
      ASSERT_FALSE(found.has_value()) << c.what;
      EXPECT_EQ(found.error(), "这个文件夹里没有找到图片") << c.what;
      continue;
    }
    ASSERT_TRUE(found.has_value()) << c.what << ": " << found.error();
    EXPECT_EQ(relative(*found, dir.path()), c.expected) << c.what;
  }
}

// Case and leading zeros do not count in the comparison, so 01, 1 and 001 after the letter are the
// same key.
TEST(ListImageFiles, EqualPathsKeepWalkOrder) {
  TempDir dir;
  for (auto name : {"a01.png", "a1.png", "A001.png"}) test_support::write_file(dir / name, "");
  auto found = files::find_image_files(dir.path().string());
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->size(), 3u);
  // The three compare equal; the stable sort leaves them in the order of the listing.
  std::vector<std::string> listing_order;
  // The order of directory_iterator is unspecified, so it is read back instead of written down.
  // This relies on an unchanged folder listing the same way twice.
  for (const auto& e : fs::directory_iterator(dir.path())) listing_order.push_back(e.path().string());
  EXPECT_EQ(*found, listing_order);
}

TEST(ListImageFiles, NoDepthLimit) {
  TempDir dir;
  fs::path deep = dir.path();
  for (int level = 0; level < 300; ++level) deep /= "d";
  test_support::write_file(deep / "bottom.png", "");
  auto found = files::find_image_files(dir.path().string());
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->front(), (deep / "bottom.png").string());
}

TEST(ListImageFiles, NamesThatAreNotUtf8) {
  TempDir dir;
  // A leading dot hides only a UTF-8 name; the path text carries U+FFFD.
  test_support::write_file(dir / ".\xff.png", "");
  test_support::write_file(dir / "\xfe.jpg", "");
  // The extension is not an image type once its bad byte is replaced, so this file must be missing
  // from the result.
  test_support::write_file(dir / "x.\xff", "");
  auto found = files::find_image_files(dir.path().string());
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(relative(*found, dir.path()), (std::vector<std::string>{".\uFFFD.png", "\uFFFD.jpg"}));
}

TEST(ListImageFiles, NotAFolder) {
  TempDir dir;
  test_support::write_file(dir / "file.png", "");
  // An image file passed directly gets the same error as a missing path; it is not treated as a
  // list of one.
  for (const auto& d : {std::string(), (dir / "missing").string(), (dir / "file.png").string()}) {
    auto found = files::find_image_files(d);
    ASSERT_FALSE(found.has_value()) << d;
    EXPECT_EQ(found.error(), "请选择一个文件夹") << d;
  }
}

TEST(ListImageFiles, TrailingSlashGivesSinglySeparatedPaths) {
  TempDir dir;
  test_support::write_file(dir / "a.png", "");
  auto found = files::find_image_files(dir.path().string() + "/");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->front(), (dir / "a.png").string());
}

}  // namespace
