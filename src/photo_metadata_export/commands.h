#pragma once

#include <array>

#include "photo_metadata_export/photo_copy.h"

namespace photo_metadata_export {

inline constexpr std::array<app::Command, 2> kCommands{{
    {"save_photo_metadata_copy", app::Runs::task, &save_photo_metadata_copy},
    {"save_photo_metadata_as", app::Runs::task, &save_photo_metadata_as},
}};

}  // namespace photo_metadata_export
