/*
 * Connects the page's delivery commands to the transfer functions. Each transfer handler reads its
 * arguments, moves them into the transfer with a callback that holds a copy of the responder, and
 * returns a deferred reply; the callback later turns the outcome into a value, bytes or a
 * DeliveryError object. Cancelling is the exception: it starts no transfer and answers null
 * directly.
 */
#include "delivery_download/commands.h"

#include "delivery_download/delivery.h"

namespace delivery_download {
namespace {

command::Reply rejected(const DeliveryError& error) { return command::Reply::error_json(core::write_json(error)); }

template <class T>
command::Reply json_reply(const std::expected<T, DeliveryError>& result) {
  return result ? command::Reply::value(*result) : rejected(result.error());
}

}  // namespace

command::Reply download_saved_image_command(command::CallContext& ctx) {
  QUILLARO_ARG(request, ctx.args.record<DownloadRequest>("request"));
  QUILLARO_ARG(on_progress, ctx.args.channel("onProgress"));
  // A request refused by validation or registration runs this callback before the call returns, so
  // the responder can be used before the deferred reply is handed back.
  download_saved_image(ctx.state, ctx.pools, std::move(request), std::move(on_progress),
                       [respond = ctx.responder](auto result) { respond(json_reply(result)); });
  return command::Reply::deferred();
}

command::Reply cancel_saved_image_download_command(command::CallContext& ctx) {
  QUILLARO_ARG(transfer_id, ctx.args.text("transferId"));
  cancel_saved_image_download(ctx.state, transfer_id);
  // The reply is null whether or not the id was known.
  return command::Reply::null();
}

command::Reply read_direct_result_command(command::CallContext& ctx) {
  QUILLARO_ARG(request, ctx.args.record<DirectRequest>("request"));
  QUILLARO_ARG(on_progress, ctx.args.channel("onProgress"));
  read_direct_result(ctx.state, ctx.pools, std::move(request), std::move(on_progress),
                     [respond = ctx.responder](auto result) { respond(json_reply(result)); });
  return command::Reply::deferred();
}

command::Reply read_direct_result_bytes_command(command::CallContext& ctx) {
  QUILLARO_ARG(request, ctx.args.record<DirectRequest>("request"));
  QUILLARO_ARG(on_progress, ctx.args.channel("onProgress"));
  read_direct_result_bytes(
      ctx.state, ctx.pools, std::move(request), std::move(on_progress),
      [respond = ctx.responder](std::expected<std::string, DeliveryError> envelope) {
        respond(envelope ? command::Reply::bytes(std::move(*envelope)) : rejected(envelope.error()));
      });
  return command::Reply::deferred();
}

}  // namespace delivery_download
