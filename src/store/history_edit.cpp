// The four commands that change an index. Each holds `history_lock` for its
// whole run; nothing done before a failure is rolled back.
#include <algorithm>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "core/clock.h"
#include "core/files.h"
#include "core/image_types.h"
#include "core/text.h"
#include "store/file_io.h"
#include "store/history_commands.h"

namespace store {

namespace {

std::filesystem::path image_path(const std::filesystem::path& feature_folder, std::string_view file_name) {
  return feature_folder / kImagesFolderName / file_name;
}

std::string image_file_name(std::string_view id, std::string_view mime_type) {
  return fmt::format("{}.{}", id, core::extension_for_mime(mime_type));
}

std::string refused_file_name_text(std::string_view name) { return fmt::format("无效的图片文件名: {}", name); }

Changed create_images_folder(const std::filesystem::path& feature_folder) {
  std::error_code ec;
  std::filesystem::create_directories(feature_folder / kImagesFolderName, ec);
  if (ec) return std::unexpected(fmt::format("创建目录失败: {}", core::system_error_text(ec.value())));
  return {};
}

std::uint64_t now_ms() { return static_cast<std::uint64_t>(std::max<std::int64_t>(0, core::unix_time_ms())); }

// An image is kept when its record names a non-empty regular file.
bool has_stored_image(const std::filesystem::path& feature_folder, const std::vector<IndexItem>& entries,
                      std::string_view id) {
  return std::ranges::any_of(entries, [&](const IndexItem& e) {
    if (e.id != id || !is_plain_file_name(e.file_name)) return false;
    const FileFacts facts = file_facts(image_path(feature_folder, e.file_name));
    return facts.regular && facts.size > 0;
  });
}

HistoryEntry entry_from(const SaveHistoryRequest& r, std::string file_name, std::uint64_t ts_ms) {
  HistoryEntry e;
  e.id = r.id;
  e.ts_ms = ts_ms;
  e.prompt = r.prompt;
  e.model = r.model;
  e.aspect_ratio = r.aspect_ratio.value_or(std::string(kDefaultAspectRatioOfEntry));
  e.image_size = r.image_size.value_or(std::string(kDefaultImageSizeOfEntry));
  e.seed = r.seed;
  e.mime_type = r.mime_type;
  e.file_name = std::move(file_name);
  e.ref_count = r.ref_count;
  e.feature = r.feature;
  e.session_id = r.session_id;
  e.job_label = r.job_label;
  e.usage = r.usage;
  normalize_usage(e.usage);
  e.thumb_base64 = r.thumb_base64;
  e.elapsed_ms = r.elapsed_ms;
  e.input_thumbs = r.input_thumbs;
  return e;
}

void upsert_history_entry(IndexRead& index, HistoryEntry entry) {
  auto first = std::ranges::find(index.items, entry.id, &IndexItem::id);
  if (first != index.items.end()) entry.ts_ms = first->ts_ms;
  remove_entry_by_id(index.items, entry.id);
  index.items.push_back(index_item(index, entry));
  sort_newest_first(index.items);
}

// Every regular file of `images` that no remaining entry names is removed.
void remove_unnamed_images(const std::filesystem::path& feature_folder, const std::vector<IndexItem>& entries) {
  std::unordered_set<std::string_view> named;
  for (const auto& e : entries) named.insert(e.file_name);
  std::error_code ec;
  std::filesystem::directory_iterator it(feature_folder / kImagesFolderName, ec);
  if (ec) return;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    std::error_code status_ec;
    if (!it->is_regular_file(status_ec) || status_ec) continue;
    if (named.contains(core::path_text(it->path().filename()))) continue;
    (void)remove_file(it->path());  // an image left behind is only disk space; the index is already right
  }
}

}  // namespace

Changed history_save(const StoreDirs& dirs, std::mutex& history_lock, const SaveHistoryRequest& request) {
  std::lock_guard lock(history_lock);
  auto folder = feature_dir(dirs, request.feature);
  if (!folder) return std::unexpected(folder.error());
  if (core::trim_unicode(request.image_base64).empty()) return std::unexpected(std::string(kEmptyImageText));
  if (request.preserve_existing && has_stored_image(*folder, read_history_index_checked(*folder).items, request.id)) {
    return {};
  }

  std::string file_name = image_file_name(request.id, request.mime_type);
  if (!is_plain_file_name(file_name)) return std::unexpected(refused_file_name_text(file_name));
  if (auto made = create_images_folder(*folder); !made) return made;
  auto bytes = core::decode_base64_or_error(request.image_base64);
  if (!bytes) return std::unexpected(bytes.error());
  // Replaced whole, so a crash never leaves the record's image half-written.
  if (auto written = core::replace_file_atomically(image_path(*folder, file_name), *bytes); !written) {
    return std::unexpected(fmt::format("写图片失败: {}", written.error()));
  }

  HistoryEntry entry = entry_from(request, std::move(file_name), now_ms());
  IndexRead index = read_history_index_checked(*folder);
  upsert_history_entry(index, std::move(entry));
  return write_history_index_over(*folder, index);
}

