#include "batch/materialize.h"

#include <system_error>

#include <fmt/format.h>

#include "batch/scan.h"
#include "core/files.h"
#include "core/files_exclusive.h"
#include "core/image_types.h"
#include "files/sanitize.h"

namespace batch {
namespace fs = std::filesystem;

namespace {

// The folders inside an item and the shared folder of the batch: the first name the
// scan accepts for each role. The item's own photos go into a folder of their own, since
// the scan ignores images lying directly in an item once a recognised subfolder has any.
std::string_view product_folder(const ModeNames& names) { return names.item_folders.front(); }
std::string_view second_folder(const ModeNames& names) { return names.model_folders.front(); }
std::string_view shared_folder(const ModeNames& names) { return names.shared_folders.front(); }

}  // namespace

std::expected<std::size_t, std::string> write_batch_files(const fs::path& folder,
                                                          const std::vector<MaterializeFile>& files) {
  if (files.empty()) return 0;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(fmt::format("创建目录失败: {}", core::system_error_text(ec.value())));
  for (std::size_t n = 1; n <= files.size(); ++n) {
    const MaterializeFile& file = files[n - 1];
    const std::string ext = core::extension_for_mime(file.mime_type);
    const auto dot = file.file_name.rfind('.');
    const std::string stem =
        files::sanitize_file_name(dot == std::string::npos ? file.file_name : file.file_name.substr(0, dot));
    auto bytes = core::decode_base64_or_error(file.image_base64);
    if (!bytes) return std::unexpected(bytes.error());
    // Numbered from the file's place in the list, and on past every name already taken.
    auto written = core::write_new_numbered_file(folder, stem, "." + ext, n, SIZE_MAX, *bytes);
    if (!written) {
      return std::unexpected(fmt::format("写入图片失败: {}", core::system_error_text(written.error().code.value())));
    }
  }
  return files.size();
}

std::expected<std::string, std::string> batch_materialize(const std::string& root, const std::string& folder,
                                                          const std::optional<std::string>& mode,
                                                          const std::vector<MaterializeGroup>& groups,
                                                          const std::vector<MaterializeFile>& shared) {
  if (groups.empty()) return std::unexpected(std::string("还没有要处理的物品图"));
  const ModeNames& names = mode_names(mode);
  const fs::path batch_dir = fs::path(root) / files::sanitize_file_name(folder);
  std::size_t total = 0;
  auto write = [&](const fs::path& dir, const std::vector<MaterializeFile>& list) -> std::optional<std::string> {
    auto written = write_batch_files(dir, list);
    if (!written) return written.error();
    total += *written;
    return std::nullopt;
  };
  for (const auto& group : groups) {
    const fs::path item_dir = batch_dir / files::sanitize_file_name(group.name);
    if (auto error = write(item_dir / product_folder(names), group.product)) return std::unexpected(*error);
    if (auto error = write(item_dir / second_folder(names), group.second)) return std::unexpected(*error);
  }
  if (auto error = write(batch_dir / shared_folder(names), shared)) return std::unexpected(*error);
  if (total == 0) return std::unexpected(std::string("没有可写入的图片"));
  return core::path_text(batch_dir);
}

std::expected<std::string, std::string> batch_save_output(const std::string& dir, const std::string& file_name,
                                                          const std::string& mime_type,
                                                          const std::string& image_base64) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(fmt::format("创建图片存放文件夹失败: {}", core::system_error_text(ec.value())));
  const std::string ext = core::extension_for_mime(mime_type);
  std::string stem = files::sanitize_file_name(file_name);
  // Only a short ending (the dot and at most four bytes) counts as an extension.
  if (const auto dot = stem.rfind('.'); dot != std::string::npos && stem.size() - dot <= 5) stem.resize(dot);
  const fs::path target = fs::path(dir) / fmt::format("{}.{}", stem, ext);
  auto bytes = core::decode_base64_or_error(image_base64);
  if (!bytes) return std::unexpected(bytes.error());
  // Replaced whole or not at all: a crash leaves the old output, never half of the new.
  if (auto written = core::replace_file_atomically(target, *bytes); !written) {
    return std::unexpected(fmt::format("保存图片失败: {}", written.error()));
  }
  return core::path_text(target);
}

}  // namespace batch
