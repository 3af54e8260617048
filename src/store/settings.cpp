/*
 * Keeps the settings as JSON in one file under the per-user folder. Loading falls back to
 * defaults, while writing reports each failure as text. Both take the file's place from
 * settings_path, and the two text functions must use the same byte mode, or a value written in
 * escaped form would not read back as it was.
 */
#include "store/settings.h"

#include <system_error>

#include <fmt/format.h>

#include "core/files.h"
#include "store/file_io.h"

namespace store {

SettingsPrefs default_settings() { return SettingsPrefs{}; }

// Fails only for an empty folder, which would otherwise give a path relative to the current
// directory.
std::expected<std::filesystem::path, std::string> settings_path(const std::filesystem::path& config_dir) {
  if (config_dir.empty()) return std::unexpected(fmt::format("无法获取应用数据目录: {}", "no per-user folder"));
  return config_dir / kSettingsFileName;
}

// A missing, unreadable or unparsable file gives the same defaults, so a caller cannot tell these
// cases apart.
SettingsPrefs load_settings(const std::filesystem::path& config_dir) {
  auto path = settings_path(config_dir);
  if (!path) return default_settings();
  auto text = core::read_whole_file(*path);
  if (!text) return default_settings();
  auto prefs = read_settings_text(*text);
  if (!prefs) return default_settings();
  return std::move(*prefs);
}

std::string settings_file_text(const SettingsPrefs& prefs) {
  return core::write_json(prefs, core::json::Style::pretty, core::json::Bytes::escaped);
}

std::expected<SettingsPrefs, std::string> read_settings_text(std::string_view text) {
  return core::read_json_text<SettingsPrefs>(text, core::json::Bytes::escaped);
}

std::expected<void, std::string> write_settings_file(const std::filesystem::path& config_dir,
                                                     const SettingsPrefs& prefs) {
  auto path = settings_path(config_dir);
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("创建设置目录失败: {}", core::system_error_text(ec.value())));
  // The key in plain text is never stored, whichever command writes: only the
  // page's encrypted forms are kept.
  SettingsPrefs stored = prefs;
  // Only the copy loses the key; the caller's prefs keep theirs.
  stored.api_key.reset();
  core::remove_stale_temporaries(*path);
  auto written = core::replace_file_atomically(*path, settings_file_text(stored));
  if (!written) return std::unexpected(fmt::format("写入设置失败: {}", written.error()));
  return {};
}

}  // namespace store
