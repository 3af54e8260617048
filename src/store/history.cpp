#include "store/history.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "core/clock.h"
#include "core/files.h"
#include "core/text.h"
#include "store/file_io.h"
#include "store/settings.h"

namespace store {

namespace {

bool kept_in_folder_name(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// `history.json.invalid-<ms>`: an index that could not be read, kept aside.
constexpr std::string_view kKeptAsideMark = ".invalid-";

}  // namespace

std::expected<std::filesystem::path, std::string> default_history_dir(const std::filesystem::path& executable_dir) {
  if (executable_dir.empty()) return std::unexpected(fmt::format("无法定位程序目录: {}", "executable path unknown"));
  return executable_dir / kDefaultHistoryFolderName;
}

std::expected<std::filesystem::path, std::string> resolve_history_dir(const StoreDirs& dirs) {
  const SettingsPrefs prefs = load_settings(dirs.config_dir);
  if (prefs.history_dir) {
    std::string trimmed = core::trim_unicode(*prefs.history_dir);
    if (!trimmed.empty()) return std::filesystem::path(std::move(trimmed));
  }
  return default_history_dir(dirs.executable_dir);
}

std::string feature_folder_name(std::string_view feature) {
  std::string name;
  name.reserve(feature.size());
  // One "_" per Unicode scalar value: continuation bytes add nothing.
  for (char c : feature) {
    if (kept_in_folder_name(c)) {
      name.push_back(c);
    } else if (!is_continuation_byte(c)) {
      name.push_back('_');
    }
  }
  if (name.empty()) name = kEmptyFeatureFolderName;
  return name;
}

std::expected<std::filesystem::path, std::string> feature_dir(const StoreDirs& dirs, std::string_view feature) {
  auto root = resolve_history_dir(dirs);
  if (!root) return std::unexpected(root.error());
  return *root / feature_folder_name(feature);
}

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // A NUL would end the name at the system call, so "..\0x" would name the parent.
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

void normalize_usage(std::optional<core::json::Value>& usage) {
  if (usage) *usage = core::json::canonical(std::move(*usage));
}

IndexRead read_history_index_checked(const std::filesystem::path& feature_folder) {
  const std::filesystem::path path = feature_folder / kIndexFileName;
  IndexRead read;
  auto text = read_whole_file(path);
  if (!text) {
    read.invalid_file = name_taken(path);
    return read;
  }
  auto entries = core::read_json_text<std::vector<HistoryEntry>>(*text);
  if (!entries) {
    read.invalid_file = true;
    return read;
  }
  for (auto& entry : *entries) normalize_usage(entry.usage);
  read.entries = std::move(*entries);
  return read;
}

std::vector<HistoryEntry> read_history_index(const std::filesystem::path& feature_folder) {
  return read_history_index_checked(feature_folder).entries;
}

std::string history_index_text(const std::vector<HistoryEntry>& entries) {
  return core::write_json(entries, core::json::Style::pretty);
}

std::expected<void, std::string> write_history_index(const std::filesystem::path& feature_folder,
                                                     const std::vector<HistoryEntry>& entries) {
  std::error_code ec;
  std::filesystem::create_directories(feature_folder, ec);
  if (ec) return std::unexpected(fmt::format("创建目录失败: {}", core::system_error_text(ec.value())));
  const std::filesystem::path index = feature_folder / kIndexFileName;
  core::remove_stale_temporaries(index);
  auto written = core::replace_file_atomically(index, history_index_text(entries));
  if (!written) return std::unexpected(fmt::format("写入历史失败: {}", written.error()));
  return {};
}

std::expected<void, std::string> write_history_index_over(const std::filesystem::path& feature_folder,
                                                          const IndexRead& changed) {
  if (changed.invalid_file) {
    const std::filesystem::path index = feature_folder / kIndexFileName;
    std::int64_t stamp = core::unix_time_ms();
    std::filesystem::path aside;
    do {
      aside = feature_folder / fmt::format("{}{}{}", kIndexFileName, kKeptAsideMark, stamp++);
    } while (name_taken(aside));
    std::error_code ec;
    std::filesystem::rename(index, aside, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      return std::unexpected(fmt::format("写入历史失败: {}", core::system_error_text(ec.value())));
    }
  }
  return write_history_index(feature_folder, changed.entries);
}

bool has_kept_aside_index(const std::filesystem::path& feature_folder) {
  const std::string prefix = fmt::format("{}{}", kIndexFileName, kKeptAsideMark);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(feature_folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (name.size() > prefix.size() && name.starts_with(prefix) &&
        name.find_first_not_of("0123456789", prefix.size()) == std::string::npos) {
      return true;
    }
  }
  return false;
}

void sort_newest_first(std::vector<HistoryEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const HistoryEntry& a, const HistoryEntry& b) { return a.ts_ms > b.ts_ms; });
}

void remove_entry_by_id(std::vector<HistoryEntry>& entries, std::string_view id) {
  std::erase_if(entries, [id](const HistoryEntry& e) { return e.id == id; });
}

}  // namespace store
