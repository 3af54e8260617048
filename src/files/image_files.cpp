/*
 * Answers the page's requests to save, read, pick, list and measure image files. The dialog
 * commands hand back paths as text, and the reading, listing and measuring commands take such text
 * as their argument, so no state is kept here between calls. Failures come back as error replies
 * with a text for the user, while a cancelled save or folder dialog gives null.
 */
#include "files/image_files.h"

#include <fmt/format.h>

#include "core/base64.h"
#include "core/files.h"
#include "core/image_types.h"
#include "core/text.h"
#include "files/image_size.h"
#include "files/listing.h"
#include "files/read_file.h"

namespace files {
namespace {

// Expects the extension without a dot. Anything other than "jpg" and "webp" falls through to the
// PNG filter.
platform::FileFilter save_filter_for(std::string_view extension) {
  if (extension == "jpg") return {"JPEG 图片", {"jpg", "jpeg"}};
  if (extension == "webp") return {"WebP 图片", {"webp"}};
  return {"PNG 图片", {"png"}};
}

// The extension without its dot; empty when absent or not UTF-8.
std::string extension_of(const std::filesystem::path& path) {
  // path.extension() keeps the dot, so "a.JPG" gives ".JPG" and then "JPG"; the case is left for
  // the caller to fold.
  std::string ext = path.extension().native();
  if (!ext.empty()) ext.erase(0, 1);
  return core::is_valid_utf8(ext) ? ext : std::string();
}

}  // namespace

// Dots go first so that "photo..." with "png" gives "photo.png" rather than a run of dots before
// the extension.
std::string proposed_save_name(std::string_view suggested_name, std::string_view extension) {
  while (!suggested_name.empty() && suggested_name.back() == '.') suggested_name.remove_suffix(1);
  return fmt::format("{}.{}", core::trim_unicode(suggested_name), extension);
}

std::string display_name(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  // The name ends up in a reply as text, so bytes that are not UTF-8 are replaced as a whole; a
  // path ending in a slash has an empty file name and also gives "image".
  return !name.empty() && core::is_valid_utf8(name) ? name : std::string("image");
}

command::Reply save_image_command(command::CallContext& ctx) {
  QUILLARO_ARG(mime_type, ctx.args.text("mimeType"));
  QUILLARO_ARG(image_base64, ctx.args.text("imageBase64"));
  QUILLARO_ARG(suggested_name, ctx.args.text("suggestedName"));
  // Decoding comes before the dialog, so that broken data is reported without first asking the
  // user for a place to save.
  auto bytes = core::decode_base64_or_error(image_base64);
  if (!bytes) return command::Reply::error(bytes.error());
  const std::string extension = core::extension_for_mime(mime_type);
  const auto chosen = ctx.services.dialogs.save_file({
      .title = "",
      .default_name = proposed_save_name(suggested_name, extension),
      .filters = {save_filter_for(extension), {"所有文件", {"*"}}},
      .directory = std::nullopt,
  });
  if (!chosen) return command::Reply::null();
  // Through a temporary file: a failed write never leaves the chosen file half-written.
  if (auto written = core::replace_file_atomically(*chosen, *bytes); !written) {
    return command::Reply::error(fmt::format("写入失败: {}", written.error()));
  }
  return command::Reply::value(core::path_text(*chosen));
}

command::Reply read_image_file_command(command::CallContext& ctx) {
  QUILLARO_ARG(path_arg, ctx.args.text("path"));
  const std::filesystem::path path(path_arg);
  // One byte past the limit is enough to refuse the file.
  auto bytes = read_file_up_to(path, kMaxReadBytes + 1);
  if (!bytes) return command::Reply::error(fmt::format("读取文件失败: {}", bytes.error()));
  // A file of exactly 15,728,640 bytes passes; one byte more is read as 15,728,641 and refused.
  if (bytes->size() > kMaxReadBytes) return command::Reply::error("文件超过 15MB，请压缩后再试");
  // The MIME type follows from the lower-cased extension alone; the content is not examined here.
  return command::Reply::value(ImageFile{display_name(path),
                                         core::mime_for_extension(core::to_lower_unicode(extension_of(path))),
                                         core::encode_base64(*bytes)});
}

command::Reply pick_image_files_command(command::CallContext& ctx) {
  const auto chosen = ctx.services.dialogs.open_files({
      .title = "选择要导出/自检的图片（可多选）",
      .filters = {{"图片", core::image_extensions()}},
      .multiple = true,
  });
  std::vector<std::string> paths;
  paths.reserve(chosen.size());
  // An empty choice gives an empty list here, not the null that the folder picker answers.
  for (const auto& p : chosen) paths.push_back(core::path_text(p));
  return command::Reply::value(paths);
}

command::Reply pick_image_dir_command(command::CallContext& ctx) {
  const auto chosen = ctx.services.dialogs.pick_folder({.title = "选择放着图片的文件夹"});
  if (!chosen) return command::Reply::null();
  return command::Reply::value(core::path_text(*chosen));
}

command::Reply list_image_files_command(command::CallContext& ctx) {
  QUILLARO_ARG(dir, ctx.args.text("dir"));
  auto found = find_image_files(dir);
  if (!found) return command::Reply::error(found.error());
  return command::Reply::value(*found);
}

command::Reply image_file_meta_command(command::CallContext& ctx) {
  QUILLARO_ARG(path_arg, ctx.args.text("path"));
  const std::filesystem::path path(path_arg);
  auto measured = measure_image_file(path);
  if (!measured) return command::Reply::error(fmt::format("读取文件失败: {}", measured.error()));
  // A file that was read without error but matched no known header has a length and no size, which
  // is reported apart from a read failure.
  if (!measured->size) return command::Reply::error("无法识别图片尺寸（不支持的格式？）");
  return command::Reply::value(
      ImageMeta{display_name(path), measured->size->width, measured->size->height, measured->length});
}

}  // namespace files
