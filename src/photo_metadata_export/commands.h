#pragma once

#include <array>

#include "photo_metadata_export/photo_copy.h"

namespace photo_metadata_export {

namespace arg = command::arg;

// The path of the copy; save_photo_metadata_as answers null when its dialog is cancelled.
// clang-format off
inline constexpr std::array<command::Command, 2> kCommands{{
    {"save_photo_metadata_copy", command::Runs::task, &save_photo_metadata_copy_command,
     {arg::text("directory"), arg::text("suggestedName"), arg::text("imageBase64")}, command::answers<std::string>},
    {"save_photo_metadata_as", command::Runs::task, &save_photo_metadata_as_command,
     {arg::text("imageBase64"), arg::text("suggestedName")}, command::answers<std::optional<std::string>>},
}};
// clang-format on

}  // namespace photo_metadata_export
