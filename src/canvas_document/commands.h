#pragma once

#include <array>

#include "canvas_document/canvas_document.h"

namespace canvas_document {

inline constexpr std::array<app::Command, 1> kCommands{{
    {"canvas_save_document", app::Runs::task, &canvas_save_document},
}};

}  // namespace canvas_document
