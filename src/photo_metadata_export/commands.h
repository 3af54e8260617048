#pragma once

#include <array>

#include "photo_metadata_export/photo_copy.h"

namespace photo_metadata_export {

namespace arg = app::arg;

// The path of the copy; save_photo_metadata_as answers null when its dialog is cancelled.
// clang-format off
inline constexpr std::array<app::Command, 2> kCommands{{
    {"save_photo_metadata_copy", app::Runs::task, &save_photo_metadata_copy,
     {arg::text("directory"), arg::text("suggestedName"), arg::text("imageBase64")}, app::answers<std::string>},
    {"save_photo_metadata_as", app::Runs::task, &save_photo_metadata_as,
     {arg::text("imageBase64"), arg::text("suggestedName")}, app::answers<std::optional<std::string>>},
}};
// clang-format on

}  // namespace photo_metadata_export
