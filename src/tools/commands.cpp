#include "tools/commands.h"

#include "tools/matting.h"
#include "tools/upscale.h"

namespace tools {

app::Reply matting_engines_command(app::CallContext&) { return app::Reply::value(matting_engines(ToolsEnv::system())); }

app::Reply matting_model_status_command(app::CallContext&) {
  return app::Reply::value(matting_model_status(ToolsEnv::system()));
}

app::Reply matting_image_command(app::CallContext& ctx) {
  QUILLARO_ARG(request, ctx.args.record<MattingRequest>("request"));
  auto result = matting_image(ToolsEnv::system(), request);
  if (!result) return app::Reply::error(result.error());
  return app::Reply::value(*result);
}

app::Reply upscale_image_command(app::CallContext& ctx) {
  QUILLARO_ARG(request, ctx.args.record<UpscaleRequest>("request"));
  auto result = upscale_image(ctx.state, ToolsEnv::system(), request);
  if (!result) return app::Reply::error(result.error());
  return app::Reply::value(*result);
}

// Runs at receipt on the main thread: the kill happens at once, and the wait for the
// killed process's exit, after which the call answers, happens on the blocking pool.
app::Reply cancel_upscale_command(app::CallContext& ctx) {
  auto child = stop_upscale(ctx.state);
  if (!child) return app::Reply::null();
  ctx.pools.blocking.post_or_run([child = std::move(child), answer = ctx.responder] {
    reap(child);
    answer(app::Reply::null());
  });
  return app::Reply::deferred();
}

}  // namespace tools
