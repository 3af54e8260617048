/*
 * Runs the image saving, reading, picking, listing and measuring commands by name through the
 * command table, with dialogs that are answered or cancelled in advance. Each test then compares
 * the JSON reply, the dialog that was requested and the files on disk. The exact texts, including
 * the system's error numbers, are part of what is checked. The fixture gives every test its own
 * harness and temporary folder, and the answer to a dialog is queued before the call that opens
 * it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>

#include <fmt/format.h>

#include "core/base64.h"
#include "core/image_types.h"
#include "files/commands.h"
#include "files/read_file.h"
#include "support/command_harness.h"

namespace {

namespace fs = std::filesystem;
using test_support::json_text;
using test_support::TempDir;

struct FilesCommands : ::testing::Test {
  test_support::Harness h;
  TempDir dir;
  command::Reply call(std::string_view name, std::string_view args) { return h.call(files::kCommands, name, args); }
  // Needs at least one request, and the newest must be a save dialog: std::get throws on any other
  // kind.
  platform::SaveFileDialog last_save() { return std::get<platform::SaveFileDialog>(h.dialogs.requests().back()); }
};

// An error's body is a JSON string, so the plain text is quoted and escaped before it is compared.
void expect_error(const command::Reply& r, std::string_view text) {
  EXPECT_EQ(r.kind, command::Reply::Kind::error);
  EXPECT_EQ(r.body, json_text(text));
}

TEST_F(FilesCommands, SaveImageProposals) {
  struct Case {
    const char* what;
    const char* mime;
    const char* suggested;
    const char* name;
    platform::FileFilter first;
  };
  // Trailing dots go first, then the white space around the name. "photo.." becomes "photo"; "
  // photo. " ends in a space, so its dot is kept and the result is "photo..webp". The extension
  // follows the type, with png for one that has no saving format here.
  const Case cases[] = {
      {"trailing dots removed", "image/webp", "photo..", "photo.webp", {"WebP 图片", {"webp"}}},
      {"a dot before a space stays", "image/webp", " photo. ", "photo..webp", {"WebP 图片", {"webp"}}},
      {"jpeg", "image/jpeg", "shot", "shot.jpg", {"JPEG 图片", {"jpg", "jpeg"}}},
      {"unknown type saves as png", "image/gif", "anim", "anim.png", {"PNG 图片", {"png"}}},
      {"empty stem", "image/png", " ...", ".png", {"PNG 图片", {"png"}}},
      {"unicode white space trimmed", "image/png", "\u3000结果\u00a0", "结果.png", {"PNG 图片", {"png"}}},
  };
  for (const auto& c : cases) {
    // Cancelling is enough, since the test looks at what the dialog was asked to show. The image
    // data must still decode, because bad data is refused before the dialog opens.
    h.dialogs.cancel_next();
    auto r = call("save_image", fmt::format(R"({{"mimeType":"{}","imageBase64":"AAEC","suggestedName":{}}})", c.mime,
                                            json_text(c.suggested)));
    EXPECT_EQ(r.body, "null") << c.what;
    const auto d = last_save();
    EXPECT_EQ(d.default_name, c.name) << c.what;
    // Stops the test here if the count is wrong, as the lines below index both filters.
    ASSERT_EQ(d.filters.size(), 2u) << c.what;
    EXPECT_EQ(d.filters[0].name, c.first.name) << c.what;
    EXPECT_EQ(d.filters[0].extensions, c.first.extensions) << c.what;
    EXPECT_EQ(d.filters[1].name, "所有文件");
    EXPECT_EQ(d.filters[1].extensions, std::vector<std::string>{"*"});
    EXPECT_EQ(d.title, "");
    EXPECT_FALSE(d.directory.has_value());
  }
}

TEST_F(FilesCommands, SaveImageWritesAndReplaces) {
  const auto target = dir / "out.png";
  // The old content is longer than the three new bytes, so a write that did not cut the file short
  // would leave a visible tail.
  test_support::write_file(target, "old content that is longer");
  h.dialogs.answer(target);
  auto r = call("save_image", R"({"mimeType":"image/png","imageBase64":"AAEC","suggestedName":"x"})");
  EXPECT_EQ(r.body, json_text(target.string()));
  // AAEC decodes to the bytes 0, 1, 2. The length is given because the string would otherwise end
  // at its first zero byte.
  EXPECT_EQ(test_support::read_file(target), std::string("\0\1\2", 3));
  EXPECT_EQ(test_support::names_in(dir.path()), std::vector<std::string>{"out.png"});  // no temporary left
}

TEST_F(FilesCommands, SaveImageFailingMidwayKeepsTheOldFile) {
  const auto target = dir / "keep.png";
  test_support::write_file(target, "the user's old image");
  // At 64 KiB the image is well over the 4096-byte limit set below, so the write starts and then
  // fails partway.
  const std::string big(64 * 1024, 'p');
  h.dialogs.answer(target);
  const std::string args =
      fmt::format(R"({{"mimeType":"image/png","imageBase64":"{}","suggestedName":"x"}})", test_support::base64(big));
  // The comparison happens inside the limited run and comes out as a status, 0 for the expected
  // text; the file checks follow once the limit no longer matters.
  const int status = test_support::run_with_file_size_limit(4096, [&] {
    return call("save_image", args).body == json_text("写入失败: File too large (os error 27)") ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  // The old image can survive only if the new bytes go to another file first and take its place
  // after a complete write. The listing below shows that the partial file is removed too.
  EXPECT_EQ(test_support::read_file(target), "the user's old image");
  EXPECT_EQ(test_support::names_in(dir.path()), std::vector<std::string>{"keep.png"});
}

TEST_F(FilesCommands, SaveImageFailures) {
  // Bad data is refused before any dialog.
  expect_error(call("save_image", R"({"mimeType":"image/png","imageBase64":"@@@@","suggestedName":"x"})"),
               core::decode_base64_or_error("@@@@").error());
  EXPECT_TRUE(h.dialogs.requests().empty());
  // The parent folder does not exist, so the write fails after the dialog. Only the start of the
  // message is compared, which leaves the system's part open.
  h.dialogs.answer(dir / "missing" / "out.png");
  auto r = call("save_image", R"({"mimeType":"image/png","imageBase64":"AAEC","suggestedName":"x"})");
  EXPECT_EQ(r.kind, command::Reply::Kind::error);
  EXPECT_TRUE(r.body.starts_with("\"写入失败: ")) << r.body;
}

TEST_F(FilesCommands, ReadImageFile) {
  struct Case {
    const char* name;
    std::size_t size;
    const char* mime;  // nullptr: too large
  };
  // The limit is 15 * 1024 * 1024 = 15,728,640 bytes and is itself allowed; one byte more is
  // refused. Extensions match in either case, and an unlisted or absent one is reported as png.
  const Case cases[] = {
      {"PIC.JPG", 3, "image/jpeg"},      {"eleven.png", 11, "image/png"},
      {"pic.heic", 3, "image/png"},      {"a.webp", 3, "image/webp"},
      {"a.GIF", 3, "image/gif"},         {"a.bmp", 3, "image/bmp"},
      {"noext", 3, "image/png"},         {"limit.png", 15'728'640, "image/png"},
      {"over.png", 15'728'641, nullptr},
  };
  for (const auto& c : cases) {
    // The filler is no image at all, so the reported type can come only from the file name.
    std::string bytes(c.size, '\x7f');
    test_support::write_file(dir / c.name, bytes);
    auto r = call("read_image_file", fmt::format(R"({{"path":{}}})", json_text((dir / c.name).string())));
    if (!c.mime) {
      expect_error(r, "文件超过 15MB，请压缩后再试");
      continue;
    }
    EXPECT_EQ(r.body, fmt::format(R"({{"name":"{}","mimeType":"{}","base64":"{}"}})", c.name, c.mime,
                                  test_support::base64(bytes)))
        << c.name;
  }
  expect_error(call("read_image_file", fmt::format(R"({{"path":{}}})", json_text((dir / "none.png").string()))),
               "读取文件失败: No such file or directory (os error 2)");
  EXPECT_EQ(files::display_name(dir / "\xff.png"), "image");
  EXPECT_EQ(files::display_name("/"), "image");
}

TEST_F(FilesCommands, Pickers) {
  // b comes before a on purpose: the reply keeps the order of the dialog and does not sort.
  h.dialogs.answer_many({dir / "b.png", dir / "a.png"});
  EXPECT_EQ(call("pick_image_files", "{}").body,
            fmt::format(R"([{},{}])", json_text((dir / "b.png").string()), json_text((dir / "a.png").string())));
  const auto open = std::get<platform::OpenFilesDialog>(h.dialogs.requests().back());
  EXPECT_EQ(open.title, "选择要导出/自检的图片（可多选）");
  ASSERT_EQ(open.filters.size(), 1u);
  EXPECT_EQ(open.filters[0].name, "图片");
  EXPECT_EQ(open.filters[0].extensions, (std::vector<std::string>{"jpg", "jpeg", "png", "webp", "bmp", "gif"}));
  EXPECT_TRUE(open.multiple);
  h.dialogs.cancel_next();
  // Cancelling gives an empty list here but null from the folder picker below, so a caller has to
  // handle the two differently.
  EXPECT_EQ(call("pick_image_files", "{}").body, "[]");

  h.dialogs.answer(dir.path());
  EXPECT_EQ(call("pick_image_dir", "{}").body, json_text(dir.path().string()));
  EXPECT_EQ(std::get<platform::FolderDialog>(h.dialogs.requests().back()).title, "选择放着图片的文件夹");
  h.dialogs.cancel_next();
  EXPECT_EQ(call("pick_image_dir", "{}").body, "null");
}

TEST_F(FilesCommands, ListAndMeasureThroughTheTable) {
  // Six signature bytes are followed by width and height as little-endian pairs: 02 00 is 2 and 03
  // 00 is 3. The explicit length of 11 keeps the zero bytes in the string.
  test_support::write_file(dir / "img10.gif", std::string("GIF89a\x02\x00\x03\x00\x00", 11));
  test_support::write_file(dir / "img2.txt", "not an image");
  // The listing holds the full path of the gif and leaves the text file out.
  EXPECT_EQ(call("list_image_files", fmt::format(R"({{"dir":{}}})", json_text(dir.path().string()))).body,
            fmt::format("[{}]", json_text((dir / "img10.gif").string())));
  EXPECT_EQ(call("image_file_meta", fmt::format(R"({{"path":{}}})", json_text((dir / "img10.gif").string()))).body,
            R"({"name":"img10.gif","width":2,"height":3,"bytes":11})");
  expect_error(call("image_file_meta", fmt::format(R"({{"path":{}}})", json_text((dir / "img2.txt").string()))),
               "无法识别图片尺寸（不支持的格式？）");
  expect_error(call("image_file_meta", fmt::format(R"({{"path":{}}})", json_text((dir / "none").string()))),
               "读取文件失败: No such file or directory (os error 2)");
  expect_error(call("list_image_files", R"({"dir":""})"), "请选择一个文件夹");
}

// A pipe, a socket, a device or a folder is never read: the call answers at once with
// the read-failure text instead of waiting for a writer or reading without end.
TEST_F(FilesCommands, SpecialFilesAreRefused) {
  const fs::path pipe = dir / "pipe.png";
  // Nobody opens this pipe for writing, so a plain blocking open for reading would wait forever.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path socket_path = dir / "socket.png";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // addr starts zeroed and one byte is held back, so the copied path stays terminated even if it
  // is cut off.
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
  // Binding alone creates the socket file, so listen is not needed.
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  // The two links check that the kind of the target counts and not that of the link; /dev/zero
  // would otherwise be read without end.
  fs::create_symlink(pipe, dir / "to-pipe.png");
  fs::create_symlink("/dev/zero", dir / "zero.png");
  fs::create_directories(dir / "folder.png");

  const std::string not_regular = fmt::format("读取文件失败: {}", files::kNotRegularFile);
  // A folder keeps the system's own error text, while the other kinds share the text for files
  // that are not regular.
  const std::pair<const char*, std::string> cases[] = {
      {"pipe.png", not_regular},
      {"to-pipe.png", not_regular},
      {"socket.png", not_regular},
      {"zero.png", not_regular},
      {"folder.png", "读取文件失败: Is a directory (os error 21)"},
  };
  for (const auto& [name, text] : cases) {
    for (std::string_view command : {"read_image_file", "image_file_meta"}) {
      const std::string args = fmt::format(R"({{"path":{}}})", json_text((dir / name).string()));
      // The call runs on its own thread so that the wait below can time out. The lambda holds
      // references to this round's variables, which is sound because get waits for it before the
      // round ends.
      auto answer = std::async(std::launch::async, [&] { return call(command, args); });
      if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Reporting the failure is not enough, since get would still block on a stuck reader.
        // Opening the write end without blocking releases that reader and simply fails if there is
        // none.
        ADD_FAILURE() << command << " " << name << ": no answer within 5 s";
        // Frees a reader that waits for a writer, so that the run can end.
        ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));
      }
      expect_error(answer.get(), text);
    }
  }
  ::close(listener);
}

}  // namespace
