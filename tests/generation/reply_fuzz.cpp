/*
 * Feeds the same bytes through the reply judges under three content types, comparing the direct
 * parse with the decode-first route and aborting when they disagree. The remaining calls discard
 * their results and serve only to expose crashes.
 */
#include "generation/reply_fuzz.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "core/charset.h"
#include "core/json.h"
#include "generation/forms.h"
#include "generation/provider_errors.h"

int fuzz_generation_replies(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (std::string_view type : {"application/json", "application/json; charset=gbk", "text/plain; charset=utf-16"}) {
    const std::string text = core::decode_text(bytes, type);
    // A body read as it came judges as the same body decoded first.
    core::http::Response reply;
    // Must equal the status passed to judge_gemini below, or the two results would not be
    // comparable.
    reply.status = 200;
    reply.headers = {{"content-type", std::string(type)}};
    reply.body = std::string(bytes);
    if (auto document = generation::parse_as_sent(reply)) {
      // Comparing the written JSON covers every field that is serialized, not just success or
      // failure.
      if (core::write_json(generation::judge_gemini_document(std::move(*document))) !=
          core::write_json(generation::judge_gemini(200, text))) {
        std::abort();
      }
    } else if (reply.body != bytes) {
      std::abort();  // a body that did not parse is left as it was
    }
    for (long status : {200L, 400L, 503L}) (void)generation::judge_gemini(status, text);
    (void)generation::openai_image(text);
    (void)generation::flux_image_url(text);
    (void)generation::classify_provider_error(generation::failure_detail(text));
  }
  return 0;
}
