#include "generation/commands.h"

#include "generation/generate.h"

namespace generation {

app::Reply generate_image_command(app::CallContext& ctx) {
  QUILLARO_ARG(request, ctx.args.record<GenerateRequest>("request"));
  generate_image(ctx.state, ctx.pools.workers, std::move(request), [respond = ctx.responder](Outcome outcome) {
    respond(outcome ? app::Reply::value(*outcome) : app::Reply::error(outcome.error()));
  });
  return app::Reply::deferred();
}

app::Reply cancel_generation_command(app::CallContext& ctx) {
  cancel_generation(ctx.state);
  return app::Reply::null();
}

}  // namespace generation
