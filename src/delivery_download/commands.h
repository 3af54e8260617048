// The delivery commands' rows in the command table.
#pragma once

#include <array>

#include "command/command.h"

namespace delivery_download {

app::Reply download_saved_image_command(app::CallContext& ctx);
app::Reply cancel_saved_image_download_command(app::CallContext& ctx);
app::Reply read_direct_result_command(app::CallContext& ctx);
app::Reply read_direct_result_bytes_command(app::CallContext& ctx);

inline constexpr std::array<app::Command, 4> kCommands{{
    {"download_saved_image", app::Runs::task, download_saved_image_command},
    {"cancel_saved_image_download", app::Runs::at_receipt, cancel_saved_image_download_command},
    {"read_direct_result", app::Runs::task, read_direct_result_command},
    {"read_direct_result_bytes", app::Runs::task, read_direct_result_bytes_command},
}};

}  // namespace delivery_download