Changed history_delete(const StoreDirs& dirs, std::mutex& history_lock, std::string_view feature,
                       const DeleteHistoryRequest& request) {
  std::lock_guard lock(history_lock);
  auto folder = feature_dir(dirs, feature);
  if (!folder) return std::unexpected(folder.error());

  std::optional<std::string> removal_failure;
  if (is_plain_file_name(request.file_name)) {
    const std::filesystem::path image = image_path(*folder, request.file_name);
    if (path_exists(image)) {
      if (auto removed = remove_file(image); !removed) {
        removal_failure = fmt::format("{}（{}）", core::path_text(image), removed.error());
      }
    }
  }

  IndexRead index = read_history_index_checked(*folder);
  remove_entry_by_id(index.items, request.id);
  if (auto written = write_history_index_over(*folder, index); !written) return written;

  // An unreadable index lists no entries, so every image would count as unnamed;
  // and the images of an index kept aside are named by no entry that can be read.
  // The clean-up waits until the user has dealt with such a file: left-over images
  // cost space, removed ones are lost.
  if (!index.invalid_file && !has_kept_aside_index(*folder)) remove_unnamed_images(*folder, index.items);

  if (removal_failure) {
    return std::unexpected(
        fmt::format("记录已删除，但图片文件删除失败：{}。若历史目录位于安装目录或 Program Files "
                    "等受保护位置，请到「设置-通用」改用可写目录",
                    *removal_failure));
  }
  return {};
}

Changed history_update_image(const StoreDirs& dirs, std::mutex& history_lock, std::string_view feature,
                             const UpdateHistoryImageRequest& request) {
  std::lock_guard lock(history_lock);
  auto folder = feature_dir(dirs, feature);
  if (!folder) return std::unexpected(folder.error());
  if (auto made = create_images_folder(*folder); !made) return made;

  IndexRead index = read_history_index_checked(*folder);
  auto item = std::ranges::find(index.items, request.id, &IndexItem::id);
  if (item == index.items.end()) return std::unexpected(std::string(kEntryNotFoundText));
  auto entry = entry_of(index, *item);
  if (!entry) return std::unexpected(std::string(kEntryNotFoundText));
  auto bytes = core::decode_base64_or_error(request.image_base64);
  if (!bytes) return std::unexpected(bytes.error());
  std::string file_name = image_file_name(request.id, request.mime_type);
  if (!is_plain_file_name(file_name)) return std::unexpected(refused_file_name_text(file_name));

  // The new image is written before the old one goes, so a failed write loses nothing.
  const std::filesystem::path new_path = image_path(*folder, file_name);
  if (auto written = core::replace_file_atomically(new_path, *bytes); !written) {
    return std::unexpected(fmt::format("写入图片失败: {}", written.error()));
  }
  if (entry->file_name != file_name && is_plain_file_name(entry->file_name)) {
    const std::filesystem::path old_path = image_path(*folder, entry->file_name);
    // On a case-insensitive file system a1.PNG and a1.png are the new file itself.
    std::error_code ec;
    // The index names the new file; an old one that will not go is only disk space.
    if (!std::filesystem::equivalent(old_path, new_path, ec)) (void)remove_file(old_path);
  }

  entry->file_name = std::move(file_name);
  entry->mime_type = request.mime_type;
  entry->thumb_base64 = request.thumb_base64;
  *item = index_item(index, *entry);
  return write_history_index_over(*folder, index);
}

Changed history_move(const StoreDirs& dirs, std::mutex& history_lock, const MoveHistoryRequest& request) {
  std::lock_guard lock(history_lock);
  auto source = feature_dir(dirs, request.from);
  if (!source) return std::unexpected(source.error());
  auto destination = feature_dir(dirs, request.to);
  if (!destination) return std::unexpected(destination.error());
  if (*source == *destination) return {};

  IndexRead source_index = read_history_index_checked(*source);
  auto item = std::ranges::find(source_index.items, request.id, &IndexItem::id);
  if (item == source_index.items.end()) return {};
  auto found = entry_of(source_index, *item);
  if (!found) return {};
  if (auto made = create_images_folder(*destination); !made) return made;

  if (is_plain_file_name(found->file_name)) {
    const std::filesystem::path from = image_path(*source, found->file_name);
    const std::filesystem::path to = image_path(*destination, found->file_name);
    if (path_exists(from)) {
      if (name_taken(to)) {
        (void)remove_file(from);  // the same name is already in the destination; a stray copy is only disk space
      } else {
        std::error_code ec;
        std::filesystem::rename(from, to, ec);
        if (ec) return std::unexpected(fmt::format("移动图片失败: {}", core::system_error_text(ec.value())));
      }
    }
  }

  HistoryEntry moved = std::move(*found);
  moved.feature = request.to;
  IndexRead destination_index = read_history_index_checked(*destination);
  remove_entry_by_id(destination_index.items, request.id);
  destination_index.items.push_back(index_item(destination_index, moved));
  sort_newest_first(destination_index.items);
  if (auto written = write_history_index_over(*destination, destination_index); !written) return written;

  remove_entry_by_id(source_index.items, request.id);
  return write_history_index_over(*source, source_index);
}

}  // namespace store
