#pragma once

#include <array>

#include "files/image_files.h"

namespace files {

namespace arg = command::arg;

// A dialog's command answers null when the dialog is cancelled (pick_image_files: no paths).
// clang-format off
inline constexpr std::array<command::Command, 8> kCommands{{
    {"save_image", command::Runs::at_once, &save_image_command,
     {arg::text("mimeType"), arg::text("imageBase64"), arg::text("suggestedName")},
     command::answers<std::optional<std::string>>},
    {"read_image_file", command::Runs::at_once, &read_image_file_command, {arg::text("path")}, command::answers<ImageFile>},
    {"pick_image_files", command::Runs::at_once, &pick_image_files_command, {}, command::answers<std::vector<std::string>>},
    {"pick_image_dir", command::Runs::at_once, &pick_image_dir_command, {}, command::answers<std::optional<std::string>>},
    {"list_image_files", command::Runs::at_once, &list_image_files_command, {arg::text("dir")},
     command::answers<std::vector<std::string>>},
    {"image_file_meta", command::Runs::at_once, &image_file_meta_command, {arg::text("path")}, command::answers<ImageMeta>},
    {"export_images", command::Runs::at_once, &export_images_command,
     {arg::text("folderName"), arg::record<std::vector<ExportItem>>("items")},
     command::answers<std::optional<std::string>>},
    {"start_image_drag", command::Runs::task, &start_image_drag_command,
     {arg::text("fileName"), arg::optional_text("base64"), arg::optional_text("path")},
     command::answers<std::nullptr_t>},
}};
// clang-format on

}  // namespace files
