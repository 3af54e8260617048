#include "generation/commands.h"

#include "generation/generate.h"

namespace generation {

app::Reply generate_image_command(app::CallContext& ctx) {
  QUILLARO_ARG(request, ctx.args.record<GenerateRequest>("request"));
  auto outcome = generate_image(ctx.state, request);
  if (!outcome) return app::Reply::error(outcome.error());
  return app::Reply::value(*outcome);
}

app::Reply cancel_generation_command(app::CallContext& ctx) {
  cancel_generation(ctx.state);
  return app::Reply::null();
}

}  // namespace generation
