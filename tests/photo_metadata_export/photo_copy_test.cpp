/*
 * Follows a JPEG copy from the page's text to a new file on disk. The lower tests take the steps
 * one by one: cleaning the suggested name, decoding and checking the payload, and writing under a
 * name that is still free. The fixture at the end runs the two commands built on those steps, one
 * saving into a given folder and one asking through a dialog. Throughout, a file that already
 * exists must keep its bytes, and a failed write must leave nothing behind.
 */
#include "photo_metadata_export/photo_copy.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>
#include <thread>

#include "core/files_exclusive.h"
#include "photo_metadata_export/commands.h"
#include "support/command_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace photo_metadata_export;
using test_support::json_text;
using test_support::TempDir;

// The decoder looks at the first bytes only, so four bytes of a JPEG start followed by plain text
// pass as a picture.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "photo bytes";

// Counts pieces, not bytes: 82 times a three-byte character is 246 bytes.
std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The order of steps shows in the results. The tab goes before the cut to 96, so 10 b's are
// followed by 86 c's, not 85. Trimming comes after the cut, and a name with nothing left gets the
// fallback. The byte limit leaves 8 bytes for "-999.jpg": 61 four-byte characters make 244 + 8 =
// 252, while 62 would make 256, over 255.
TEST(SanitizeFileStem, Table) {
  const std::string letters200(200, 'a');
  const std::pair<std::string, std::string> cases[] = {
      {" . ?* .. ", "图片-拍摄信息"},
      {"", "图片-拍摄信息"},
      {letters200, std::string(96, 'a')},
      {std::string(10, 'b') + "\t" + std::string(90, 'c'), std::string(10, 'b') + std::string(86, 'c')},
      {"  .trip. ", "trip"},
      {"a<b>c:d\"e/f\\g|h?i*j", "abcdefghij"},
      {"x\x7f\u0085\u009fy\u00a0", "xy\u00a0"},              // C1 controls dropped; NBSP is not a space here
      {std::string(95, 'a') + "  b", std::string(95, 'a')},  // cut to 96, then trimmed
      {"照片 2024", "照片 2024"},
      {std::string(100, '.') + "z", "图片-拍摄信息"},  // the 96 kept are all dots
      {repeat("照", 96), repeat("照", 82)},            // 82 x 3 bytes + "-999.jpg" fit in 255 bytes
      {repeat("😀", 70), repeat("😀", 61)},
      {repeat("照", 82) + " 照", repeat("照", 82)},  // cut to the bytes, then trimmed
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_file_stem(in), out) << in;
}

TEST(DecodePhotoCopyPayload, Limits) {
  const std::string too_long(kMaxPayloadChars + 1, '!');  // not base64 either: refused for its length first
  EXPECT_EQ(decode_photo_copy_payload(too_long).error(), "导出文件过大（最多30MB）");
  // The largest picture encodes to exactly the largest payload, so the two limits agree, and the
  // limit itself is still accepted.
  std::string biggest(kMaxJpegBytes, 'j');
  biggest.replace(0, 3, "\xFF\xD8\xFF");
  const std::string biggest_text = test_support::base64(biggest);
  ASSERT_EQ(biggest_text.size(), kMaxPayloadChars);
  EXPECT_EQ(decode_photo_copy_payload(biggest_text).value().size(), kMaxJpegBytes);

  // Bad base64 and a wrong start give different messages. Three correct bytes are still too few,
  // and a wrong third byte is refused even with a fourth present. Empty text is valid base64 for
  // no bytes, so it fails as a picture, not as an encoding.
  const std::pair<std::string, std::string> refused[] = {
      {"@@@@", "导出图片编码无效"},
      {"/9j/4A", "导出图片编码无效"},  // missing padding
      {test_support::base64("\x89PNG\r\n\x1a\n...."), "只允许保存有效JPEG副本"},
      {test_support::base64("\xFF\xD8\xFF"), "只允许保存有效JPEG副本"},
      {test_support::base64("\xFF\xD8\xFE\xE0"), "只允许保存有效JPEG副本"},
      {"", "只允许保存有效JPEG副本"},
  };
  for (const auto& [text, error] : refused) EXPECT_EQ(decode_photo_copy_payload(text).error(), error) << text;
  // The fourth byte must be there but may vary: here it is DB, in kJpeg it is E0.
  EXPECT_EQ(decode_photo_copy_payload(test_support::base64("\xFF\xD8\xFF\xDB")).value(), "\xFF\xD8\xFF\xDB");
}

TEST(WritePhotoMetadataCopy, NumberedNamesLeaveExistingFiles) {
  TempDir dir;
  test_support::write_file(dir / "trip.jpg", "first");
  test_support::write_file(dir / "trip-1.jpg", "second");
  // The dots and spaces are trimmed before the search, so it starts at trip.jpg, finds that and
  // trip-1.jpg taken, and settles on trip-2.jpg.
  auto written = write_photo_metadata_copy(dir.path(), "  .trip. ", kJpeg);
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(*written, dir / "trip-2.jpg");
  EXPECT_EQ(test_support::read_file(dir / "trip-2.jpg"), kJpeg);
  EXPECT_EQ(test_support::read_file(dir / "trip.jpg"), "first");
  EXPECT_EQ(test_support::read_file(dir / "trip-1.jpg"), "second");
}

