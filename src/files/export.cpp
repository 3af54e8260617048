/*
 * Writes a batch of base64 images into one named folder below a folder that the user picks. Items
 * are decoded and written one at a time in list order, and the first failure ends the command,
 * leaving the files written before it in place. A cancelled dialog answers null, not an error.
 */
#include <fmt/format.h>

#include "core/files.h"
#include "core/image_types.h"
#include "files/image_files.h"
#include "files/sanitize.h"

namespace files {

command::Reply export_images_command(command::CallContext& ctx) {
  QUILLARO_ARG(folder_name, ctx.args.text("folderName"));
  QUILLARO_ARG(items, ctx.args.record<std::vector<ExportItem>>("items"));
  if (items.empty()) return command::Reply::error("没有要导出的图片");
  const auto picked = ctx.services.dialogs.pick_folder({.title = "选择导出到哪个文件夹"});
  if (!picked) return command::Reply::null();

  // Sanitizing keeps the name to one path component: "a/b" becomes "a_b", and ".." loses its dots
  // and becomes "image".
  const auto folder = *picked / sanitize_file_name(folder_name);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return command::Reply::error(fmt::format("创建导出文件夹失败: {}", core::system_error_text(ec.value())));

  for (const auto& item : items) {
    const auto path =
        folder / fmt::format("{}.{}", sanitize_file_name(item.file_name), core::extension_for_mime(item.mime_type));
    auto bytes = core::decode_base64_or_error(item.image_base64);
    if (!bytes) return command::Reply::error(bytes.error());
    // Replacing through a temporary file keeps an earlier export intact if this write fails.
    if (auto written = core::replace_file_atomically(path, *bytes); !written) {
      return command::Reply::error(fmt::format("保存图片失败: {}", written.error()));
    }
  }
  return command::Reply::value(fmt::format("{}（{} 张）", core::path_text(folder), items.size()));
}

}  // namespace files
