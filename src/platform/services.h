// What the commands reach of the desktop besides AppState, each behind its own
// interface so that the logic above never names GTK: platform/gtk implements them,
// platform/fake.h scripts them for tests and the headless invoke tool.
#pragma once

#include <filesystem>

#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/paths.h"

namespace platform {

// Both are always given (the program's own, or fakes), so no command checks for them.
struct Services {
  Dialogs& dialogs;
  Desktop& desktop;
  std::filesystem::path config_dir;  // the per-user folder (settings, window state, drag cache); empty when unknown
};

}  // namespace platform
