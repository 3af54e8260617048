// The program's start-up sequence and event loop.
#pragma once

namespace app {
struct AssetTable;
class CommandTable;
}  // namespace app

namespace studio {

// Prepares the process, builds the state and the context, creates the window and
// runs the GTK main loop until the application exits; answers the exit status.
int run(const app::AssetTable& assets, const app::CommandTable& commands, int argc, char** argv);

}  // namespace studio
