// The read-only history commands: they take no lock and never change a file.
#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "core/base64.h"
#include "core/files.h"
#include "core/image_types.h"
#include "core/text.h"
#include "store/file_io.h"
#include "store/history_commands.h"

namespace store {

std::size_t recent_count(std::uint64_t limit) {
  if (limit == 0) return 1;
  return static_cast<std::size_t>(std::min<std::uint64_t>(limit, kRecentCap));
}

std::vector<HistoryEntry> list_recent_history(const StoreDirs& dirs, std::uint64_t limit) {
  const std::size_t count = recent_count(limit);
  std::vector<HistoryEntry> recent;
  auto root = resolve_history_dir(dirs);
  if (!root) return recent;
  std::error_code ec;
  std::filesystem::directory_iterator it(*root, ec);
  if (ec) return recent;
  auto newer = [](const HistoryEntry& a, const HistoryEntry& b) { return a.ts_ms > b.ts_ms; };
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code status_ec;
    if (!it->is_directory(status_ec) || status_ec) continue;
    std::vector<HistoryEntry> entries = read_history_index(it->path());
    if (entries.empty()) continue;
    recent.insert(recent.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    // Keeping only the newest `count` so far is safe: a dropped entry ranks below
    // `count` others that stay, and later folders only come after it among equals.
    std::stable_sort(recent.begin(), recent.end(), newer);
    if (recent.size() > count) recent.resize(count);
  }
  return recent;
}

std::string history_load(const StoreDirs& dirs, std::string_view feature) {
  auto folder = feature_dir(dirs, feature);
  if (!folder) return "[]";
  return history_index_reply(*folder);
}

std::expected<HistoryImage, std::string> read_history_image_file(const StoreDirs& dirs, std::string_view feature,
                                                                std::string_view file_name) {
  auto folder = feature_dir(dirs, feature);
  if (!folder) return std::unexpected(folder.error());
  auto failed = [](std::string_view why) { return std::unexpected(fmt::format("读取图片失败: {}", why)); };
  // A name that is not plain names no image: it fails as a missing file does.
  if (!is_plain_file_name(file_name)) return failed(core::system_error_text(ENOENT));
  auto bytes = read_whole_file(*folder / kImagesFolderName / file_name);
  if (!bytes) return failed(bytes.error());
  const std::size_t dot = file_name.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : file_name.substr(dot + 1);
  return HistoryImage{core::mime_for_extension(core::to_lower_unicode(extension)), core::encode_base64(*bytes)};
}

}  // namespace store
