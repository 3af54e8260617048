// The delivery commands' rows in the command table.
#pragma once

#include <array>

#include "command/command.h"
#include "delivery_download/records.h"

namespace delivery_download {

app::Reply download_saved_image_command(app::CallContext& ctx);
app::Reply cancel_saved_image_download_command(app::CallContext& ctx);
app::Reply read_direct_result_command(app::CallContext& ctx);
app::Reply read_direct_result_bytes_command(app::CallContext& ctx);

namespace arg = app::arg;

// The transfers reject with a DeliveryError object; their argument errors are texts.
// clang-format off
inline constexpr std::array<app::Command, 4> kCommands{{
    {"download_saved_image", app::Runs::task, download_saved_image_command,
     {arg::record<DownloadRequest>("request"), arg::channel<TransferProgress>("onProgress")},
     app::answers<DownloadResult>, app::fails_with<DeliveryError>},
    {"cancel_saved_image_download", app::Runs::at_receipt, cancel_saved_image_download_command,
     {arg::text("transferId")}, app::answers<std::nullptr_t>},
    {"read_direct_result", app::Runs::task, read_direct_result_command,
     {arg::record<DirectRequest>("request"), arg::channel<TransferProgress>("onProgress")},
     app::answers<DirectResult>, app::fails_with<DeliveryError>},
    // The byte envelope: "QLR1", the metadata's length, the metadata, the image.
    {"read_direct_result_bytes", app::Runs::task, read_direct_result_bytes_command,
     {arg::record<DirectRequest>("request"), arg::channel<DeliveryTiming>("onProgress")},
     app::answers_bytes<DirectResultMeta>, app::fails_with<DeliveryError>},
}};
// clang-format on

}  // namespace delivery_download
