// The delivery commands' rows in the command table.
#pragma once

#include <array>

#include "command/command.h"
#include "delivery_download/records.h"

namespace delivery_download {

command::Reply download_saved_image_command(command::CallContext& ctx);
command::Reply cancel_saved_image_download_command(command::CallContext& ctx);
command::Reply read_direct_result_command(command::CallContext& ctx);
command::Reply read_direct_result_bytes_command(command::CallContext& ctx);

namespace arg = command::arg;

// The transfers reject with a DeliveryError object; their argument errors are texts.
// clang-format off
inline constexpr std::array<command::Command, 4> kCommands{{
    {"download_saved_image", command::Runs::task, &download_saved_image_command,
     {arg::record<DownloadRequest>("request"), arg::channel<TransferProgress>("onProgress")},
     command::answers<DownloadResult>, command::fails_with<DeliveryError>},
    {"cancel_saved_image_download", command::Runs::at_receipt, &cancel_saved_image_download_command,
     {arg::text("transferId")}, command::answers<std::nullptr_t>},
    {"read_direct_result", command::Runs::task, &read_direct_result_command,
     {arg::record<DirectRequest>("request"), arg::channel<TransferProgress>("onProgress")},
     command::answers<DirectResult>, command::fails_with<DeliveryError>},
    // The byte envelope: "QLR1", the metadata's length, the metadata, the image.
    {"read_direct_result_bytes", command::Runs::task, &read_direct_result_bytes_command,
     {arg::record<DirectRequest>("request"), arg::channel<DeliveryTiming>("onProgress")},
     command::answers_bytes<DirectResultMeta>, command::fails_with<DeliveryError>},
}};
// clang-format on

}  // namespace delivery_download
