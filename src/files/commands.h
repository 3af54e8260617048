#pragma once

#include <array>

#include "files/image_files.h"

namespace files {

inline constexpr std::array<app::Command, 8> kCommands{{
    {"save_image", app::Runs::at_once, &save_image},
    {"read_image_file", app::Runs::at_once, &read_image_file},
    {"pick_image_files", app::Runs::at_once, &pick_image_files},
    {"pick_image_dir", app::Runs::at_once, &pick_image_dir},
    {"list_image_files", app::Runs::at_once, &list_image_files},
    {"image_file_meta", app::Runs::at_once, &image_file_meta},
    {"export_images", app::Runs::at_once, &export_images},
    {"start_image_drag", app::Runs::task, &start_image_drag},
}};

}  // namespace files
