// The generation rows of the command table.
#pragma once

#include <array>

#include "command/command.h"
#include "generation/records.h"

namespace generation {

command::Reply generate_image_command(command::CallContext& ctx);
command::Reply cancel_generation_command(command::CallContext& ctx);

// clang-format off
inline constexpr std::array<command::Command, 2> kCommands{{
    {"generate_image", command::Runs::task, &generate_image_command, {command::arg::record<GenerateRequest>("request")},
     command::answers<GenerateResult>},
    {"cancel_generation", command::Runs::at_receipt, &cancel_generation_command, {}, command::answers<std::nullptr_t>},
}};
// clang-format on

}  // namespace generation
