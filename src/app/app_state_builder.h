// Builds the shared state for the program and for the headless tools.
#pragma once

#include <memory>

#include "command/app_state.h"

namespace app {

// The HTTP client starts nothing until the first transfer (core/http.h).
std::unique_ptr<command::AppState> build_app_state();

}  // namespace app
