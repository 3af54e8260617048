// The program's start-up sequence and event loop.
#pragma once

namespace app {
struct AssetTable;
}  // namespace app
namespace command {
class CommandTable;
}  // namespace command

namespace studio {

// Prepares the process, builds the state and the context, creates the window and
// runs the GTK main loop until the application exits; answers the exit status.
int run(const app::AssetTable& assets, const command::CommandTable& commands, int argc, char** argv);

}  // namespace studio
