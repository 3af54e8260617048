/*
 * Gives the caller sole ownership of the state, whose HTTP client can be shared.
 */
#include "app/app_state_builder.h"

#include "core/http.h"

namespace app {

std::unique_ptr<command::AppState> build_app_state() {
  auto state = std::make_unique<command::AppState>();
  state->http = std::make_shared<core::http::Client>(core::http::Client::make());
  return state;
}

}  // namespace app