// A name has to be claimed by the act of creating the file. If looking for a free name and writing
// to it were separate steps, two threads could pick the same one, and a payload would be lost.
TEST(WritePhotoMetadataCopy, ConcurrentCopiesTakeDistinctNames) {
  TempDir dir;
  constexpr int kCopies = 8;
  std::vector<std::string> payloads;
  for (int i = 0; i < kCopies; ++i) payloads.push_back(kJpeg + std::to_string(i));
  std::vector<std::expected<fs::path, std::string>> results(kCopies);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCopies; ++i) {
    // Each thread writes to its own slot of a vector that is already full size, so no lock is
    // needed. The index is captured by value because the loop goes on changing it.
    threads.emplace_back([&, i] { results[i] = write_photo_metadata_copy(dir.path(), "same", payloads[i]); });
  }
  for (auto& t : threads) t.join();
  std::set<fs::path> names;
  for (int i = 0; i < kCopies; ++i) {
    ASSERT_TRUE(results[i].has_value()) << results[i].error();
    names.insert(*results[i]);
    // Every payload ends in its own number, so a file overwritten by another thread shows up here
    // even if the names differ.
    EXPECT_EQ(test_support::read_file(*results[i]), payloads[i]);
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kCopies));
}

TEST(WritePhotoMetadataCopy, Failures) {
  TempDir dir;
  test_support::write_file(dir / "file", "");
  EXPECT_EQ(write_photo_metadata_copy(dir / "file", "x", kJpeg).error(), "导出目录不存在，请重新选择");
  EXPECT_EQ(write_photo_metadata_copy(dir / "missing", "x", kJpeg).error(), "导出目录不存在，请重新选择");

  test_support::write_file(dir / "full" / "x.jpg", "0");
  // The plain name counts as one of the kNumberedNames, so the numbers stop one short of it. With
  // x.jpg above, every candidate is now taken.
  for (int i = 1; i < kNumberedNames; ++i) test_support::write_file(dir / "full" / fmt::format("x-{}.jpg", i), "");
  EXPECT_EQ(write_photo_metadata_copy(dir / "full", "x", kJpeg).error(), "重名文件过多，请选择其他目录");
  EXPECT_EQ(test_support::names_in(dir / "full").size(), static_cast<std::size_t>(kNumberedNames));
  EXPECT_EQ(test_support::read_file(dir / "full" / "x.jpg"), "0");

  // A long name of three-byte characters is shortened to fit, even at its last number.
  test_support::write_file(dir / "long" / (repeat("照", 82) + ".jpg"), "");
  // The 96 characters are cut to 82, whose plain name is taken, so the copy gets "-1".
  auto written = write_photo_metadata_copy(dir / "long", repeat("照", 96), kJpeg);
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(written->filename(), repeat("照", 82) + "-1.jpg");

  // Any failure but "already exists" ends the search: here the whole path is too long.
  fs::path deep = dir.path();
  while (deep.native().size() < 4000) deep /= std::string(200, 'd');
  // The folder itself still has to fit. From 4000 bytes on, a slash and the 100 bytes of the name
  // with ".jpg" give at least 4101, past Linux's limit of 4096 for a path.
  fs::create_directories(deep);
  EXPECT_EQ(write_photo_metadata_copy(deep, std::string(96, 'n'), kJpeg).error(),
            "无法写入副本，请检查目录权限或磁盘空间");
}

TEST(WriteNewFile, FailingWriteLeavesNoFile) {
  TempDir dir;
  const auto path = dir / "cut.jpg";
  const std::string big(64 * 1024, 'x');
  // The write can start but not finish: 64 KiB against a limit of 4096 bytes. Each failed check
  // returns its own number, so the status tells which one it was.
  const int status = test_support::run_with_file_size_limit(4096, [&] {
    auto written = core::write_new_file(path, big);
    if (written) return 1;
    if (written.error().step != core::NewFileError::Step::write) return 2;
    if (written.error().code != std::errc::file_too_large) return 3;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists(path));

  const int copy_status = test_support::run_with_file_size_limit(4096, [&] {
    auto written = write_photo_metadata_copy(dir.path(), "cut", kJpeg + big);
    return written.has_value() ? 1 : written.error() == "无法写入副本，请检查目录权限或磁盘空间" ? 0 : 2;
  });
  EXPECT_EQ(copy_status, 0);
  // An empty folder rules out a cut-off cut.jpg as well as a leftover under another name.
  EXPECT_TRUE(test_support::names_in(dir.path()).empty());
}

TEST(WriteNewFile, ExistingFileIsUntouched) {
  TempDir dir;
  test_support::write_file(dir / "a.jpg", "mine");
  auto written = core::write_new_file(dir / "a.jpg", "other");
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().exists());
  EXPECT_EQ(test_support::read_file(dir / "a.jpg"), "mine");
  // A dangling link also counts as taken: its target is never created.
  fs::create_symlink(dir / "target.jpg", dir / "link.jpg");
  // Opening through the link would create target.jpg, so the next check matters as much as the
  // error.
  EXPECT_TRUE(core::write_new_file(dir / "link.jpg", "x").error().exists());
  EXPECT_FALSE(fs::exists(dir / "target.jpg"));
}

