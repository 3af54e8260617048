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

std::string list_recent_history(const StoreDirs& dirs, std::uint64_t limit) {
  const std::size_t count = recent_count(limit);
  // The newest so far, each in the reply form.
  struct Recent {
    std::uint64_t ts_ms = 0;
    std::string text;
  };
  std::vector<Recent> recent;
  auto root = resolve_history_dir(dirs);
  std::error_code ec;
  std::filesystem::directory_iterator it(root ? *root : std::filesystem::path(), ec);
  for (; root && !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code status_ec;
    if (!it->is_directory(status_ec) || status_ec) continue;
    IndexRead index = read_history_index_checked(it->path());
    if (index.items.empty()) continue;
    // Keeping only the newest `count` so far is safe: a dropped entry ranks below
    // `count` others that stay, and later folders only come after it among equals.
    // Only the entries that stay are put in the reply form.
    struct Candidate {
      std::uint64_t ts_ms;
      std::size_t from;  // below recent.size(): kept from before; else an item of this folder
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < recent.size(); ++i) candidates.push_back({recent[i].ts_ms, i});
    for (std::size_t i = 0; i < index.items.size(); ++i)
      candidates.push_back({index.items[i].ts_ms, recent.size() + i});
    sort_newest_first(candidates);
    if (candidates.size() > count) candidates.resize(count);
    std::vector<Recent> next;
    next.reserve(candidates.size());
    for (const auto& c : candidates) {
      if (c.from < recent.size()) {
        next.push_back(std::move(recent[c.from]));
        continue;
      }
      const IndexItem& item = index.items[c.from - recent.size()];
      std::string text = item_text(index, item);
      if (core::compact_in_place<HistoryEntry>(text) != core::json::Compaction::done) {
        auto entry = entry_of(index, item);
        text = entry ? core::write_json(*entry) : std::string();
      }
      if (!text.empty()) next.push_back({item.ts_ms, std::move(text)});
    }
    recent = std::move(next);
  }
  std::string reply = "[";
  for (const auto& r : recent) {
    if (reply.size() > 1) reply += ',';
    reply += r.text;
  }
  return reply + "]";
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
  auto bytes = core::read_whole_file(*folder / kImagesFolderName / file_name);
  if (!bytes) return failed(bytes.error());
  const std::size_t dot = file_name.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : file_name.substr(dot + 1);
  return HistoryImage{core::mime_for_extension(core::to_lower_unicode(extension)), core::encode_base64(*bytes)};
}

}  // namespace store
