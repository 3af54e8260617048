// The generation rows of the command table.
#pragma once

#include <array>

#include "command/command.h"
#include "generation/records.h"

namespace generation {

app::Reply generate_image_command(app::CallContext& ctx);
app::Reply cancel_generation_command(app::CallContext& ctx);

// clang-format off
inline constexpr std::array<app::Command, 2> kCommands{{
    {"generate_image", app::Runs::task, &generate_image_command, {app::arg::record<GenerateRequest>("request")},
     app::answers<GenerateResult>},
    {"cancel_generation", app::Runs::at_receipt, &cancel_generation_command, {}, app::answers<std::nullptr_t>},
}};
// clang-format on

}  // namespace generation
