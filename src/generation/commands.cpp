#include "generation/commands.h"

#include <new>

#include "generation/generate.h"
#include "generation/provider_errors.h"

namespace generation {

command::Reply generate_image_command(command::CallContext& ctx) {
  QUILLARO_ARG(request, ctx.args.record<GenerateRequest>("request"));
  generate_image(ctx.state, ctx.pools.workers, std::move(request), [respond = ctx.responder](GenerationAnswer answer) {
    if (!answer) return respond(command::Reply::error(answer.error()));
    try {
      // The image text becomes the answer's own buffer: the result is written out, not copied.
      respond(command::Reply::json(core::write_json_taking(std::move(*answer))));
    } catch (const std::bad_alloc&) {
      // No memory left to write the result out for the page.
      respond(command::Reply::error(texts::kOutOfMemory));
    }
  });
  return command::Reply::deferred();
}

command::Reply cancel_generation_command(command::CallContext& ctx) {
  cancel_generation(ctx.state);
  return command::Reply::null();
}

}  // namespace generation
