// The batch try-on rows of the command table.
#pragma once

#include <array>

#include "batch/materialize.h"
#include "batch/scan.h"
#include "command/command.h"

namespace batch {

// An absent mode is handed on as an empty optional, so the default is chosen by the scan and not
// here.
command::Reply batch_scan_command(command::CallContext& ctx);
// Takes the same root and mode as the scan but answers with a single string.
command::Reply batch_create_template_command(command::CallContext& ctx);
// Only asks for a folder and returns its path; nothing is scanned or created.
command::Reply batch_pick_folder_command(command::CallContext& ctx);
// Fails when the path does not exist, and does not create it. A link to a folder counts as a
// folder, since the status query follows links.
command::Reply batch_open_dir_command(command::CallContext& ctx);
// Answers with the path of the batch folder. An empty list of groups fails before anything is
// written, even if shared images were sent.
command::Reply batch_materialize_command(command::CallContext& ctx);
// Answers with the path written. The extension follows the MIME type: "look.png" is cut to "look"
// and then given the ending that belongs to mimeType.
command::Reply batch_save_output_command(command::CallContext& ctx);

namespace arg = command::arg;

// clang-format off
inline constexpr std::array<command::Command, 6> kCommands{{
    {"batch_scan", command::Runs::at_once, &batch_scan_command, {arg::text("root"), arg::optional_text("mode")},
     command::answers<BatchScanResult>},
    {"batch_create_template", command::Runs::at_once, &batch_create_template_command,
     {arg::text("root"), arg::optional_text("mode")}, command::answers<std::string>},
    // null when the dialog is cancelled
    {"batch_pick_folder", command::Runs::at_once, &batch_pick_folder_command, {arg::text("title")},
     command::answers<std::optional<std::string>>},
    {"batch_open_dir", command::Runs::at_once, &batch_open_dir_command, {arg::text("path")},
     command::answers<std::nullptr_t>},
    {"batch_materialize", command::Runs::at_once, &batch_materialize_command,
     {arg::text("root"), arg::text("folder"), arg::optional_text("mode"),
      arg::record<std::vector<MaterializeGroup>>("groups"), arg::record<std::vector<MaterializeFile>>("shared")},
     command::answers<std::string>},
    {"batch_save_output", command::Runs::at_once, &batch_save_output_command,
     {arg::text("dir"), arg::text("fileName"), arg::text("mimeType"), arg::text("imageBase64")},
     command::answers<std::string>},
}};
// clang-format on

}  // namespace batch
