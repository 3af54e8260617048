#include "generation/commands.h"

#include <new>

#include "generation/generate.h"
#include "generation/provider_errors.h"

namespace generation {

app::Reply generate_image_command(app::CallContext& ctx) {
  QUILLARO_ARG(request, ctx.args.record<GenerateRequest>("request"));
  generate_image(ctx.state, ctx.pools.workers, std::move(request), [respond = ctx.responder](Outcome outcome) {
    if (!outcome) return respond(app::Reply::error(outcome.error()));
    try {
      // The image text becomes the answer's own buffer: the result is written out, not copied.
      respond(app::Reply::json(core::write_json_taking(std::move(*outcome))));
    } catch (const std::bad_alloc&) {
      // No memory left to write the result out for the page.
      respond(app::Reply::error(texts::kOutOfMemory));
    }
  });
  return app::Reply::deferred();
}

app::Reply cancel_generation_command(app::CallContext& ctx) {
  cancel_generation(ctx.state);
  return app::Reply::null();
}

}  // namespace generation
