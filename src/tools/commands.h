// The local image tools' rows of the command table.
#pragma once

#include <array>

#include "command/command.h"
#include "tools/matting.h"
#include "tools/upscale.h"

namespace tools {

// A missing runtime folder or unreadable manifest gives an empty list, not an error reply.
command::Reply matting_engines_command(command::CallContext& ctx);
command::Reply matting_model_status_command(command::CallContext& ctx);
// Blocks until the engine process ends, so its row runs as a task; a failure's text goes to the
// page unchanged.
command::Reply matting_image_command(command::CallContext& ctx);
command::Reply upscale_image_command(command::CallContext& ctx);
// Answers null straight away when no upscale is running. Otherwise the reply is deferred, and the
// responder must be called once the killed process has been reaped, or the page's call stays open.
command::Reply cancel_upscale_command(command::CallContext& ctx);

// clang-format off
inline constexpr std::array<command::Command, 5> kCommands{{
    {"matting_engines", command::Runs::at_once, &matting_engines_command, {},
     command::answers<std::vector<MattingEngine>>},
    {"matting_model_status", command::Runs::at_once, &matting_model_status_command, {},
     command::answers<std::vector<ModelStatus>>},
    {"matting_image", command::Runs::task, &matting_image_command, {command::arg::record<MattingRequest>("request")},
     command::answers<MattingResult>},
    {"upscale_image", command::Runs::task, &upscale_image_command, {command::arg::record<UpscaleRequest>("request")},
     command::answers<UpscaleResult>},
    {"cancel_upscale", command::Runs::at_receipt, &cancel_upscale_command, {}, command::answers<std::nullptr_t>},
}};
// clang-format on

}  // namespace tools
