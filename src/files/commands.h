#pragma once

#include <array>

#include "files/image_files.h"

namespace files {

namespace arg = app::arg;

// A dialog's command answers null when the dialog is cancelled (pick_image_files: no paths).
// clang-format off
inline constexpr std::array<app::Command, 8> kCommands{{
    {"save_image", app::Runs::at_once, &save_image,
     {arg::text("mimeType"), arg::text("imageBase64"), arg::text("suggestedName")},
     app::answers<std::optional<std::string>>},
    {"read_image_file", app::Runs::at_once, &read_image_file, {arg::text("path")}, app::answers<ImageFile>},
    {"pick_image_files", app::Runs::at_once, &pick_image_files, {}, app::answers<std::vector<std::string>>},
    {"pick_image_dir", app::Runs::at_once, &pick_image_dir, {}, app::answers<std::optional<std::string>>},
    {"list_image_files", app::Runs::at_once, &list_image_files, {arg::text("dir")},
     app::answers<std::vector<std::string>>},
    {"image_file_meta", app::Runs::at_once, &image_file_meta, {arg::text("path")}, app::answers<ImageMeta>},
    {"export_images", app::Runs::at_once, &export_images,
     {arg::text("folderName"), arg::record<std::vector<ExportItem>>("items")},
     app::answers<std::optional<std::string>>},
    {"start_image_drag", app::Runs::task, &start_image_drag,
     {arg::text("fileName"), arg::optional_text("base64"), arg::optional_text("path")},
     app::answers<std::nullptr_t>},
}};
// clang-format on

}  // namespace files
