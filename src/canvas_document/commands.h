#pragma once

#include <array>

#include "canvas_document/canvas_document.h"

namespace canvas_document {

// The saved path, or null when the dialog is cancelled.
// clang-format off
inline constexpr std::array<app::Command, 1> kCommands{{
    {"canvas_save_document", app::Runs::task, &canvas_save_document,
     {app::arg::text("document"), app::arg::text("suggestedName")}, app::answers<std::optional<std::string>>},
}};
// clang-format on

}  // namespace canvas_document
