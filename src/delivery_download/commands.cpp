#include "delivery_download/commands.h"

#include "delivery_download/delivery.h"

namespace delivery_download {
namespace {

app::Reply rejected(const DeliveryError& error) { return app::Reply::error_json(core::write_json(error)); }

template <class T>
app::Reply json_reply(const std::expected<T, DeliveryError>& result) {
  return result ? app::Reply::value(*result) : rejected(result.error());
}

}  // namespace

app::Reply download_saved_image_command(app::CallContext& ctx) {
  QUILLARO_ARG(request, ctx.args.record<DownloadRequest>("request"));
  QUILLARO_ARG(on_progress, ctx.args.channel("onProgress"));
  return json_reply(download_saved_image(ctx.state, request, on_progress));
}

app::Reply cancel_saved_image_download_command(app::CallContext& ctx) {
  QUILLARO_ARG(transfer_id, ctx.args.text("transferId"));
  cancel_saved_image_download(ctx.state, transfer_id);
  return app::Reply::null();
}

app::Reply read_direct_result_command(app::CallContext& ctx) {
  QUILLARO_ARG(request, ctx.args.record<DirectRequest>("request"));
  QUILLARO_ARG(on_progress, ctx.args.channel("onProgress"));
  return json_reply(read_direct_result(ctx.state, request, on_progress));
}

app::Reply read_direct_result_bytes_command(app::CallContext& ctx) {
  QUILLARO_ARG(request, ctx.args.record<DirectRequest>("request"));
  QUILLARO_ARG(on_progress, ctx.args.channel("onProgress"));
  auto envelope = read_direct_result_bytes(ctx.state, request, on_progress);
  return envelope ? app::Reply::bytes(std::move(*envelope)) : rejected(envelope.error());
}

}  // namespace delivery_download
