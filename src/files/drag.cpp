#include <sys/stat.h>

#include <cstdio>

#include <fmt/format.h>

#include "core/files.h"
#include "core/image_types.h"
#include "core/text.h"
#include "files/image_files.h"
#include "files/sanitize.h"
#include "files/siphash.h"

namespace files {

std::filesystem::path drag_cache_file(const std::filesystem::path& config_dir, std::string_view bytes,
                                      std::string_view file_name) {
  return config_dir / "drag-cache" / drag_cache_key(bytes) / sanitize_file_name(file_name);
}

namespace {

// The file to drag: the page's own path, or the cache file holding its bytes.
std::expected<std::filesystem::path, std::string> file_to_drag(const command::CallContext& ctx,
                                                               const std::string& file_name,
                                                               const std::optional<std::string>& base64,
                                                               const std::optional<std::string>& path) {
  if (path && !core::trim_unicode(*path).empty()) return std::filesystem::path(*path);
  const auto& config_dir = ctx.services.config_dir;
  if (config_dir.empty()) return std::unexpected(std::string("拿不到应用数据目录: 未配置每用户数据目录"));
  if (!base64) return std::unexpected(std::string("缺少图片数据（既没有路径也没有 base64）"));
  auto bytes = core::decode_base64_or_error(*base64);
  if (!bytes) return std::unexpected(bytes.error());

  const auto file = drag_cache_file(config_dir, *bytes, file_name);
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("创建拖放缓存目录失败: {}", core::system_error_text(ec.value())));
  if (!std::filesystem::exists(file, ec)) {
    // Written whole or not at all: a cache file is reused unchanged ever after.
    if (auto written = core::replace_file_atomically(file, *bytes); !written) {
      return std::unexpected(fmt::format("写拖放缓存文件失败: {}", written.error()));
    }
  }
  return file;
}

}  // namespace

command::Reply start_image_drag_command(command::CallContext& ctx) {
  QUILLARO_ARG(file_name, ctx.args.text("fileName"));
  QUILLARO_ARG(base64, ctx.args.optional_text("base64"));
  QUILLARO_ARG(path, ctx.args.optional_text("path"));
  auto file = file_to_drag(ctx, file_name, base64, path);
  if (!file) return command::Reply::error(file.error());

  struct stat st {};
  if (::stat(file->c_str(), &st) != 0)
    return command::Reply::error(fmt::format("文件不存在：{}", core::path_text(*file)));

  // The desktop runs the drag on the main thread; its failure reaches only the log.
  if (auto started = ctx.services.desktop.start_file_drag(ctx.window_label, *file); !started) {
    std::fputs(fmt::format("[start_image_drag] 原生拖放失败: {}\n", started.error()).c_str(), stderr);
  }
  return command::Reply::null();
}

}  // namespace files
