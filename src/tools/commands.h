// The local image tools' rows of the command table.
#pragma once

#include <array>

#include "command/command.h"

namespace tools {

app::Reply matting_engines_command(app::CallContext& ctx);
app::Reply matting_model_status_command(app::CallContext& ctx);
app::Reply matting_image_command(app::CallContext& ctx);
app::Reply upscale_image_command(app::CallContext& ctx);
app::Reply cancel_upscale_command(app::CallContext& ctx);

inline constexpr std::array<app::Command, 5> kCommands{{
    {"matting_engines", app::Runs::at_once, &matting_engines_command},
    {"matting_model_status", app::Runs::at_once, &matting_model_status_command},
    {"matting_image", app::Runs::task, &matting_image_command},
    {"upscale_image", app::Runs::task, &upscale_image_command},
    {"cancel_upscale", app::Runs::at_receipt, &cancel_upscale_command},
}};

}  // namespace tools
