#include "app/app_state_builder.h"

#include "core/http.h"

namespace app {

std::expected<std::unique_ptr<command::AppState>, std::string> build_app_state() {
  auto client = core::http::Client::make();
  if (!client) return std::unexpected(std::string("failed to build http client"));
  auto state = std::make_unique<command::AppState>();
  state->http = std::make_shared<core::http::Client>(std::move(*client));
  return state;
}

}  // namespace app
