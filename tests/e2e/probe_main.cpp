// The program with a test page and one extra command, e2e_report, which writes
// what the page found to the file named by QUILLARO_E2E_REPORT.
#include <cstdlib>
#include <fstream>
#include <string>
#include <string>

#include "app/assets.h"
#include "app/command_table.h"
#include "app/shell_commands.h"
#include "main/run.h"

namespace {

app::Reply report(app::CallContext& ctx) {
  QUILLARO_ARG(found, ctx.args.value("report"));
  if (const char* file = std::getenv("QUILLARO_E2E_REPORT")) std::ofstream(file) << core::json::write(found);
  return app::Reply::null();
}

// Sends three events on the call's channel from a worker thread, then answers.
app::Reply channel_echo(app::CallContext& ctx) {
  QUILLARO_ARG(channel, ctx.args.channel("onEvent"));
  for (int i = 1; i <= 3; ++i) channel.send(R"({"step":)" + std::to_string(i) + "}");
  return app::Reply::null();
}

const std::array<app::Command, 4> kProbeCommands{{app::kShellCommands[0],
                                                  app::kShellCommands[1],
                                                  {"e2e_report", app::Runs::at_once, &report},
                                                  {"e2e_channel_echo", app::Runs::task, &channel_echo}}};

}  // namespace

int main(int argc, char** argv) {
  static const app::CommandTable table(kProbeCommands);
  return studio::run(app::embedded_assets(), table, argc, argv);
}
