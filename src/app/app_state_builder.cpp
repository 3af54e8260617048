#include "app/app_state_builder.h"

namespace app {

std::expected<std::unique_ptr<AppState>, std::string> build_app_state() {
  auto state = std::make_unique<AppState>();
  return state;
}

}  // namespace app
