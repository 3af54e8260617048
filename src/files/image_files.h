// Commands for image files on the user's disk: saving, reading, picking, listing,
// measuring, exporting, and dragging an image out of the window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>

#include "command/command.h"
#include "core/record.h"

namespace files {

inline constexpr std::size_t kMaxReadBytes = 15'728'640;  // 15 MiB

struct ImageFile {
  std::string name;
  std::string mime_type;
  std::string base64;
  static constexpr std::string_view record_name = "ImageFile";
  static constexpr auto fields() {
    return std::tuple{core::field("name", &ImageFile::name), core::field("mimeType", &ImageFile::mime_type),
                      core::field("base64", &ImageFile::base64)};
  }
};

struct ImageMeta {
  std::string name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t bytes = 0;
  static constexpr std::string_view record_name = "ImageMeta";
  static constexpr auto fields() {
    return std::tuple{core::field("name", &ImageMeta::name), core::field("width", &ImageMeta::width),
                      core::field("height", &ImageMeta::height), core::field("bytes", &ImageMeta::bytes)};
  }
};

struct ExportItem {
  std::string file_name;
  std::string mime_type;
  std::string image_base64;
  static constexpr std::string_view record_name = "ExportItem";
  static constexpr auto fields() {
    return std::tuple{core::field("fileName", &ExportItem::file_name), core::field("mimeType", &ExportItem::mime_type),
                      core::field("imageBase64", &ExportItem::image_base64)};
  }
};

// The file name that the save dialog proposes: trailing dots removed, white space
// trimmed, then a dot and the extension.
std::string proposed_save_name(std::string_view suggested_name, std::string_view extension);

// The last path component when it is UTF-8, else "image".
std::string display_name(const std::filesystem::path& path);

// Where a dragged image of these bytes and this name is cached below `config_dir`.
std::filesystem::path drag_cache_file(const std::filesystem::path& config_dir, std::string_view bytes,
                                      std::string_view file_name);

command::Reply save_image_command(command::CallContext& ctx);
command::Reply read_image_file_command(command::CallContext& ctx);
command::Reply pick_image_files_command(command::CallContext& ctx);
command::Reply pick_image_dir_command(command::CallContext& ctx);
command::Reply list_image_files_command(command::CallContext& ctx);
command::Reply image_file_meta_command(command::CallContext& ctx);
command::Reply export_images_command(command::CallContext& ctx);
command::Reply start_image_drag_command(command::CallContext& ctx);

}  // namespace files
