// The user's settings: one record in `settings.json` in the per-user folder.
// Reading never fails (any fault gives the defaults); writing replaces the file whole.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/record.h"

#ifndef QUILLARO_GATEWAY_BASE_URL
#error "QUILLARO_GATEWAY_BASE_URL must be defined by the build"
#endif

namespace store {

inline constexpr std::string_view kSettingsFileName = "settings.json";
inline constexpr std::string_view kDefaultBaseUrl = QUILLARO_GATEWAY_BASE_URL;
inline constexpr std::string_view kDefaultModel = "gemini-3.1-flash-image-preview";
inline constexpr std::string_view kDefaultAspectRatio = "1:1";
inline constexpr std::string_view kDefaultImageSize = "2K";
inline constexpr std::string_view kDefaultRefQuality = "standard";
inline constexpr std::string_view kDefaultTheme = "system";

// Every field is defaulted so that absent keys, and missing trailing elements of
// the array form, take the defaults below.
struct SettingsPrefs {
  std::optional<std::string> api_key;
  std::optional<std::string> api_key_enc;
  std::optional<std::string> api_key_per_use_enc;
  std::string base_url{kDefaultBaseUrl};
  std::string model{kDefaultModel};
  std::string aspect_ratio{kDefaultAspectRatio};
  std::string image_size{kDefaultImageSize};
  std::string ref_quality{kDefaultRefQuality};
  std::string theme{kDefaultTheme};
  std::optional<std::uint16_t> custom_max_edge;
  std::optional<double> custom_jpeg_q;
  std::optional<bool> custom_keep_alpha;
  std::optional<std::string> history_dir;

  static constexpr std::string_view record_name = "SettingsPrefs";
  static constexpr auto fields() {
    return std::tuple{core::defaulted("apiKey", &SettingsPrefs::api_key),
                      core::defaulted("apiKeyEnc", &SettingsPrefs::api_key_enc),
                      core::defaulted("apiKeyPerUseEnc", &SettingsPrefs::api_key_per_use_enc),
                      core::defaulted("baseUrl", &SettingsPrefs::base_url),
                      core::defaulted("model", &SettingsPrefs::model),
                      core::defaulted("aspectRatio", &SettingsPrefs::aspect_ratio),
                      core::defaulted("imageSize", &SettingsPrefs::image_size),
                      core::defaulted("refQuality", &SettingsPrefs::ref_quality),
                      core::defaulted("theme", &SettingsPrefs::theme),
                      core::defaulted("customMaxEdge", &SettingsPrefs::custom_max_edge),
                      core::defaulted("customJpegQ", &SettingsPrefs::custom_jpeg_q),
                      core::defaulted("customKeepAlpha", &SettingsPrefs::custom_keep_alpha),
                      core::defaulted("historyDir", &SettingsPrefs::history_dir)};
  }
  bool operator==(const SettingsPrefs&) const = default;
};

// The settings as the page receives them: never a key field.
struct SettingsReply {
  std::string base_url;
  std::string model;
  std::string aspect_ratio;
  std::string image_size;
  std::string ref_quality;
  std::string theme;
  std::optional<std::uint16_t> custom_max_edge;
  std::optional<double> custom_jpeg_q;
  std::optional<bool> custom_keep_alpha;
  std::optional<std::string> history_dir;
  std::string default_history_dir;

  static constexpr std::string_view record_name = "SettingsReply";
  static constexpr auto fields() {
    return std::tuple{core::field("baseUrl", &SettingsReply::base_url),
                      core::field("model", &SettingsReply::model),
                      core::field("aspectRatio", &SettingsReply::aspect_ratio),
                      core::field("imageSize", &SettingsReply::image_size),
                      core::field("refQuality", &SettingsReply::ref_quality),
                      core::field("theme", &SettingsReply::theme),
                      core::field("customMaxEdge", &SettingsReply::custom_max_edge),
                      core::field("customJpegQ", &SettingsReply::custom_jpeg_q),
                      core::field("customKeepAlpha", &SettingsReply::custom_keep_alpha),
                      core::field("historyDir", &SettingsReply::history_dir),
                      core::field("defaultHistoryDir", &SettingsReply::default_history_dir)};
  }
};

SettingsPrefs default_settings();

// `settings.json` in the per-user folder, or "无法获取应用数据目录: {}".
std::expected<std::filesystem::path, std::string> settings_path(const std::filesystem::path& config_dir);

SettingsPrefs load_settings(const std::filesystem::path& config_dir);

// The file form: "{", one key per line indented by two spaces, "}" with no line feed.
// `historyDir` holds a folder's name as the system gives it, bytes that are not
// UTF-8 included: each such byte is written as \udcXX (json::Bytes::escaped), so
// that the folder is found again and the file stays UTF-8 JSON.
std::string settings_file_text(const SettingsPrefs& prefs);
std::expected<SettingsPrefs, std::string> read_settings_text(std::string_view text);

// Replaces the file atomically, `apiKey` always as null; "创建设置目录失败: {}" or
// "写入设置失败: {}".
std::expected<void, std::string> write_settings_file(const std::filesystem::path& config_dir,
                                                     const SettingsPrefs& prefs);

}  // namespace store
