#pragma once

#include <array>

#include "canvas_document/canvas_document.h"

namespace canvas_document {

// The saved path, or null when the dialog is cancelled.
// clang-format off
inline constexpr std::array<command::Command, 1> kCommands{{
    {"canvas_save_document", command::Runs::task, &canvas_save_document_command,
     {command::arg::text("document"), command::arg::text("suggestedName")}, command::answers<std::optional<std::string>>},
}};
// clang-format on

}  // namespace canvas_document