// Sends each call through the command table by name, with JSON text as the page would, so argument
// reading and the form of the answer are covered too.
struct PhotoCommands : ::testing::Test {
  test_support::Harness h;
  TempDir dir;
  command::Reply call(std::string_view name, std::string_view args) {
    return h.call(photo_metadata_export::kCommands, name, args);
  }
};

TEST_F(PhotoCommands, SaveCopy) {
  auto r =
      call("save_photo_metadata_copy", fmt::format(R"({{"directory":{},"suggestedName":"IMG 1","imageBase64":"{}"}})",
                                                   json_text(dir.path().string()), test_support::base64(kJpeg)));
  // Paths and refusals both arrive as a JSON string in the body, so the tests compare the text
  // itself to tell them apart.
  EXPECT_EQ(r.body, json_text((dir / "IMG 1.jpg").string()));
  EXPECT_EQ(test_support::read_file(dir / "IMG 1.jpg"), kJpeg);
  // The payload is checked before the folder.
  r = call("save_photo_metadata_copy", R"({"directory":"/nonexistent","suggestedName":"x","imageBase64":"iVBORw0K"})");
  EXPECT_EQ(r.body, json_text("只允许保存有效JPEG副本"));
}

TEST_F(PhotoCommands, SaveAsExtensionRule) {
  // Only the last extension counts, in any case. A bare ".jpg" is a name without an extension, and
  // a missing extension is refused, not added. A null error means the copy is saved under exactly
  // the name chosen.
  const std::pair<const char*, const char*> cases[] = {
      {"a.jpg", nullptr},
      {"b.JPEG", nullptr},
      {"c.Jpg", nullptr},
      {"d.png", "请使用 .jpg 或 .jpeg 扩展名另存副本"},
      {"e", "请使用 .jpg 或 .jpeg 扩展名另存副本"},
      {".jpg", "请使用 .jpg 或 .jpeg 扩展名另存副本"},
      {"f.jpg.png", "请使用 .jpg 或 .jpeg 扩展名另存副本"},
  };
  for (const auto& [name, error] : cases) {
    h.dialogs.answer(dir / name);
    auto r = call("save_photo_metadata_as",
                  fmt::format(R"({{"imageBase64":"{}","suggestedName":" 旅行?"}})", test_support::base64(kJpeg)));
    if (error) {
      EXPECT_EQ(r.body, json_text(error)) << name;
      EXPECT_FALSE(fs::exists(dir / name)) << name;
    } else {
      EXPECT_EQ(r.body, json_text((dir / name).string())) << name;
      EXPECT_EQ(test_support::read_file(dir / name), kJpeg) << name;
    }
  }
  // The suggested " 旅行?" reaches the dialog cleaned like any other stem, with ".jpg" added.
  const auto d = std::get<platform::SaveFileDialog>(h.dialogs.requests().back());
  EXPECT_EQ(d.title, "另存拍摄信息副本（不覆盖原文件）");
  EXPECT_EQ(d.default_name, "旅行.jpg");
  ASSERT_EQ(d.filters.size(), 1u);
  EXPECT_EQ(d.filters[0].name, "JPEG图片");
  EXPECT_EQ(d.filters[0].extensions, (std::vector<std::string>{"jpg", "jpeg"}));
}

// Unlike saving into a folder, this command does not look for a numbered name: the user chose this
// one, so a taken name is refused.
TEST_F(PhotoCommands, SaveAsNeverReplaces) {
  test_support::write_file(dir / "orig.jpg", "original photo");
  h.dialogs.answer(dir / "orig.jpg");
  const std::string args = fmt::format(R"({{"imageBase64":"{}","suggestedName":"x"}})", test_support::base64(kJpeg));
  EXPECT_EQ(call("save_photo_metadata_as", args).body,
            json_text("该文件已存在。为保护原图不会覆盖，请选择新的文件名。"));
  EXPECT_EQ(test_support::read_file(dir / "orig.jpg"), "original photo");

  h.dialogs.answer(dir / "missing" / "x.jpg");
  EXPECT_EQ(call("save_photo_metadata_as", args).body, json_text("保存失败，请检查权限与磁盘空间。"));

  // Cancelling is not an error: the answer is null. The listing after it shows that none of the
  // three attempts left a file.
  h.dialogs.cancel_next();
  EXPECT_EQ(call("save_photo_metadata_as", args).body, "null");
  EXPECT_EQ(test_support::names_in(dir.path()), std::vector<std::string>{"orig.jpg"});

  // A refused payload shows no dialog.
  const auto before = h.dialogs.requests().size();
  EXPECT_EQ(call("save_photo_metadata_as", R"({"imageBase64":"AAAA","suggestedName":"x"})").body,
            json_text("只允许保存有效JPEG副本"));
  EXPECT_EQ(h.dialogs.requests().size(), before);
}

}  // namespace
