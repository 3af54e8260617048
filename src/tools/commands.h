// The local image tools' rows of the command table.
#pragma once

#include <array>

#include "command/command.h"
#include "tools/matting.h"
#include "tools/upscale.h"

namespace tools {

app::Reply matting_engines_command(app::CallContext& ctx);
app::Reply matting_model_status_command(app::CallContext& ctx);
app::Reply matting_image_command(app::CallContext& ctx);
app::Reply upscale_image_command(app::CallContext& ctx);
app::Reply cancel_upscale_command(app::CallContext& ctx);

// clang-format off
inline constexpr std::array<app::Command, 5> kCommands{{
    {"matting_engines", app::Runs::at_once, &matting_engines_command, {},
     app::answers<std::vector<MattingEngine>>},
    {"matting_model_status", app::Runs::at_once, &matting_model_status_command, {},
     app::answers<std::vector<ModelStatus>>},
    {"matting_image", app::Runs::task, &matting_image_command, {app::arg::record<MattingRequest>("request")},
     app::answers<MattingResult>},
    {"upscale_image", app::Runs::task, &upscale_image_command, {app::arg::record<UpscaleRequest>("request")},
     app::answers<UpscaleResult>},
    {"cancel_upscale", app::Runs::at_receipt, &cancel_upscale_command, {}, app::answers<std::nullptr_t>},
}};
// clang-format on

}  // namespace tools
