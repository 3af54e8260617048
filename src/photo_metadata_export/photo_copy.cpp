/*
 * Turns a base64 JPEG sent by the page into a new file, either under a numbered name in a given
 * folder or at a path picked in a dialog. Both commands check and decode the payload first, then
 * write on the blocking pool, and reply with the written path or an error text for the user. The
 * writers report a name that is already taken separately from other write failures.
 */
#include "photo_metadata_export/photo_copy.h"

#include <system_error>

#include <fmt/format.h>

#include "core/base64.h"
#include "core/file_names.h"
#include "core/files.h"
#include "core/files_exclusive.h"
#include "core/image_types.h"
#include "core/text.h"

namespace photo_metadata_export {
namespace {

// Counts characters, while the next limit counts bytes: 255 - 8 = 247. Ninety-six ASCII letters
// reach this limit first; 96 three-byte characters would need 288 bytes and reach the other.
constexpr std::size_t kMaxStemChars = 96;
// The longest copy name, stem-999.jpg, must fit in a 255-byte file name.
constexpr std::size_t kMaxStemBytes = 255 - std::string_view("-999.jpg").size();
constexpr std::string_view kTaskFailedText = "本地保存任务异常";

using WriteResult = std::expected<std::filesystem::path, std::string>;

// Runs a blocking body on the blocking pool; a body that throws did not complete.
template <class Body>
WriteResult on_blocking_pool(core::TaskPools& pools, Body body) {
  // Two results are nested here: the outer one fails when the body did not complete, the inner one
  // is the body's own path or error text.
  auto written = pools.blocking.run(std::move(body));
  if (!written) return std::unexpected(std::string(kTaskFailedText));
  return std::move(*written);
}

command::Reply answer(const WriteResult& written) {
  if (!written) return command::Reply::error(written.error());
  return command::Reply::value(core::path_text(*written));
}

}  // namespace

std::string sanitize_file_stem(std::string_view suggested_name) {
  const std::string kept = core::drop_unsafe_name_chars(suggested_name, kMaxStemChars, kMaxStemBytes);
  // A view into `kept`, so it is copied into a new string on return. Trimming comes after the
  // length cut, which may itself leave a space or dot at the end; a name such as "..." ends up as
  // the fallback.
  std::string_view stem = kept;
  while (!stem.empty() && (stem.front() == ' ' || stem.front() == '.')) stem.remove_prefix(1);
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.remove_suffix(1);
  return stem.empty() ? std::string("图片-拍摄信息") : std::string(stem);
}

std::expected<std::string, std::string> decode_photo_copy_payload(std::string_view image_base64) {
  // Tested before decoding, so an oversized payload costs no decoding work. 30 MiB is 31,457,280
  // bytes, and base64 makes 4 characters of every 3 bytes: 41,943,040.
  if (image_base64.size() > kMaxPayloadChars) return std::unexpected(std::string("导出文件过大（最多30MB）"));
  auto bytes = core::decode_base64(image_base64);
  if (!bytes) return std::unexpected(std::string("导出图片编码无效"));
  if (bytes->size() < 4 || bytes->size() > kMaxJpegBytes || !core::has_signature(core::kJpeg, *bytes)) {
    return std::unexpected(std::string("只允许保存有效JPEG副本"));
  }
  return std::move(*bytes);
}

WriteResult write_photo_metadata_copy(const std::filesystem::path& directory, std::string_view suggested_name,
                                      std::string_view jpeg) {
  std::error_code ec;
  // With `ec` a failed lookup does not throw; it counts as a missing folder.
  if (!std::filesystem::is_directory(directory, ec)) return std::unexpected(std::string("导出目录不存在，请重新选择"));
  const std::string stem = sanitize_file_stem(suggested_name);
  // Tries the plain name, then the suffixes 1 to 999. An "exists" error therefore means that all
  // 1000 names are taken.
  auto written = core::write_new_numbered_file(directory, stem, ".jpg", 1, kNumberedNames - 1, jpeg);
  if (written) return std::move(*written);
  if (written.error().exists()) return std::unexpected(std::string("重名文件过多，请选择其他目录"));
  return std::unexpected(std::string("无法写入副本，请检查目录权限或磁盘空间"));
}

// Tries only the exact path, without numbering; an existing file is refused whatever the user
// confirmed in the dialog.
WriteResult write_photo_metadata_as(const std::filesystem::path& path, std::string_view jpeg) {
  auto written = core::write_new_file(path, jpeg);
  if (written) return path;
  if (written.error().exists()) {
    return std::unexpected(std::string("该文件已存在。为保护原图不会覆盖，请选择新的文件名。"));
  }
  return std::unexpected(std::string("保存失败，请检查权限与磁盘空间。"));
}

command::Reply save_photo_metadata_copy_command(command::CallContext& ctx) {
  QUILLARO_ARG(directory, ctx.args.text("directory"));
  QUILLARO_ARG(suggested_name, ctx.args.text("suggestedName"));
  QUILLARO_ARG(image_base64, ctx.args.text("imageBase64"));
  auto jpeg = decode_photo_copy_payload(image_base64);
  if (!jpeg) return command::Reply::error(jpeg.error());
  // The lambda borrows locals by reference, which holds because the call returns only once the
  // pool has given its result.
  return answer(on_blocking_pool(
      ctx.pools, [&] { return write_photo_metadata_copy(std::filesystem::path(directory), suggested_name, *jpeg); }));
}

command::Reply save_photo_metadata_as_command(command::CallContext& ctx) {
  QUILLARO_ARG(image_base64, ctx.args.text("imageBase64"));
  QUILLARO_ARG(suggested_name, ctx.args.text("suggestedName"));
  // Decoded before the dialog opens, so nobody is asked to name an image that would then be
  // refused.
  auto jpeg = decode_photo_copy_payload(image_base64);
  if (!jpeg) return command::Reply::error(jpeg.error());

  const auto chosen = ctx.services.dialogs.save_file({
      .title = "另存拍摄信息副本（不覆盖原文件）",
      .default_name = sanitize_file_stem(suggested_name) + ".jpg",
      .filters = {{"JPEG图片", {"jpg", "jpeg"}}},
      .directory = std::nullopt,
  });
  if (!chosen) return command::Reply::null();

  const std::string extension = chosen->extension().string();
  // An extension that is not valid UTF-8 becomes empty and is refused like a missing one. "a.JPG"
  // passes, "a.png" and "a" do not; no extension is added for the user.
  const std::string lower = core::is_valid_utf8(extension) ? core::to_lower_unicode(extension) : std::string();
  if (lower != ".jpg" && lower != ".jpeg") return command::Reply::error("请使用 .jpg 或 .jpeg 扩展名另存副本");

  return answer(on_blocking_pool(ctx.pools, [&] { return write_photo_metadata_as(*chosen, *jpeg); }));
}

}  // namespace photo_metadata_export
