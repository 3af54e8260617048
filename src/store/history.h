// The history folder: one folder per feature, each with its `history.json` index
// and an `images` folder. Every command that touches history goes through these.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json.h"
#include "core/record.h"
#include "store/file_io.h"

namespace store {

inline constexpr std::string_view kIndexFileName = "history.json";
inline constexpr std::string_view kImagesFolderName = "images";
inline constexpr std::string_view kDefaultHistoryFolderName = "history";
inline constexpr std::string_view kEmptyFeatureFolderName = "misc";
// The feature of entries and requests that name none; older flat histories migrate here.
inline constexpr std::string_view kDefaultFeatureName = "replace";

struct InputThumb {
  std::string label;
  std::string thumb_base64;

  static constexpr std::string_view record_name = "InputThumb";
  static constexpr auto fields() {
    return std::tuple{core::field("label", &InputThumb::label), core::field("thumbBase64", &InputThumb::thumb_base64)};
  }
  bool operator==(const InputThumb&) const = default;
};

struct HistoryEntry {
  std::string id;
  std::uint64_t ts_ms = 0;
  std::string prompt;
  std::string model;
  std::string aspect_ratio;
  std::string image_size;
  std::optional<std::uint64_t> seed;
  std::string mime_type;
  std::string file_name;
  std::uint64_t ref_count = 0;
  std::string feature{kDefaultFeatureName};
  std::optional<std::string> session_id;
  std::optional<std::string> job_label;
  std::optional<core::json::Value> usage;  // passed through; object keys kept sorted
  std::string thumb_base64;
  std::optional<std::uint64_t> elapsed_ms;
  std::optional<std::vector<InputThumb>> input_thumbs;

  static constexpr std::string_view record_name = "HistoryEntry";
  static constexpr auto fields() {
    return std::tuple{core::field("id", &HistoryEntry::id),
                      core::field("tsMs", &HistoryEntry::ts_ms),
                      core::field("prompt", &HistoryEntry::prompt),
                      core::field("model", &HistoryEntry::model),
                      core::field("aspectRatio", &HistoryEntry::aspect_ratio),
                      core::field("imageSize", &HistoryEntry::image_size),
                      core::field("seed", &HistoryEntry::seed),
                      core::field("mimeType", &HistoryEntry::mime_type),
                      core::field("fileName", &HistoryEntry::file_name),
                      core::field("refCount", &HistoryEntry::ref_count),
                      core::defaulted("feature", &HistoryEntry::feature),
                      core::field("sessionId", &HistoryEntry::session_id),
                      core::field("jobLabel", &HistoryEntry::job_label),
                      core::field("usage", &HistoryEntry::usage),
                      core::field("thumbBase64", &HistoryEntry::thumb_base64),
                      core::field("elapsedMs", &HistoryEntry::elapsed_ms),
                      core::field("inputThumbs", &HistoryEntry::input_thumbs)};
  }
  bool operator==(const HistoryEntry&) const = default;
};

// Where the store finds its folders: the per-user folder (settings) and the
// executable's folder (the default history root). Either may be empty when unknown.
struct StoreDirs {
  std::filesystem::path config_dir;
  std::filesystem::path executable_dir;
};

// The folder `history` beside the executable, or "无法定位程序目录: {}".
std::expected<std::filesystem::path, std::string> default_history_dir(const std::filesystem::path& executable_dir);

// The trimmed `historyDir` setting when it is not blank, else the default folder.
std::expected<std::filesystem::path, std::string> resolve_history_dir(const StoreDirs& dirs);

// ASCII letters, digits and "-" kept, every other scalar value "_"; "" gives "misc".
std::string feature_folder_name(std::string_view feature);
std::expected<std::filesystem::path, std::string> feature_dir(const StoreDirs& dirs, std::string_view feature);

// Not empty, not "." or "..", none of "/", "\", ":" and no NUL byte.
bool is_plain_file_name(std::string_view name);

// One entry of an index being changed: what the changes need of it, and where its
// text at its place in the index form is (written again as it stands).
struct IndexItem {
  std::string id;
  std::uint64_t ts_ms = 0;
  std::string file_name;
  std::string_view text;     // an entry written anew
  std::uint64_t offset = 0;  // else: `length` bytes at `offset` of the file read
  std::uint64_t length = 0;
};

// An index as read for a change, and whether a file stood there that could not be
// read as one. When the file is in the exact form write_history_index gives, its
// entries are not read one by one: the file is read part by part, each entry is
// checked and only its head is read, and an entry left as it is gets copied from
// the file into the new one by the system. So an index of thousands of entries with
// their previews is changed at about the cost of writing it once.
struct IndexRead {
  std::vector<IndexItem> items;
  bool invalid_file = false;
  std::unique_ptr<FileParts> file;  // the index read, still open
  std::deque<std::string> written;  // the texts of entries written anew
};
IndexRead read_history_index_checked(const std::filesystem::path& feature_folder);

// An item for `entry` (new or changed), its text kept in `index`.
IndexItem index_item(IndexRead& index, const HistoryEntry& entry);

// An item's text, and its whole entry.
std::string item_text(const IndexRead& index, const IndexItem& item);
std::expected<HistoryEntry, std::string> entry_of(const IndexRead& index, const IndexItem& item);

// All or nothing: a missing, unreadable or invalid index is the empty list.
std::vector<HistoryEntry> read_history_index(const std::filesystem::path& feature_folder);

// The index in the reply form, the compact text of read_history_index: "[]" for a
// missing, unreadable or invalid index. An index in the form write_history_index
// gives is compacted where it was read, without reading its entries one by one.
std::string history_index_reply(const std::filesystem::path& feature_folder);

// The index form: two-space indent, all seventeen keys, no final line feed.
std::string history_index_text(const std::vector<HistoryEntry>& entries);

// Replaces the index atomically; "创建目录失败: {}" or "写入历史失败: {}".
std::expected<void, std::string> write_history_index(const std::filesystem::path& feature_folder,
                                                     const std::vector<HistoryEntry>& entries);

// Writes an index read with read_history_index_checked and then changed (its items
// in the order to write). When the file that stood there could not be read, it is
// first kept aside as `history.json.invalid-<ms>`, so the entries it held are not lost.
std::expected<void, std::string> write_history_index_over(const std::filesystem::path& feature_folder,
                                                          const IndexRead& changed);

// The feature folder holds an index kept aside by write_history_index_over.
bool has_kept_aside_index(const std::filesystem::path& feature_folder);

// Stable, largest `tsMs` first; for entries and for index items.
template <class Entry>
void sort_newest_first(std::vector<Entry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.ts_ms > b.ts_ms; });
}

// Removes every entry with this id, keeping the others in order.
template <class Entry>
void remove_entry_by_id(std::vector<Entry>& entries, std::string_view id) {
  std::erase_if(entries, [id](const Entry& e) { return e.id == id; });
}

// `usage` with its object keys in ascending byte order, as it is stored.
void normalize_usage(std::optional<core::json::Value>& usage);

}  // namespace store
