#include "tools/commands.h"

#include "tools/matting.h"
#include "tools/upscale.h"

namespace tools {

command::Reply matting_engines_command(command::CallContext&) {
  return command::Reply::value(matting_engines(ToolsEnv::system()));
}

command::Reply matting_model_status_command(command::CallContext&) {
  return command::Reply::value(matting_model_status(ToolsEnv::system()));
}

command::Reply matting_image_command(command::CallContext& ctx) {
  QUILLARO_ARG(request, ctx.args.record<MattingRequest>("request"));
  auto result = matting_image(ToolsEnv::system(), request);
  if (!result) return command::Reply::error(result.error());
  return command::Reply::value(*result);
}

command::Reply upscale_image_command(command::CallContext& ctx) {
  QUILLARO_ARG(request, ctx.args.record<UpscaleRequest>("request"));
  auto result = upscale_image(ctx.state, ToolsEnv::system(), request);
  if (!result) return command::Reply::error(result.error());
  return command::Reply::value(*result);
}

// Runs at receipt on the main thread: the kill happens at once, and the wait for the
// killed process's exit, after which the call answers, happens on the blocking pool.
command::Reply cancel_upscale_command(command::CallContext& ctx) {
  auto child = stop_upscale(ctx.state);
  if (!child) return command::Reply::null();
  ctx.pools.blocking.post_or_run([child = std::move(child), answer = ctx.responder] {
    reap(child);
    answer(command::Reply::null());
  });
  return command::Reply::deferred();
}

}  // namespace tools
