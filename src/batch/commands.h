// The batch try-on rows of the command table.
#pragma once

#include <array>

#include "batch/materialize.h"
#include "batch/scan.h"
#include "command/command.h"

namespace batch {

app::Reply batch_scan_command(app::CallContext& ctx);
app::Reply batch_create_template_command(app::CallContext& ctx);
app::Reply batch_pick_folder_command(app::CallContext& ctx);
app::Reply batch_open_dir_command(app::CallContext& ctx);
app::Reply batch_materialize_command(app::CallContext& ctx);
app::Reply batch_save_output_command(app::CallContext& ctx);

namespace arg = app::arg;

// clang-format off
inline constexpr std::array<app::Command, 6> kCommands{{
    {"batch_scan", app::Runs::at_once, &batch_scan_command, {arg::text("root"), arg::optional_text("mode")},
     app::answers<BatchScanResult>},
    {"batch_create_template", app::Runs::at_once, &batch_create_template_command,
     {arg::text("root"), arg::optional_text("mode")}, app::answers<std::string>},
    // null when the dialog is cancelled
    {"batch_pick_folder", app::Runs::at_once, &batch_pick_folder_command, {arg::text("title")},
     app::answers<std::optional<std::string>>},
    {"batch_open_dir", app::Runs::at_once, &batch_open_dir_command, {arg::text("path")},
     app::answers<std::nullptr_t>},
    {"batch_materialize", app::Runs::at_once, &batch_materialize_command,
     {arg::text("root"), arg::text("folder"), arg::optional_text("mode"),
      arg::record<std::vector<MaterializeGroup>>("groups"), arg::record<std::vector<MaterializeFile>>("shared")},
     app::answers<std::string>},
    {"batch_save_output", app::Runs::at_once, &batch_save_output_command,
     {arg::text("dir"), arg::text("fileName"), arg::text("mimeType"), arg::text("imageBase64")},
     app::answers<std::string>},
}};
// clang-format on

}  // namespace batch
