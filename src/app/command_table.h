// The program's command table: one row per command, gathered from the modules.
#pragma once

#include "command/dispatch.h"

namespace app {

const command::CommandTable& command_table();

}  // namespace app
