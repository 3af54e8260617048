// Builds the shared state for the program and for the headless tools.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "command/app_state.h"

namespace app {

// Fails with "failed to build http client" when the client cannot be made.
std::expected<std::unique_ptr<command::AppState>, std::string> build_app_state();

}  // namespace app
