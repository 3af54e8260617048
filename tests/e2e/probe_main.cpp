// The program with a test page and the commands test pages call: e2e_report writes
// what the page found to the file named by QUILLARO_E2E_REPORT; the others answer
// what a page needs to see of the calls it makes.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/assets.h"
#include "app/command_table.h"
#include "app/shell_commands.h"
#include "studio/run.h"

namespace {

command::Reply report(command::CallContext& ctx) {
  QUILLARO_ARG(found, ctx.args.value("report"));
  if (const char* file = std::getenv("QUILLARO_E2E_REPORT")) std::ofstream(file) << core::json::write(found);
  return command::Reply::null();
}

// Sends three events on the call's channel from a worker thread, then answers.
command::Reply channel_echo(command::CallContext& ctx) {
  QUILLARO_ARG(channel, ctx.args.channel("onEvent"));
  for (int i = 1; i <= 3; ++i) channel.send(R"({"step":)" + std::to_string(i) + "}");
  return command::Reply::null();
}

// Takes any argument and does nothing with it.
command::Reply noop(command::CallContext&) { return command::Reply::null(); }

// Notes the call's number and answers the numbers noted so far, in the order run.
command::Reply order(command::CallContext& ctx) {
  static std::vector<std::int64_t> ran;
  QUILLARO_ARG(n, ctx.args.integer("n"));
  ran.push_back(n);
  return command::Reply::value(ran);
}

// The UTF-8 length of the text it was given, and its end.
command::Reply text_length(command::CallContext& ctx) {
  QUILLARO_ARG(text, ctx.args.text_view("text"));
  core::json::Writer w;
  w.begin_object();
  w.key("bytes");
  w.u64(text.size());
  w.key("end");
  w.string(text.substr(text.size() - std::min<std::size_t>(text.size(), 4)));
  w.end_object();
  return command::Reply::json(w.take());
}

// This process's resident memory in KiB.
command::Reply memory(command::CallContext&) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return command::Reply::json(std::to_string(std::stol(line.substr(6))));
  }
  return command::Reply::error("no VmRSS");
}

const std::array<command::Command, 8> kProbeCommands{{app::kShellCommands[0],
                                                      app::kShellCommands[1],
                                                      {"e2e_report", command::Runs::at_once, &report},
                                                      {"e2e_channel_echo", command::Runs::task, &channel_echo},
                                                      {"e2e_ignore_argument", command::Runs::at_once, &noop},
                                                      {"e2e_note_order", command::Runs::at_once, &order},
                                                      {"e2e_memory", command::Runs::at_once, &memory},
                                                      {"e2e_text_length", command::Runs::at_once, &text_length}}};

}  // namespace

int main(int argc, char** argv) {
  static const command::CommandTable table(kProbeCommands);
  return studio::run(app::embedded_assets(), table, argc, argv);
}
