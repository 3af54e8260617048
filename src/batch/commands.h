// The batch try-on rows of the command table.
#pragma once

#include <array>

#include "command/command.h"

namespace batch {

app::Reply batch_scan_command(app::CallContext& ctx);
app::Reply batch_create_template_command(app::CallContext& ctx);
app::Reply batch_pick_folder_command(app::CallContext& ctx);
app::Reply batch_open_dir_command(app::CallContext& ctx);
app::Reply batch_materialize_command(app::CallContext& ctx);
app::Reply batch_save_output_command(app::CallContext& ctx);

inline constexpr std::array<app::Command, 6> kCommands{{
    {"batch_scan", app::Runs::at_once, &batch_scan_command},
    {"batch_create_template", app::Runs::at_once, &batch_create_template_command},
    {"batch_pick_folder", app::Runs::at_once, &batch_pick_folder_command},
    {"batch_open_dir", app::Runs::at_once, &batch_open_dir_command},
    {"batch_materialize", app::Runs::at_once, &batch_materialize_command},
    {"batch_save_output", app::Runs::at_once, &batch_save_output_command},
}};

}  // namespace batch
